/*
 * Encodes, decodes and traces the acknowledgements that share one layout. The packet identifier is
 * always present; on MQTT 5 the reason code and properties may each be left off the end, and
 * decode() tells what was sent by whether bytes remain.
 */
#include "app/mqtt/codec/mqtt_publish_ack_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

void MqttPublishAckPacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel level) const {
    w.writeUint16(packetId);
    if (level != MqttProtocolLevel::v5) return;
    // The short form: success without properties takes 2 bytes, and a code of 0x10 without
    // properties takes 3.
    if (reasonCode == 0 && properties.isEmpty()) return;
    w.writeByte(reasonCode);
    if (!properties.isEmpty()) properties.write(w);
}

MqttPublishAckPacket MqttPublishAckPacket::decode(MqttPacketType type, MqttByteReader& r, quint8 flags, MqttProtocolLevel level) {
    MqttPublishAckPacket p;
    p.type = type;
    // The type must be set first, since flags() expects 0x02 for PUBREL and 0 otherwise.
    if (flags != p.flags()) throw MqttMalformedPacket(QStringLiteral("%1 with wrong flags").arg(mqttPacketTypeName(type)));
    p.packetId = r.readUint16();
    if (p.packetId == 0) throw MqttMalformedPacket(QStringLiteral("%1 with packet identifier 0").arg(mqttPacketTypeName(type)));
    if (level == MqttProtocolLevel::v5) {
        if (!r.atEnd()) p.reasonCode = r.readByte();
        if (!r.atEnd()) p.properties = MqttProperties::read(r);
    }
    if (!r.atEnd()) throw MqttMalformedPacket(QStringLiteral("%1 longer than its fields").arg(mqttPacketTypeName(type)));
    return p;
}

QString MqttPublishAckPacket::describe() const {
    QString s = QStringLiteral("id=%1").arg(packetId);
    if (reasonCode != 0) s += QStringLiteral(" code=0x%1").arg(reasonCode, 2, 16, QLatin1Char('0'));
    if (!properties.isEmpty()) s += QStringLiteral(" properties={") + properties.describe() + QLatin1Char('}');
    return s;
}

/*
 * Encodes, decodes and describes the AUTH packet; encodeBody and decode both treat an empty body
 * as code 0 without properties.
 */
#include "app/mqtt/codec/mqtt_auth_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

void MqttAuthPacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel) const {
    // MQTT 5 lets the body be left out in this case; decode gets the same packet back from its
    // defaults.
    if (reasonCode == 0 && properties.isEmpty()) return;
    w.writeByte(reasonCode);
    properties.write(w);
}

MqttAuthPacket MqttAuthPacket::decode(MqttByteReader& r, quint8 flags, MqttProtocolLevel level) {
    if (level != MqttProtocolLevel::v5) throw MqttMalformedPacket(QStringLiteral("AUTH on an MQTT 3.1.1 connection"));
    if (flags != 0) throw MqttMalformedPacket(QStringLiteral("AUTH with reserved flags set"));
    MqttAuthPacket p;
    if (!r.atEnd()) {
        p.reasonCode = r.readByte();
        p.properties = MqttProperties::read(r);
    }
    // Bytes left after the properties mean the packet's length and contents disagree.
    if (!r.atEnd()) throw MqttMalformedPacket(QStringLiteral("AUTH longer than its fields"));
    return p;
}

QString MqttAuthPacket::describe() const {
    // Pads to two hex digits: 0 gives "code=0x00" and 24 gives "code=0x18".
    QString s = QStringLiteral("code=0x%1").arg(reasonCode, 2, 16, QLatin1Char('0'));
    if (!properties.isEmpty()) s += QStringLiteral(" properties={") + properties.describe() + QLatin1Char('}');
    return s;
}

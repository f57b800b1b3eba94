/*
 * Converts DISCONNECT to and from its body, which may be empty: trailing fields that hold their
 * defaults are omitted, and decoding fills them in again.
 */
#include "app/mqtt/codec/mqtt_disconnect_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

void MqttDisconnectPacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel level) const {
    if (level != MqttProtocolLevel::v5) return;
    // Reason 0x00 without properties needs no body at all; 0x04 without properties takes one byte.
    if (reasonCode == 0 && properties.isEmpty()) return;
    w.writeByte(reasonCode);
    if (!properties.isEmpty()) properties.write(w);
}

MqttDisconnectPacket MqttDisconnectPacket::decode(MqttByteReader& r, quint8 flags, MqttProtocolLevel level) {
    if (flags != 0) throw MqttMalformedPacket(QStringLiteral("DISCONNECT with reserved flags set"));
    MqttDisconnectPacket p;
    // On MQTT 3.1.1 nothing is read here, so a single body byte already fails the check below.
    if (level == MqttProtocolLevel::v5) {
        if (!r.atEnd()) p.reasonCode = r.readByte();
        if (!r.atEnd()) p.properties = MqttProperties::read(r);
    }
    if (!r.atEnd()) throw MqttMalformedPacket(QStringLiteral("DISCONNECT longer than its fields"));
    return p;
}

QString MqttDisconnectPacket::describe() const {
    QString s;
    if (reasonCode != 0) s = QStringLiteral("code=0x%1").arg(reasonCode, 2, 16, QLatin1Char('0'));
    if (!properties.isEmpty()) s += QStringLiteral(" properties={") + properties.describe() + QLatin1Char('}');
    // With reason 0 the text starts with the space before the properties.
    return s.trimmed();
}

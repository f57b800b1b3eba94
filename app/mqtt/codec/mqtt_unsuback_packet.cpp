/*
 * Writes and parses the body of an UNSUBACK. Both directions branch on the protocol level the
 * caller passes, so the two must agree on it, or the bytes after the identifier are misread.
 */
#include "app/mqtt/codec/mqtt_unsuback_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

#include <QStringList>

void MqttUnsubackPacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel level) const {
    w.writeUint16(packetId);
    if (level != MqttProtocolLevel::v5) return;
    properties.write(w);
    for (quint8 c : reasonCodes) w.writeByte(c);
}

MqttUnsubackPacket MqttUnsubackPacket::decode(MqttByteReader& r, quint8 flags, MqttProtocolLevel level) {
    if (flags != 0) throw MqttMalformedPacket(QStringLiteral("UNSUBACK with reserved flags set"));
    MqttUnsubackPacket p;
    p.packetId = r.readUint16();
    if (level == MqttProtocolLevel::v5) {
        // Reason codes carry no count; they run to the end of the packet, so the properties must
        // be consumed first.
        p.properties = MqttProperties::read(r);
        while (!r.atEnd()) p.reasonCodes.append(r.readByte());
    }
    // The MQTT 5 loop leaves nothing behind, so this catches 3.1.1 bodies of more than two bytes.
    if (!r.atEnd()) throw MqttMalformedPacket(QStringLiteral("UNSUBACK longer than its fields"));
    return p;
}

QString MqttUnsubackPacket::describe() const {
    QStringList codes;
    for (quint8 c : reasonCodes) codes.append(QStringLiteral("0x%1").arg(c, 2, 16, QLatin1Char('0')));
    QString s = QStringLiteral("id=%1").arg(packetId);
    if (!codes.isEmpty()) s += QStringLiteral(" codes=[%1]").arg(codes.join(QStringLiteral(", ")));
    return s;
}

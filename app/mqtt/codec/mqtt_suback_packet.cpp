/*
 * Encodes, decodes and traces the answer to a SUBSCRIBE. The codes have no count on the wire: they
 * run to the end of the packet, so the identifier and, on MQTT 5, the properties must be read
 * before them. Their order must be kept, as it is what ties a code to its filter.
 */
#include "app/mqtt/codec/mqtt_suback_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

#include <QStringList>

void MqttSubackPacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel level) const {
    w.writeUint16(packetId);
    if (level == MqttProtocolLevel::v5) properties.write(w);
    for (quint8 c : reasonCodes) w.writeByte(c);
}

MqttSubackPacket MqttSubackPacket::decode(MqttByteReader& r, quint8 flags, MqttProtocolLevel level) {
    if (flags != 0) throw MqttMalformedPacket(QStringLiteral("SUBACK with reserved flags set"));
    MqttSubackPacket p;
    p.packetId = r.readUint16();
    if (level == MqttProtocolLevel::v5) p.properties = MqttProperties::read(r);
    while (!r.atEnd()) p.reasonCodes.append(r.readByte());
    // An empty list means the body ended before the first code.
    if (p.reasonCodes.isEmpty()) throw MqttMalformedPacket(QStringLiteral("SUBACK without a return code"));
    return p;
}

// Codes appear as two hex digits, so 0 and 128 give "codes=[0x00, 0x80]".
QString MqttSubackPacket::describe() const {
    QStringList codes;
    for (quint8 c : reasonCodes) codes.append(QStringLiteral("0x%1").arg(c, 2, 16, QLatin1Char('0')));
    QString s = QStringLiteral("id=") + QString::number(packetId) + QStringLiteral(" codes=[") + codes.join(QStringLiteral(", ")) + QLatin1Char(']');
    if (!properties.isEmpty()) s += QStringLiteral(" properties={") + properties.describe() + QLatin1Char('}');
    return s;
}

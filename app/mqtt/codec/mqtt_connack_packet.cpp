/*
 * Converts the CONNACK body to and from its struct: acknowledge flags, reason code and, on MQTT 5,
 * properties. Decoding is strict, so a reserved bit or a leftover byte throws rather than being
 * ignored.
 */
#include "app/mqtt/codec/mqtt_connack_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

void MqttConnackPacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel level) const {
    w.writeByte(sessionPresent ? 1 : 0);
    w.writeByte(reasonCode);
    // On MQTT 3.1.1 the properties are left out without an error and the body is exactly two
    // bytes.
    if (level == MqttProtocolLevel::v5) properties.write(w);
}

MqttConnackPacket MqttConnackPacket::decode(MqttByteReader& r, quint8 flags, MqttProtocolLevel level) {
    if (flags != 0) throw MqttMalformedPacket(QStringLiteral("CONNACK with reserved flags set"));
    MqttConnackPacket p;
    const quint8 ackFlags = r.readByte();
    if (ackFlags & 0xfe) throw MqttMalformedPacket(QStringLiteral("CONNACK with reserved acknowledge flags set"));
    p.sessionPresent = ackFlags & 0x01;
    p.reasonCode = r.readByte();
    // An MQTT 5 body that ends after the reason code is accepted and keeps default properties.
    if (level == MqttProtocolLevel::v5 && !r.atEnd()) p.properties = MqttProperties::read(r);
    if (!r.atEnd()) throw MqttMalformedPacket(QStringLiteral("CONNACK longer than its fields"));
    return p;
}

QString MqttConnackPacket::describe() const {
    QString s = QStringLiteral("sessionPresent=%1 code=0x%2")
                    .arg(sessionPresent ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(reasonCode, 2, 16, QLatin1Char('0'));
    if (!properties.isEmpty()) s += QStringLiteral(" properties={") + properties.describe() + QLatin1Char('}');
    return s;
}

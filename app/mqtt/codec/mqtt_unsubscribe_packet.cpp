/*
 * Writes and parses the body of an UNSUBSCRIBE: identifier, MQTT 5 properties, then filters until
 * the packet ends. Parsing enforces rules that writing does not check, so the sender has to supply
 * a nonzero identifier and at least one filter.
 */
#include "app/mqtt/codec/mqtt_unsubscribe_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

void MqttUnsubscribePacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel level) const {
    w.writeUint16(packetId);
    if (level == MqttProtocolLevel::v5) properties.write(w);
    for (const auto& f : filters) w.writeString(f);
}

MqttUnsubscribePacket MqttUnsubscribePacket::decode(MqttByteReader& r, quint8 flags, MqttProtocolLevel level) {
    if (flags != 0x02) throw MqttMalformedPacket(QStringLiteral("UNSUBSCRIBE with wrong flags"));
    MqttUnsubscribePacket p;
    p.packetId = r.readUint16();
    if (p.packetId == 0) throw MqttMalformedPacket(QStringLiteral("UNSUBSCRIBE with packet identifier 0"));
    // On 3.1.1 the filters start right after the identifier; reading properties there would
    // swallow bytes of the first filter.
    if (level == MqttProtocolLevel::v5) p.properties = MqttProperties::read(r);
    while (!r.atEnd()) p.filters.append(r.readString());
    // A body that ends right after the identifier or the properties leaves the list empty and is
    // rejected here.
    if (p.filters.isEmpty()) throw MqttMalformedPacket(QStringLiteral("UNSUBSCRIBE without a topic filter"));
    return p;
}

QString MqttUnsubscribePacket::describe() const {
    return QStringLiteral("id=") + QString::number(packetId) + QStringLiteral(" filters=[") + filters.join(QStringLiteral(", ")) + QLatin1Char(']');
}

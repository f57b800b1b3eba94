/*
 * Encodes, decodes and traces a subscription request. After the identifier and the MQTT 5
 * properties, the body repeats a filter text and one options byte until the packet ends, with no
 * count. The protocol level decides how much of that byte is used, so encoding and decoding must
 * be given the same level.
 */
#include "app/mqtt/codec/mqtt_subscribe_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

// QoS takes bits 0 and 1, retainHandling bits 4 and 5: QoS 1 with noLocal and retainHandling 2
// gives 0x01 | 0x04 | 0x20 = 0x25.
quint8 MqttSubscribeFilter::optionsByte() const {
    return quint8((qos & 0x03) | (noLocal ? 0x04 : 0) | (retainAsPublished ? 0x08 : 0) | ((retainHandling & 0x03) << 4));
}

void MqttSubscribePacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel level) const {
    w.writeUint16(packetId);
    const bool v5 = level == MqttProtocolLevel::v5;
    if (v5) properties.write(w);
    for (const auto& f : filters) {
        w.writeString(f.filter);
        // MQTT 3.1.1 reserves the upper six bits, so the other options are dropped there; decode()
        // would reject them.
        w.writeByte(v5 ? f.optionsByte() : quint8(f.qos & 0x03));
    }
}

MqttSubscribePacket MqttSubscribePacket::decode(MqttByteReader& r, quint8 flags, MqttProtocolLevel level) {
    if (flags != 0x02) throw MqttMalformedPacket(QStringLiteral("SUBSCRIBE with wrong flags"));
    MqttSubscribePacket p;
    p.packetId = r.readUint16();
    if (p.packetId == 0) throw MqttMalformedPacket(QStringLiteral("SUBSCRIBE with packet identifier 0"));
    const bool v5 = level == MqttProtocolLevel::v5;
    if (v5) p.properties = MqttProperties::read(r);
    while (!r.atEnd()) {
        MqttSubscribeFilter f;
        f.filter = r.readString();
        const quint8 o = r.readByte();
        f.qos = o & 0x03;
        if (f.qos == 3) throw MqttMalformedPacket(QStringLiteral("SUBSCRIBE with QoS 3"));
        if (v5) {
            f.noLocal = o & 0x04;
            f.retainAsPublished = o & 0x08;
            f.retainHandling = (o >> 4) & 0x03;
            // Bits 6 and 7 are reserved on MQTT 5, and retainHandling has no value 3.
            if (f.retainHandling == 3 || (o & 0xc0)) throw MqttMalformedPacket(QStringLiteral("SUBSCRIBE with invalid options"));
        } else if (o & 0xfc) {
            throw MqttMalformedPacket(QStringLiteral("SUBSCRIBE with reserved option bits set"));
        }
        p.filters.append(std::move(f));
    }
    if (p.filters.isEmpty()) throw MqttMalformedPacket(QStringLiteral("SUBSCRIBE without a topic filter"));
    return p;
}

QString MqttSubscribePacket::describe() const {
    QStringList parts;
    for (const auto& f : filters) {
        // The filter is joined with +, so a "%1" inside it isn't taken as a placeholder.
        parts.append(f.filter + QStringLiteral(" (options 0x") + QStringLiteral("%1").arg(f.optionsByte(), 2, 16, QLatin1Char('0')) + QLatin1Char(')'));
    }
    return QStringLiteral("id=") + QString::number(packetId) + QStringLiteral(" filters=[") + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

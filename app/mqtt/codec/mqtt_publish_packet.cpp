/*
 * Encodes, decodes and traces an application message. QoS, retain and DUP travel in the fixed
 * header's flags, not in the body, so decode() unpacks them first: QoS decides whether a packet
 * identifier follows the topic. The payload carries no length and takes what is left, so it must
 * come last.
 */
#include "app/mqtt/codec/mqtt_publish_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"
#include "app/mqtt/codec/mqtt_topic_cache.h"

// DUP is bit 3, QoS bits 1 and 2, retain bit 0: a repeated QoS 2 message with retain gives 8 | 4 |
// 1 = 0x0d.
quint8 MqttPublishPacket::flags() const { return quint8((dup ? 0x08 : 0) | ((qos & 0x03) << 1) | (retain ? 0x01 : 0)); }

void MqttPublishPacket::encodeBody(MqttByteWriter& w, MqttProtocolLevel level) const {
    w.writeString(topic);
    if (qos > 0) w.writeUint16(packetId);
    if (level == MqttProtocolLevel::v5) properties.write(w);
    w.writeBytes(payload);
}

MqttPublishPacket MqttPublishPacket::decode(MqttByteReader& r, quint8 flags, MqttProtocolLevel level, MqttTopicCache* topics) {
    MqttPublishPacket p;
    p.qos = (flags >> 1) & 0x03;
    p.retain = flags & 0x01;
    p.dup = flags & 0x08;
    if (p.qos == 3) throw MqttMalformedPacket(QStringLiteral("PUBLISH with QoS 3"));
    if (p.qos == 0 && p.dup) throw MqttMalformedPacket(QStringLiteral("PUBLISH at QoS 0 with the DUP flag"));
    // The cache takes the raw bytes, because a hit skips decoding them.
    p.topic = topics ? topics->topic(r.readStringBytes()) : r.readString();
    if (p.qos > 0) {
        p.packetId = r.readUint16();
        if (p.packetId == 0) throw MqttMalformedPacket(QStringLiteral("PUBLISH with packet identifier 0"));
    }
    if (level == MqttProtocolLevel::v5) p.properties = MqttProperties::read(r);
    p.payload = r.readRemaining();
    return p;
}

QString describePayload(const QByteArray& payload, qsizetype limit) {
    // Only the part shown is tested for being printable, so bytes after the cut don't change the
    // form.
    const QByteArray shown = payload.size() > limit ? payload.first(limit) : payload;
    QString text;
    bool printable = QByteArrayView(shown).isValidUtf8();
    if (printable) {
        text = QString::fromUtf8(shown);
        for (QChar c : text) {
            // Control characters other than line breaks and tabs switch the whole text to hex: the
            // bytes 00 01 show as "hex:0001".
            if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char('\t')) {
                printable = false;
                break;
            }
        }
    }
    if (!printable) text = QStringLiteral("hex:") + QString::fromLatin1(shown.toHex());
    // The full size is given after a cut, so 600 bytes at the default limit end in "… (600
    // bytes)".
    if (payload.size() > limit) text += QStringLiteral("… (") + QString::number(payload.size()) + QStringLiteral(" bytes)");
    return text;
}

QString MqttPublishPacket::describe() const {
    // Concatenated, so that a "%1" in the topic stays as it is.
    QString s = QStringLiteral("topic=") + topic + QStringLiteral(" qos=") + QString::number(qos) +
                (retain ? QStringLiteral(" retain=true") : QStringLiteral(" retain=false")) +
                (dup ? QStringLiteral(" dup=true") : QStringLiteral(" dup=false")) + QStringLiteral(" id=") + QString::number(packetId);
    if (!properties.isEmpty()) s += QStringLiteral(" properties={") + properties.describe() + QLatin1Char('}');
    s += QStringLiteral(" payload=") + describePayload(payload);
    return s;
}

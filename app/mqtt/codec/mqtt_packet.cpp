/*
 * Turns whole control packets into bytes and back. Encoding visits the variant, lets the packet
 * write its own body and puts the fixed header in front; decoding picks the packet's decoder by
 * the type in the frame header. The protocol level is passed through to the packets that need it,
 * while CONNECT reads its own from the body.
 */
#include "app/mqtt/codec/mqtt_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"
#include "vlm_kit/src/service/errors.h"

namespace MqttPacketCodec {

MqttPacketType typeOf(const MqttPacket& packet) {
    return std::visit(
        [](const auto& p) -> MqttPacketType {
            using P = std::decay_t<decltype(p)>;
            // These two structs each serve several packet types, so the type is stored in the
            // object; the others have a fixed kType.
            if constexpr (std::is_same_v<P, MqttPublishAckPacket> || std::is_same_v<P, MqttPingPacket>) {
                return p.type;
            } else {
                return P::kType;
            }
        },
        packet);
}

QByteArray encode(const MqttPacket& packet, MqttProtocolLevel level) {
    return std::visit(
        [&](const auto& p) {
            // The body is built first because the remaining length stands before it and itself
            // varies in size.
            MqttByteWriter body;
            p.encodeBody(body, level);
            if (quint64(body.size()) > MqttByteWriter::kMaxVariableInt) throw ArgumentError(QStringLiteral("Packet too large for MQTT"));
            // Five is one header byte plus at most four length bytes, so the buffer need not grow
            // again.
            MqttByteWriter out(body.size() + 5);
            // The type goes in the upper four bits and the flags in the lower: DISCONNECT, type 14
            // with flags 0, gives 0xE0.
            out.writeByte(quint8((quint8(typeOf(packet)) << 4) | (p.flags() & 0x0f)));
            out.writeVariableInt(quint32(body.size()));
            out.writeBytes(body.bytes());
            return out.take();
        },
        packet);
}

MqttPacket decode(const MqttFrame& frame, const QByteArray& buffer, MqttProtocolLevel level) {
    // The reader is bounded to this frame's body, so a truncated field throws even if another
    // packet follows in the buffer.
    MqttByteReader r(buffer, frame.bodyOffset, frame.bodyLength);
    const quint8 flags = frame.flags();
    switch (frame.type()) {
    case MqttPacketType::connect: return MqttConnectPacket::decode(r, flags);
    case MqttPacketType::connack: return MqttConnackPacket::decode(r, flags, level);
    case MqttPacketType::publish: return MqttPublishPacket::decode(r, flags, level);
    case MqttPacketType::puback:
    case MqttPacketType::pubrec:
    case MqttPacketType::pubrel:
    case MqttPacketType::pubcomp: return MqttPublishAckPacket::decode(frame.type(), r, flags, level);
    case MqttPacketType::subscribe: return MqttSubscribePacket::decode(r, flags, level);
    case MqttPacketType::suback: return MqttSubackPacket::decode(r, flags, level);
    case MqttPacketType::unsubscribe: return MqttUnsubscribePacket::decode(r, flags, level);
    case MqttPacketType::unsuback: return MqttUnsubackPacket::decode(r, flags, level);
    case MqttPacketType::pingreq:
    case MqttPacketType::pingresp: return MqttPingPacket::decode(frame.type(), r, flags);
    case MqttPacketType::disconnect: return MqttDisconnectPacket::decode(r, flags, level);
    case MqttPacketType::auth: return MqttAuthPacket::decode(r, flags, level);
    }
    // Four bits give 0 to 15 and the cases cover 1 to 15, so only 0 arrives here.
    throw MqttMalformedPacket(QStringLiteral("Reserved packet type 0"));
}

QString describe(const MqttPacket& packet) {
    const QString fields = std::visit([](const auto& p) { return p.describe(); }, packet);
    const QString name = mqttPacketTypeName(typeOf(packet));
    // A packet without field text gives its bare name, with no trailing space.
    return fields.isEmpty() ? name : name + QLatin1Char(' ') + fields;
}

}  // namespace MqttPacketCodec

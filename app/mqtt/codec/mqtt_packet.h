#pragma once

#include "app/mqtt/codec/mqtt_auth_packet.h"
#include "app/mqtt/codec/mqtt_connack_packet.h"
#include "app/mqtt/codec/mqtt_connect_packet.h"
#include "app/mqtt/codec/mqtt_disconnect_packet.h"
#include "app/mqtt/codec/mqtt_ping_packet.h"
#include "app/mqtt/codec/mqtt_publish_ack_packet.h"
#include "app/mqtt/codec/mqtt_publish_packet.h"
#include "app/mqtt/codec/mqtt_suback_packet.h"
#include "app/mqtt/codec/mqtt_subscribe_packet.h"
#include "app/mqtt/codec/mqtt_unsuback_packet.h"
#include "app/mqtt/codec/mqtt_unsubscribe_packet.h"

#include <variant>

// Any one control packet.
using MqttPacket = std::variant<MqttConnectPacket, MqttConnackPacket, MqttPublishPacket, MqttPublishAckPacket,
                                MqttSubscribePacket, MqttSubackPacket, MqttUnsubscribePacket, MqttUnsubackPacket,
                                MqttPingPacket, MqttDisconnectPacket, MqttAuthPacket>;

// One complete packet inside a received buffer: the fixed header's first byte
// and where the body lies.
struct MqttFrame {
    quint8 header = 0;
    qsizetype bodyOffset = 0;
    qsizetype bodyLength = 0;

    MqttPacketType type() const { return MqttPacketType(header >> 4); }
    quint8 flags() const { return header & 0x0f; }
};

// Encoding and decoding of whole packets: fixed header, remaining length and body.
namespace MqttPacketCodec {

MqttPacketType typeOf(const MqttPacket& packet);
// Throws ArgumentError when the packet cannot be encoded (a string longer
// than 65,535 bytes, a packet beyond the largest remaining length).
QByteArray encode(const MqttPacket& packet, MqttProtocolLevel level);
// Throws MqttMalformedPacket for anything that is not a valid packet.
MqttPacket decode(const MqttFrame& frame, const QByteArray& buffer, MqttProtocolLevel level);
// The trace text of a packet: its name and its fields.
QString describe(const MqttPacket& packet);

}  // namespace MqttPacketCodec

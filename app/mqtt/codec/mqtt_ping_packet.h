/*
 * Models a packet that is nothing but its type, so encoding writes no body, the flags are zero and
 * decoding has just the type to store.
 */
#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"

#include <QString>

class MqttByteReader;
class MqttByteWriter;

// PINGREQ and PINGRESP: the keep-alive exchange; no body.
struct MqttPingPacket {
    MqttPacketType type = MqttPacketType::pingreq;

    quint8 flags() const { return 0; }
    void encodeBody(MqttByteWriter&, MqttProtocolLevel) const {}
    static MqttPingPacket decode(MqttPacketType type, MqttByteReader& reader, quint8 flags);
    QString describe() const { return {}; }

    bool operator==(const MqttPingPacket&) const = default;
};

#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

class MqttByteReader;
class MqttByteWriter;

// CONNACK: the broker's answer to CONNECT. `reasonCode` is the MQTT 3.1.1
// return code (0 accepted, 1…5 refused) or the MQTT 5 reason code.
struct MqttConnackPacket {
    static constexpr MqttPacketType kType = MqttPacketType::connack;

    bool sessionPresent = false;
    quint8 reasonCode = 0;
    MqttProperties properties;  // MQTT 5 only

    quint8 flags() const { return 0; }
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    static MqttConnackPacket decode(MqttByteReader& reader, quint8 flags, MqttProtocolLevel level);
    QString describe() const;

    bool operator==(const MqttConnackPacket&) const = default;
};

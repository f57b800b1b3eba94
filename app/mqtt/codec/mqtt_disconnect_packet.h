#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

class MqttByteReader;
class MqttByteWriter;

// DISCONNECT: the orderly end of a connection. On MQTT 5 either side sends it
// with a reason code (absent means 0x00, normal disconnection) and properties.
struct MqttDisconnectPacket {
    static constexpr MqttPacketType kType = MqttPacketType::disconnect;

    quint8 reasonCode = 0;      // MQTT 5 only
    MqttProperties properties;  // MQTT 5 only

    quint8 flags() const { return 0; }
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    static MqttDisconnectPacket decode(MqttByteReader& reader, quint8 flags, MqttProtocolLevel level);
    QString describe() const;

    bool operator==(const MqttDisconnectPacket&) const = default;
};

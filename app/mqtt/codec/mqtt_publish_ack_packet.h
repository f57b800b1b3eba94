#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

class MqttByteReader;
class MqttByteWriter;

// PUBACK, PUBREC, PUBREL and PUBCOMP: the steps of the QoS 1 and QoS 2
// exchanges, which share one layout (packet identifier, then on MQTT 5 an
// optional reason code and properties).
struct MqttPublishAckPacket {
    MqttPacketType type = MqttPacketType::puback;
    quint16 packetId = 0;
    quint8 reasonCode = 0;      // MQTT 5 only
    MqttProperties properties;  // MQTT 5 only

    quint8 flags() const { return type == MqttPacketType::pubrel ? 0x02 : 0x00; }
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    static MqttPublishAckPacket decode(MqttPacketType type, MqttByteReader& reader, quint8 flags, MqttProtocolLevel level);
    QString describe() const;

    bool operator==(const MqttPublishAckPacket&) const = default;
};

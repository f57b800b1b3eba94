/*
 * Declares the AUTH packet as a value with its own body encoding and decoding, using forward
 * declarations to avoid including the reader and writer.
 */
#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

class MqttByteReader;
class MqttByteWriter;

// AUTH (MQTT 5 only): a step of an extended authentication exchange.
struct MqttAuthPacket {
    static constexpr MqttPacketType kType = MqttPacketType::auth;

    quint8 reasonCode = 0;
    MqttProperties properties;

    // The same value decode insists on, since AUTH reserves these bits.
    quint8 flags() const { return 0; }
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    static MqttAuthPacket decode(MqttByteReader& reader, quint8 flags, MqttProtocolLevel level);
    QString describe() const;

    bool operator==(const MqttAuthPacket&) const = default;
};

/*
 * Holds the fields of an UNSUBSCRIBE and declares the functions that turn them into a packet body
 * and back.
 */
#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

#include <QStringList>

class MqttByteReader;
class MqttByteWriter;

// UNSUBSCRIBE: one or more topic filters under one packet identifier.
struct MqttUnsubscribePacket {
    static constexpr MqttPacketType kType = MqttPacketType::unsubscribe;

    // The default 0 is refused by decode, so a real identifier must be set before encoding.
    quint16 packetId = 0;
    MqttProperties properties;  // MQTT 5 only
    QStringList filters;

    // decode accepts no other value.
    quint8 flags() const { return 0x02; }
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    static MqttUnsubscribePacket decode(MqttByteReader& reader, quint8 flags, MqttProtocolLevel level);
    QString describe() const;

    bool operator==(const MqttUnsubscribePacket&) const = default;
};

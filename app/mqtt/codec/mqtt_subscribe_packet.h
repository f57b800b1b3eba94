#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

#include <QList>
#include <QString>

class MqttByteReader;
class MqttByteWriter;

// One topic filter of a SUBSCRIBE with its subscription options (on MQTT
// 3.1.1 only the maximum QoS travels).
struct MqttSubscribeFilter {
    QString filter;
    quint8 qos = 0;
    bool noLocal = false;            // MQTT 5 only
    bool retainAsPublished = false;  // MQTT 5 only
    quint8 retainHandling = 0;       // MQTT 5 only: 0, 1 or 2

    quint8 optionsByte() const;
    bool operator==(const MqttSubscribeFilter&) const = default;
};

// SUBSCRIBE: one or more topic filters under one packet identifier.
struct MqttSubscribePacket {
    static constexpr MqttPacketType kType = MqttPacketType::subscribe;

    quint16 packetId = 0;
    MqttProperties properties;  // MQTT 5 only
    QList<MqttSubscribeFilter> filters;

    quint8 flags() const { return 0x02; }
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    static MqttSubscribePacket decode(MqttByteReader& reader, quint8 flags, MqttProtocolLevel level);
    QString describe() const;

    bool operator==(const MqttSubscribePacket&) const = default;
};

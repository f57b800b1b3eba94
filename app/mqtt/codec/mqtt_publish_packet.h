#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

#include <QByteArray>
#include <QString>

class MqttByteReader;
class MqttByteWriter;
class MqttTopicCache;

// PUBLISH: one application message, in either direction. A decoded payload
// shares the received bytes where that saves a copy.
struct MqttPublishPacket {
    static constexpr MqttPacketType kType = MqttPacketType::publish;

    QString topic;
    quint16 packetId = 0;  // 0 at QoS 0
    quint8 qos = 0;
    bool retain = false;
    bool dup = false;
    MqttProperties properties;  // MQTT 5 only
    QByteArray payload;

    quint8 flags() const;
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    // With `topics`, a topic received before is taken from it (and shares
    // its text) instead of being decoded again.
    static MqttPublishPacket decode(MqttByteReader& reader, quint8 flags, MqttProtocolLevel level,
                                    MqttTopicCache* topics = nullptr);
    // The trace line, payload included (long payloads are cut).
    QString describe() const;

    bool operator==(const MqttPublishPacket&) const = default;
};

// The payload as the trace shows it: text when it is printable UTF-8, hex
// otherwise, cut after `limit` bytes.
QString describePayload(const QByteArray& payload, qsizetype limit = 512);

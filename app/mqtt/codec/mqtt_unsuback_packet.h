#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

#include <QList>

class MqttByteReader;
class MqttByteWriter;

// UNSUBACK: the packet identifier; on MQTT 5 also properties and one reason
// code per filter.
struct MqttUnsubackPacket {
    static constexpr MqttPacketType kType = MqttPacketType::unsuback;

    quint16 packetId = 0;
    MqttProperties properties;  // MQTT 5 only
    QList<quint8> reasonCodes;  // MQTT 5 only

    quint8 flags() const { return 0; }
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    static MqttUnsubackPacket decode(MqttByteReader& reader, quint8 flags, MqttProtocolLevel level);
    QString describe() const;

    bool operator==(const MqttUnsubackPacket&) const = default;
};

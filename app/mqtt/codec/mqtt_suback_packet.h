#pragma once

#include "app/mqtt/codec/mqtt_packet_type.h"
#include "app/mqtt/codec/mqtt_properties.h"

#include <QList>

class MqttByteReader;
class MqttByteWriter;

// SUBACK: one return code (3.1.1: granted QoS or 0x80) or reason code (5)
// per filter of the SUBSCRIBE, in its order.
struct MqttSubackPacket {
    static constexpr MqttPacketType kType = MqttPacketType::suback;

    quint16 packetId = 0;
    MqttProperties properties;  // MQTT 5 only
    QList<quint8> reasonCodes;

    quint8 flags() const { return 0; }
    void encodeBody(MqttByteWriter& writer, MqttProtocolLevel level) const;
    static MqttSubackPacket decode(MqttByteReader& reader, quint8 flags, MqttProtocolLevel level);
    QString describe() const;

    bool operator==(const MqttSubackPacket&) const = default;
};

#pragma once

#include <QString>
#include <QtGlobal>

// The control packet types, by the value of the fixed header's upper four bits.
enum class MqttPacketType : quint8 {
    connect = 1,
    connack = 2,
    publish = 3,
    puback = 4,
    pubrec = 5,
    pubrel = 6,
    pubcomp = 7,
    subscribe = 8,
    suback = 9,
    unsubscribe = 10,
    unsuback = 11,
    pingreq = 12,
    pingresp = 13,
    disconnect = 14,
    auth = 15,
};

// "PUBLISH", "CONNACK" …: the packet's name in the protocol trace.
QString mqttPacketTypeName(MqttPacketType type);

// The protocol level of the CONNECT packet: 4 is MQTT 3.1.1, 5 is MQTT 5.
enum class MqttProtocolLevel : quint8 { v311 = 4, v5 = 5 };

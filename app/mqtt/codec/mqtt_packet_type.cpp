/*
 * Maps packet types to their upper-case MQTT names, with which the trace text of a packet begins.
 */
#include "app/mqtt/codec/mqtt_packet_type.h"

QString mqttPacketTypeName(MqttPacketType type) {
    // There is no default label, so a compiler with switch warnings on can point out an enumerator
    // added without a name.
    switch (type) {
    case MqttPacketType::connect: return QStringLiteral("CONNECT");
    case MqttPacketType::connack: return QStringLiteral("CONNACK");
    case MqttPacketType::publish: return QStringLiteral("PUBLISH");
    case MqttPacketType::puback: return QStringLiteral("PUBACK");
    case MqttPacketType::pubrec: return QStringLiteral("PUBREC");
    case MqttPacketType::pubrel: return QStringLiteral("PUBREL");
    case MqttPacketType::pubcomp: return QStringLiteral("PUBCOMP");
    case MqttPacketType::subscribe: return QStringLiteral("SUBSCRIBE");
    case MqttPacketType::suback: return QStringLiteral("SUBACK");
    case MqttPacketType::unsubscribe: return QStringLiteral("UNSUBSCRIBE");
    case MqttPacketType::unsuback: return QStringLiteral("UNSUBACK");
    case MqttPacketType::pingreq: return QStringLiteral("PINGREQ");
    case MqttPacketType::pingresp: return QStringLiteral("PINGRESP");
    case MqttPacketType::disconnect: return QStringLiteral("DISCONNECT");
    case MqttPacketType::auth: return QStringLiteral("AUTH");
    }
    // Reached by a value that matches no case: a header byte of 0x05 gives type 0, because
    // MqttFrame casts the raw four bits unchecked.
    return QStringLiteral("UNKNOWN");
}

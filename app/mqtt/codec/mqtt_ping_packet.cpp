/*
 * Decodes a ping packet by checking that it carries nothing: nonzero flags or a single remaining
 * byte throws MqttMalformedPacket.
 */
#include "app/mqtt/codec/mqtt_ping_packet.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"

MqttPingPacket MqttPingPacket::decode(MqttPacketType type, MqttByteReader& r, quint8 flags) {
    if (flags != 0 || !r.atEnd()) throw MqttMalformedPacket(QStringLiteral("%1 with flags or a body").arg(mqttPacketTypeName(type)));
    return MqttPingPacket{type};
}

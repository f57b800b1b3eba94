/*
 * Forwards publishing calls to an MqttAdapter, sending the bytes as a binary payload and asking
 * the adapter's protocol version at each publish whether the given properties go along or are
 * dropped.
 */
#include "app/mqtt/mqtt_adapter_publisher.h"

#include "app/mqtt/mqtt_adapter.h"

bool MqttAdapterPublisher::isConnected() const { return _adapter.isConnected(); }

bool MqttAdapterPublisher::supportsProperties() const { return _adapter.protocolVersion() == MqttProtocolVersion::v5; }

void MqttAdapterPublisher::publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                                   const std::optional<MqttMessageProperties>& properties) {
    _adapter.publish(topic, payload, MqttPayloadType::binary, retain, qos, supportsProperties() ? properties : std::nullopt);
}

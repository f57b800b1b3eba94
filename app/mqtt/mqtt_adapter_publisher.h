#pragma once

#include "app/mqtt/publishing_port.h"

class MqttAdapter;

// Publishes on one MqttAdapter (in window mode the main connection) with
// binary payloads; properties go out only on an MQTT 5 session.
class MqttAdapterPublisher : public SimulatorPublisher {
public:
    explicit MqttAdapterPublisher(MqttAdapter& adapter) : _adapter(adapter) {}

    bool isConnected() const override;
    bool supportsProperties() const override;
    // The adapter's errors pass on unchanged (MqttNotConnected when not connected).
    void publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                 const std::optional<MqttMessageProperties>& properties) override;

    MqttAdapter& adapter() const { return _adapter; }

private:
    MqttAdapter& _adapter;
};

#pragma once

#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/mqtt_types.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The port through which the simulation runner, playback and the command
// line publish. Users test `isConnected` before they publish and build
// properties only when `supportsProperties` is true.
class SimulatorPublisher {
public:
    virtual ~SimulatorPublisher() = default;
    virtual bool isConnected() const = 0;
    // The connection carries MQTT 5 properties.
    virtual bool supportsProperties() const = 0;
    virtual void publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                         const std::optional<MqttMessageProperties>& properties) = 0;
};

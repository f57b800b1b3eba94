#pragma once

#include "app/common/utils/json_qt.h"
#include "app/mqtt/mqtt_types.h"
#include "app/model/simulation/payload_generator.h"

#include <QString>
#include <optional>
#include <vector>

// The time between two publications of one topic instance; the runner draws
// each interval between the two ends.
struct PublishInterval {
    qint64 minMs = 1000;
    qint64 maxMs = 1000;

    ordered_json toJson() const;
    // {"minMs": 200} is 200 to 200 ms; {} is 1000 to 1000 ms.
    static PublishInterval fromJson(const ordered_json& json);
    bool operator==(const PublishInterval&) const = default;
};

// A user property of a generated topic; placeholders are resolved in the
// value per instance, not in the key.
struct SimulatedUserProperty {
    QString key;
    QString value;

    ordered_json toJson() const;
    static SimulatedUserProperty fromJson(const ordered_json& json);
    bool operator==(const SimulatedUserProperty&) const = default;
};

// The MQTT 5 properties sent with each publication on an MQTT 5 connection.
struct Mqtt5PublishProperties {
    std::optional<QString> contentType;
    std::optional<qint64> messageExpirySeconds;
    std::vector<SimulatedUserProperty> userProperties;

    bool isEmpty() const {
        return (!contentType || contentType->isEmpty()) && !messageExpirySeconds && userProperties.empty();
    }

    ordered_json toJson() const;
    static Mqtt5PublishProperties fromJson(const ordered_json& json);
    bool operator==(const Mqtt5PublishProperties&) const = default;
};

// One topic of a generated device.
class SimulatedTopic {
public:
    QString id;  // a version-4 UUID
    QString topic;
    MqttQos qos = MqttQos::atMostOnce;
    bool retain = false;
    PublishInterval interval;
    Mqtt5PublishProperties mqtt5;
    GeneratorPtr generator;

    // A topic with a new id, the default random string generator and no topic.
    SimulatedTopic();

    // The topic read back from its own JSON form, with a new id or this one.
    SimulatedTopic copy(bool newId) const;

    ordered_json toJson() const;
    // "topic" and "generator" are required; a missing id gets a new one.
    static SimulatedTopic fromJson(const ordered_json& json);

    bool operator==(const SimulatedTopic& other) const { return toJson() == other.toJson(); }
};

// The three QoS levels a simulated topic may use, by name.
inline constexpr EnumNames<MqttQos, 3> kSimulatedQosNames({{
    {MqttQos::atMostOnce, "atMostOnce"},
    {MqttQos::atLeastOnce, "atLeastOnce"},
    {MqttQos::exactlyOnce, "exactlyOnce"},
}});

namespace simulation_ids {
// A random version-4 UUID in its usual lower-case text form.
QString newId();
}  // namespace simulation_ids

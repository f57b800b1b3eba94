#pragma once

#include "app/mqtt/mqtt_types.h"

#include <QString>

// What a SUBSCRIBE asks of the broker for one topic filter: the maximum QoS
// and the MQTT 5 subscription options (MQTT 3.1.1 sends the filter and QoS
// only). A project's `TopicSubscription` is one of these with its colour and
// paused flag.
struct MqttSubscription {
    QString topic;
    MqttQos qos = MqttQos::atMostOnce;
    bool noLocal = false;
    bool retainAsPublished = false;
    SubscriptionRetainHandling retainHandling = SubscriptionRetainHandling::sendOnSubscribe;

    bool operator==(const MqttSubscription&) const = default;
};

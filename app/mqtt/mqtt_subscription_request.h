#pragma once

#include "mqtt/mqtt_types.h"

#include <QString>

// What a protocol client needs of a topic subscription to subscribe it: the
// filter, the QoS and the MQTT 5 subscription options. The MQTT adapter makes
// one from each of the project's subscriptions.
struct MqttSubscriptionRequest {
    QString topic;
    MqttQos qos = MqttQos::atMostOnce;
    bool noLocal = false;
    bool retainAsPublished = false;
    SubscriptionRetainHandling retainHandling = SubscriptionRetainHandling::sendOnSubscribe;
};

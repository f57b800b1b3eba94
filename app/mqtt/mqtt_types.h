#pragma once

#include "app/common/utils/enum_names.h"

#include <QString>
#include <optional>

// MQTT 3.1.1 or MQTT 5.
enum class MqttProtocolVersion { v311, v5 };

inline constexpr EnumNames<MqttProtocolVersion, 2> kMqttProtocolVersionNames({{
    {MqttProtocolVersion::v311, "v311"},
    {MqttProtocolVersion::v5, "v5"},
}});

// How the payload argument of a publish is read: a text sent as UTF-8, or bytes sent as given.
enum class MqttPayloadType { string, binary };

// The program's QoS values: QoS 0, 1 and 2, then two that no message carries.
enum class MqttQos { atMostOnce, atLeastOnce, exactlyOnce, reserved1, failure };

inline constexpr EnumNames<MqttQos, 5> kMqttQosNames({{
    {MqttQos::atMostOnce, "atMostOnce"},
    {MqttQos::atLeastOnce, "atLeastOnce"},
    {MqttQos::exactlyOnce, "exactlyOnce"},
    {MqttQos::reserved1, "reserved1"},
    {MqttQos::failure, "failure"},
}});

// The QoS value of a QoS number 0…2; anything else has none.
inline std::optional<MqttQos> mqttQosFromLevel(int level) {
    if (level < 0 || level > 2) return std::nullopt;
    return static_cast<MqttQos>(level);
}

inline int mqttQosLevel(MqttQos qos) { return static_cast<int>(qos); }

// The MQTT 5 retain-handling subscription option; the index is the option's value.
enum class SubscriptionRetainHandling { sendOnSubscribe, sendIfNew, doNotSend };

inline constexpr EnumNames<SubscriptionRetainHandling, 3> kSubscriptionRetainHandlingNames({{
    {SubscriptionRetainHandling::sendOnSubscribe, "sendOnSubscribe"},
    {SubscriptionRetainHandling::sendIfNew, "sendIfNew"},
    {SubscriptionRetainHandling::doNotSend, "doNotSend"},
}});

#pragma once

#include "app/common/utils/json_qt.h"
#include "app/mqtt/mqtt_message_properties.h"

#include <optional>

// The JSON form in which recordings keep a message's MQTT 5 properties.
// Subscription identifiers belong to one subscription and are never kept.
class RecordedProperties {
public:
    // {"contentType", "responseTopic", "correlationData" (Base64),
    //  "messageExpiryInterval", "payloadFormatUtf8", "userProperties"
    //  ([[name, value], …])}: each key only when it has a value.
    static ordered_json toJson(const MqttMessageProperties& properties);
    // Absent keys read as none (false, empty). Throws TypeError for a value
    // of the wrong kind.
    static MqttMessageProperties fromJson(const ordered_json& json);
    // Whether anything worth keeping is there. An empty text counts, unlike
    // MqttMessageProperties::isEmpty; subscription identifiers alone do not.
    static bool hasContent(const std::optional<MqttMessageProperties>& properties);
};

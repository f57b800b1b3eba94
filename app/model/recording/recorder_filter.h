#pragma once

#include "app/common/utils/json_qt.h"
#include "app/messages/topic_color.h"
#include "app/mqtt/mqtt_types.h"

#include <QString>
#include <optional>

// One topic filter of a recording: an include (its topics are recorded) or an
// exclude (its topics are left out), with the QoS of the subscription made for
// an include and the colour the screens give its topics.
class RecorderFilter {
public:
    QString filter;
    bool exclude = false;
    MqttQos qos = MqttQos::exactlyOnce;
    std::optional<TopicColor> color;  // none for excludes and filters not yet coloured

    // The same four values (colours are never changed in place).
    RecorderFilter copy() const { return *this; }

    // {"filter", "exclude", "qos" (by name), "color" (object or null)}
    ordered_json toJson() const;
    // Missing or null keys read as their defaults, except "filter". Throws
    // TypeError when "filter" is missing or no text, or a value has the wrong
    // kind; ArgumentError for a QoS name other than QoS 0, 1 or 2.
    static RecorderFilter fromJson(const ordered_json& json);

    bool operator==(const RecorderFilter&) const = default;
};

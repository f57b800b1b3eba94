#pragma once

#include "app/common/utils/json_qt.h"
#include "app/messages/message_condition.h"

#include <optional>

// The flight recorder's settings: how much recent traffic it keeps, what
// asks for a save, how long after that it saves and how often at most.
class FlightRecorderOptions {
public:
    static constexpr qint64 kDefaultMaxMemoryBytes = 209'715'200;  // 200 MiB

    qint64 windowSeconds = 600;
    qint64 maxMemoryBytes = kDefaultMaxMemoryBytes;
    std::optional<MessageCondition> saveWhen;
    qint64 postRollSeconds = 30;
    std::optional<qint64> maxSaves;  // none: no limit; 0 is a limit of 0

    // {"windowSeconds", "maxMemoryBytes", "saveWhen", "postRollSeconds",
    //  "maxSaves"}, every key written, null where a field is none.
    ordered_json toJson() const;
    // Absent or null keys read as the defaults. Throws TypeError for a value
    // of the wrong kind, ArgumentError for an unknown operator name.
    static FlightRecorderOptions fromJson(const ordered_json& json);

    bool operator==(const FlightRecorderOptions&) const = default;
};

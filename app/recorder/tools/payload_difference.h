#pragma once

#include "app/common/utils/json_qt.h"

#include <QString>
#include <optional>

// The first payload difference of a topic: the position within the topic,
// both messages' offsets (-1 where a side has no message there), both
// payloads as text, and the JSON path of the first differing value (none
// when the payloads differ as a whole).
struct PayloadDifference {
    qint64 index = 0;
    qint64 offsetAMicros = -1;
    qint64 offsetBMicros = -1;
    std::optional<QString> payloadA;
    std::optional<QString> payloadB;
    std::optional<QString> path;

    // {"index", "offsetAMicros", "offsetBMicros", "payloadA", "payloadB", "path"}
    ordered_json toJson() const;

    bool operator==(const PayloadDifference&) const = default;
};

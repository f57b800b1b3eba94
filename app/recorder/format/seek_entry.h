#pragma once

#include "app/common/utils/json_qt.h"

// A point of the seek index: the offset of a message, the file position of
// its record and its index among the recording's messages.
struct SeekEntry {
    qint64 offsetMicros = 0;
    qint64 position = 0;
    qint64 index = 0;

    // {"offsetMicros", "position", "index"}
    ordered_json toJson() const;
    static SeekEntry fromJson(const ordered_json& json);

    bool operator==(const SeekEntry&) const = default;
};

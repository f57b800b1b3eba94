#pragma once

#include "app/common/utils/json_qt.h"

#include <QString>
#include <chrono>

// A labelled point in time of a recording.
struct Bookmark {
    qint64 offsetMicros = 0;
    QString label;

    std::chrono::microseconds offset() const { return std::chrono::microseconds(offsetMicros); }

    // {"offsetMicros", "label"}
    ordered_json toJson() const;
    static Bookmark fromJson(const ordered_json& json);

    bool operator==(const Bookmark&) const = default;
};

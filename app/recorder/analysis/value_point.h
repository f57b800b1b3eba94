#pragma once

#include <QtGlobal>

// One value of a series at its offset in the recording.
struct ValuePoint {
    qint64 offsetMicros = 0;
    double value = 0;

    bool operator==(const ValuePoint&) const = default;
};

#pragma once

#include <QtGlobal>

// Integer division rounded towards negative infinity, where C++ rounds
// towards zero: the microsecond before the epoch lies in second -1, not 0.
constexpr qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

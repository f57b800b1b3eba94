#pragma once

#include "app/common/utils/date_time.h"

#include <QString>

// The five header keys every VDA 5050 message carries at its top level.
struct VdaHeader {
    qint64 headerId = 0;
    DateTime timestamp;  // 1970-01-01T00:00:00Z
    QString version;     // empty: the writer puts its own version text
    QString manufacturer;
    QString serialNumber;

    bool operator==(const VdaHeader&) const = default;
};

#pragma once

#include "app/recorder/analysis/value_point.h"

#include <QList>
#include <optional>

// The values of one topic over a time range, reduced to the lowest and the
// highest point of each of 1000 equal buckets, with the range's figures.
struct ValueSeries {
    // In time order, at most two per bucket.
    QList<ValuePoint> points;
    std::optional<double> min;
    std::optional<double> max;
    double sum = 0;
    qint64 count = 0;
    // Messages of the topic in the range without a finite value.
    qint64 invalid = 0;

    std::optional<double> mean() const {
        if (count <= 0) return std::nullopt;
        return sum / double(count);
    }

    bool operator==(const ValueSeries&) const = default;
};

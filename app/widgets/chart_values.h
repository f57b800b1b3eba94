#pragma once

#include "app/common/utils/date_time.h"

#include <cstddef>
#include <utility>
#include <vector>

// One point of a topic chart: when the value arrived and the number.
using ChartPoint = std::pair<DateTime, double>;

// The points of a topic chart that the user selected, in the order of the
// selection. Refilled whenever the selection changes to a non-empty one.
class ChartValues {
public:
    const std::vector<ChartPoint>& values() const { return _values; }
    bool isEmpty() const { return _values.empty(); }
    std::size_t size() const { return _values.size(); }

    void clear() { _values.clear(); }
    void add(const ChartPoint& point) { _values.push_back(point); }

private:
    std::vector<ChartPoint> _values;
};

#pragma once

#include <QtGlobal>

// The 32 buckets of message intervals: logarithmic over milliseconds, from
// below 1.72 ms (bucket 0) to ten hours and beyond (bucket 31).
class IntervalHistogram {
public:
    static constexpr int kBuckets = 32;
    // 36,000,000^(1/32): bucket i spans r^i ms up to r^(i+1) ms.
    static double ratio();

    static int bucketOf(qint64 intervalMicros);
    static double lowerBoundMs(int bucket);
    static double upperBoundMs(int bucket);
};

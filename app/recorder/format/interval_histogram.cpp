/*
 * Sorts intervals into logarithmic buckets by dividing logarithms, and gets a bucket's bounds back
 * by raising the same ratio to a power.
 */
#include "app/recorder/format/interval_histogram.h"

#include <algorithm>
#include <cmath>

double IntervalHistogram::ratio() {
    static const double r = std::pow(36'000'000.0, 1.0 / kBuckets);
    return r;
}

int IntervalHistogram::bucketOf(qint64 intervalMicros) {
    const double ms = double(intervalMicros) / 1000.0;
    // Below 1 ms the logarithm would be negative, and minus infinity for zero.
    if (!(ms >= 1.0)) return 0;
    static const double logRatio = std::log(ratio());
    const double bucket = std::floor(std::log(ms) / logRatio);
    // An interval of 10 ms gives about 4.23 and lands in bucket 4; very long ones are capped at
    // 31.
    return int(std::min(bucket, double(kBuckets - 1)));
}

double IntervalHistogram::lowerBoundMs(int bucket) { return bucket <= 0 ? 0.0 : std::pow(ratio(), bucket); }

double IntervalHistogram::upperBoundMs(int bucket) { return std::pow(ratio(), bucket + 1); }

/*
 * Takes in message arrivals one at a time and answers questions about rates, intervals and age
 * from running values alone. add() files an arrival under its second in a ring of ten buckets and,
 * unless it is retained, feeds the gap since the previous one into the running mean and variance.
 * The rate queries pick out the buckets still inside the window that ends at `now`, so stale
 * buckets need no clearing. The formatting functions use none of this state.
 */
#include "app/messages/topic_stats.h"

#include "app/common/utils/floor_division.h"

#include <algorithm>
#include <cmath>

namespace {

// Fixed-point text with `digits` decimals, rounded from the exact binary
// value, an exact tie upwards (0.25 → "0.3", 2.5 → "3").
QString fixed(double value, int digits) { return QString::number(value, 'f', digits); }

qint64 roundHalfAwayFromZero(double value) { return qint64(std::round(value)); }

}  // namespace

qint64 TopicStats::secondOf(const DateTime& time) { return floorDiv(time.microsecondsSinceEpoch(), 1'000'000); }

void TopicStats::add(const DateTime& time, qint64 addedBytes, bool retained) {
    const qint64 micros = time.microsecondsSinceEpoch();
    ++count;
    bytes += addedBytes;
    if (_firstArrival == kNone) _firstArrival = micros;
    if (_lastArrival == kNone || micros > _lastArrival) _lastArrival = micros;

    const qint64 second = floorDiv(micros, 1'000'000);
    // Built on floorDiv rather than % so that the index stays within 0 to 9 before the epoch too:
    // second -3 gives -3 + 10 = 7.
    const std::size_t i = std::size_t(second - floorDiv(second, 10) * 10);
    Bucket& bucket = buckets[i];
    if (bucket.second == second) {
        bucket.count += 1;
        bucket.bytes += addedBytes;
    } else if (bucket.second < second) {
        // Seconds ten apart share a bucket, so the newer one starts it afresh: 117 replaces 107 in
        // bucket 7.
        bucket = Bucket{second, addedBytes, 1};
    }
    // An arrival more than ten seconds older than its bucket leaves the buckets alone.

    if (retained) return;
    // Retained messages have returned by now without touching _previousArrival, so an interval
    // spans them.
    if (_previousArrival != kNone) {
        const double v = double(micros - _previousArrival);
        if (v >= 0) {
            ++intervalCount;
            const double oldMean = intervalMean;
            intervalMean = oldMean + (v - oldMean) / double(intervalCount);
            // One factor takes the mean before the update, the other the mean after it. Intervals
            // of 10 and 20 give means 10 and 15, and the sum becomes (20 - 10) * (20 - 15) = 50.
            intervalM2 += (v - oldMean) * (v - intervalMean);
        }
    }
    _previousArrival = micros;
}

double TopicStats::perSecond(const DateTime& now, bool ofBytes) const {
    if (_firstArrival == kNone) return 0;
    const qint64 n = secondOf(now);
    qint64 sum = 0;
    for (const Bucket& bucket : buckets) {
        if (bucket.second > n - 10 && bucket.second <= n) sum += ofBytes ? bucket.bytes : bucket.count;
    }
    // A young topic is averaged over its own lifetime: first arrival in second 100 and now in 103
    // divides by 4. The lower bound keeps the divisor positive when `now` lies before the first
    // arrival.
    const qint64 divisor = std::clamp<qint64>(n - floorDiv(_firstArrival, 1'000'000) + 1, 1, 10);
    return double(sum) / double(divisor);
}

double TopicStats::messagesPerSecond(const DateTime& now) const { return perSecond(now, false); }
double TopicStats::bytesPerSecond(const DateTime& now) const { return perSecond(now, true); }

std::optional<TopicStats::Duration> TopicStats::meanInterval() const {
    if (intervalCount < 1) return std::nullopt;
    return Duration(roundHalfAwayFromZero(intervalMean));
}

std::optional<TopicStats::Duration> TopicStats::jitter() const {
    // A single interval would make the divisor below 0. Intervals of 10 and 20 give sqrt(50 / 1),
    // rounded to 7 µs.
    if (intervalCount < 2) return std::nullopt;
    return Duration(roundHalfAwayFromZero(std::sqrt(intervalM2 / double(intervalCount - 1))));
}

std::optional<TopicStats::Duration> TopicStats::sinceLast(const DateTime& now) const {
    if (_lastArrival == kNone) return std::nullopt;
    return Duration(std::max<qint64>(0, now.microsecondsSinceEpoch() - _lastArrival));
}

QString TopicStats::formatRate(double value) {
    if (value == 0) return QStringLiteral("0");
    if (value < 10) return fixed(value, 1);
    if (value < 1000) return fixed(value, 0);
    return fixed(value / 1000, 1) + u'k';
}

QString TopicStats::formatBytesPerSecond(double value) {
    if (value < 1000) return fixed(value, 0) + QStringLiteral(" B/s");
    if (value >= 1'000'000) return fixed(value / 1'000'000, 1) + QStringLiteral(" MB/s");
    return fixed(value / 1000, 1) + QStringLiteral(" kB/s");
}

QString TopicStats::formatDuration(Duration duration) {
    const qint64 d = duration.count();
    if (d < 1000) return QString::number(d) + QStringLiteral(" µs");
    if (d < 1'000'000) return fixed(double(d) / 1000, 0) + QStringLiteral(" ms");
    const double s = double(d) / 1'000'000;
    // The larger units are tested first, so each test needs only a lower bound: 90 s skips the
    // hours and gives "1.5 min".
    if (s >= 3600) return fixed(s / 3600, 1) + QStringLiteral(" h");
    if (s >= 60) return fixed(s / 60, 1) + QStringLiteral(" min");
    if (s >= 10) return fixed(s, 1) + QStringLiteral(" s");
    return fixed(s, 2) + QStringLiteral(" s");
}

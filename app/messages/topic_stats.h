#pragma once

#include "app/common/utils/date_time.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <chrono>
#include <limits>
#include <optional>

// Per-topic arrival statistics in constant space: ten one-second buckets for
// the rates over the last ten seconds, totals, and the running mean and
// variance of the intervals between arrivals (Welford). No per-message
// history is kept.
class TopicStats {
public:
    using Duration = std::chrono::microseconds;

    // One second of arrivals: the second since the epoch it holds (-1: none
    // yet), the messages and the payload bytes counted in it.
    struct Bucket {
        qint64 second = -1;
        qint64 bytes = 0;
        qint32 count = 0;
    };

    qint64 count = 0;
    qint64 bytes = 0;  // payload bytes; the topic is not counted
    qint64 intervalCount = 0;
    double intervalMean = 0;  // microseconds
    double intervalM2 = 0;    // microseconds squared
    qint64 bucketSeconds(std::size_t i) const { return buckets[i].second; }
    qint32 bucketCounts(std::size_t i) const { return buckets[i].count; }
    qint64 bucketBytes(std::size_t i) const { return buckets[i].bytes; }

    std::optional<DateTime> firstArrival() const { return timeOf(_firstArrival); }
    std::optional<DateTime> lastArrival() const { return timeOf(_lastArrival); }
    // The arrival of the previous message that was not retained.
    std::optional<DateTime> previousArrival() const { return timeOf(_previousArrival); }

    // Counts one arrival. A retained message counts in the totals, arrivals
    // and rates but not in the intervals.
    void add(const DateTime& time, qint64 bytes, bool retained = false);

    // Rates over the last ten seconds up to `now`, the current second
    // included; 0 before the first arrival.
    double messagesPerSecond(const DateTime& now) const;
    double bytesPerSecond(const DateTime& now) const;

    // Rounded mean interval; none before the first interval.
    std::optional<Duration> meanInterval() const;
    // Rounded sample standard deviation of the intervals; none before the
    // second interval.
    std::optional<Duration> jitter() const;
    // now − latest arrival, not below zero; none without an arrival.
    std::optional<Duration> sinceLast(const DateTime& now) const;

    // "0", "0.5", "12", "1.2k".
    static QString formatRate(double value);
    // "999 B/s", "1.5 kB/s", "2.0 MB/s".
    static QString formatBytesPerSecond(double value);
    // "999 µs", "1 ms", "9.50 s", "12.5 s", "1.5 min", "2.0 h".
    static QString formatDuration(Duration duration);

    // The second (since the epoch, rounded down) of a time.
    static qint64 secondOf(const DateTime& time);

private:
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    static std::optional<DateTime> timeOf(qint64 micros) {
        if (micros == kNone) return std::nullopt;
        return DateTime::fromMicrosecondsSinceEpoch(micros, false);
    }
    double perSecond(const DateTime& now, bool ofBytes) const;

    qint64 _firstArrival = kNone;
    qint64 _lastArrival = kNone;
    qint64 _previousArrival = kNone;

public:
    // Ten buckets, the second s in bucket s mod 10. One arrival touches the
    // values above and one bucket, so each bucket keeps its values together.
    std::array<Bucket, 10> buckets{};
};

#pragma once

#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/json_qt.h"

#include <QList>
#include <chrono>
#include <optional>

// The statistics of one topic of a recording.
class TopicSummary {
public:
    TopicSummary();

    qint64 count = 0;
    qint64 firstOffsetMicros = 0;
    qint64 lastOffsetMicros = 0;
    qint64 retainedCount = 0;
    qint64 snapshotCount = 0;
    qint64 truncatedCount = 0;
    qint64 payloadMin = 0;
    qint64 payloadMax = 0;
    qint64 payloadTotal = 0;
    InsertionOrderedMap<qint64> kinds;  // payload kind name → messages
    std::optional<qint64> intervalMinMicros;
    std::optional<qint64> intervalMaxMicros;
    qint64 intervalSumMicros = 0;
    QList<qint64> histogram;  // IntervalHistogram buckets
    std::optional<double> numericMin;
    std::optional<double> numericMax;
    double numericSum = 0;
    qint64 numericCount = 0;
    qint64 consecutiveDuplicates = 0;
    qint64 peakRatePerSecond = 0;

    // The estimated median interval between the topic's messages, from the
    // histogram clamped to the observed minimum and maximum; none below two
    // messages.
    std::optional<std::chrono::microseconds> medianInterval() const;

    ordered_json toJson() const;
    // Throws TypeError for a missing required key or a value of the wrong
    // kind. A null number reads as its default.
    static TopicSummary fromJson(const ordered_json& json);

    bool operator==(const TopicSummary&) const = default;
};

// The statistics of a whole recording, kept in its footer.
class RecordingSummary {
public:
    qint64 messages = 0;
    qint64 payloadBytes = 0;  // full payload lengths, before truncation
    qint64 peakRatePerSecond = 0;
    InsertionOrderedMap<qint64> markers;        // marker kind → count
    InsertionOrderedMap<TopicSummary> perTopic;  // in order of first appearance

    // {"messages", "payloadBytes", "peakRatePerSecond", "markers", "perTopic"}
    ordered_json toJson() const;
    // All five keys are required; throws TypeError otherwise.
    static RecordingSummary fromJson(const ordered_json& json);

    bool operator==(const RecordingSummary&) const = default;
};

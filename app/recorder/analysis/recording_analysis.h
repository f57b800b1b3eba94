#pragma once

#include "app/common/utils/insertion_ordered_map.h"
#include "app/recorder/analysis/recording_gap.h"
#include "app/recorder/analysis/topic_analysis.h"
#include "app/recorder/format/recording_marker.h"
#include "app/recorder/format/recording_reader.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

class TopicSummary;

// The result of one pass over a recording: per topic its density, offsets,
// gaps, repeats and numeric paths, and the recording's markers. Not changed
// once the analyzer returned it.
class RecordingAnalysis {
public:
    // At least 1.
    qint64 durationMicros = 1;
    // In the order the topics first appear in the file.
    InsertionOrderedMap<TopicAnalysis> topics;
    QList<RecordingMarker> markers;
    // The messages read, and where the records stopped short of their end
    // when the file is damaged (then fewer than the footer counts).
    qint64 messagesRead = 0;
    std::optional<RecordsDamage> damage;

    // True when every topic keeps its exact offsets (also with no topic).
    bool hasExactOffsets() const;

    // Messages of the topic in each of n equal parts of [start, end): exact
    // with offsets, else from the coarse counts whose centre lies in the
    // range. An empty list for n <= 0; zeros without data or start >= end.
    QList<qint64> density(const QString& topic, qint64 startMicros, qint64 endMicros, int buckets) const;
    // The topic's gaps strictly longer than the threshold, in time order.
    QList<RecordingGap> gapsOf(const QString& topic, std::chrono::microseconds threshold) const;

    // Ten times the topic's median interval when that is over 5 s, else 5 s
    // (also without a summary or a median).
    static std::chrono::microseconds defaultGapThreshold(const TopicSummary* summary);
    // The first index whose number is not below the value (the size when none).
    static std::size_t _lowerBound(const std::vector<double>& values, double value);
};

/*
 * Answers questions about a finished analysis without reading the recording again. Density uses a
 * topic's exact offsets when it has them and the fixed coarse counts otherwise, so the same call
 * can give exact or approximate numbers. The gap query filters the list the analysis already
 * holds, with a threshold the caller picks. The binary searches need the offsets in ascending
 * order.
 */
#include "app/recorder/analysis/recording_analysis.h"

#include "app/recorder/format/recording_summary.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

bool RecordingAnalysis::hasExactOffsets() const {
    return std::all_of(topics.begin(), topics.end(), [](const auto& entry) { return entry.second.offsets.has_value(); });
}

QList<qint64> RecordingAnalysis::density(const QString& topic, qint64 startMicros, qint64 endMicros, int buckets) const {
    if (buckets <= 0) return {};
    QList<qint64> counts(buckets, 0);
    const TopicAnalysis* data = topics.find(topic);
    if (data == nullptr || startMicros >= endMicros) return counts;
    const double start = double(startMicros);
    const double end = double(endMicros);
    const double width = (end - start) / buckets;
    if (data->offsets) {
        const std::vector<double>& offsets = *data->offsets;
        // Each bucket's edge is found by a binary search from the previous
        // edge: the counts of a walk over the offsets, without the walk.
        auto i = offsets.begin() + std::ptrdiff_t(_lowerBound(offsets, start));
        for (int j = 0; j < buckets && i != offsets.end(); ++j) {
            // The last edge is the range's end itself, whatever the rounding.
            const double edge = j + 1 == buckets ? end : start + (j + 1) * width;
            // The search starts at `i`, so no offset is counted twice. An offset equal to an edge
            // goes to the later part: [0, 10) in 4 parts has edges 2.5, 5, 7.5 and 10, and an
            // offset of 5 counts in part 2 (from 0).
            const auto next = std::lower_bound(i, offsets.end(), edge);
            counts[j] = qint64(next - i);
            i = next;
        }
        return counts;
    }
    const double step = double(durationMicros) / TopicAnalysis::kBuckets;
    for (int k = 0; k < TopicAnalysis::kBuckets; ++k) {
        const qint32 count = data->buckets[std::size_t(k)];
        if (count == 0) continue;
        // A coarse count goes whole to the part that holds its centre, so parts narrower than
        // `step` can stay at zero beside a full one.
        const double centre = step * (k + 0.5);
        if (centre < start || centre >= end) continue;
        // Rounding could yield `buckets` itself for a centre just below the end.
        const int j = std::min(buckets - 1, int(std::floor((centre - start) / width)));
        counts[j] += count;
    }
    return counts;
}

QList<RecordingGap> RecordingAnalysis::gapsOf(const QString& topic, std::chrono::microseconds threshold) const {
    QList<RecordingGap> out;
    const TopicAnalysis* data = topics.find(topic);
    if (data == nullptr) return out;
    for (const RecordingGap& gap : data->gaps) {
        if (gap.lengthMicros > threshold.count()) out.append(gap);
    }
    return out;
}

std::chrono::microseconds RecordingAnalysis::defaultGapThreshold(const TopicSummary* summary) {
    if (summary == nullptr) return 5s;
    const auto median = summary->medianInterval();
    if (!median) return 5s;
    // A median of 200 ms gives 2 s, so 5 s holds; a median of 1 s gives 10 s.
    const std::chrono::microseconds tenfold = *median * 10;
    return tenfold > 5s ? tenfold : std::chrono::microseconds(5s);
}

std::size_t RecordingAnalysis::_lowerBound(const std::vector<double>& values, double value) {
    std::size_t low = 0;
    std::size_t high = values.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (values[middle] >= value) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

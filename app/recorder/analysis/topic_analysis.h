#pragma once

#include "app/common/utils/json_path.h"
#include "app/recorder/analysis/recording_gap.h"

#include <QList>
#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// What one pass over a recording learns about one topic. The first five
// fields are the result; the last four serve the pass only.
struct TopicAnalysis {
    static constexpr int kBuckets = 2048;
    static constexpr qsizetype kMaxGaps = 10'000;
    static constexpr std::size_t kMaxNumericPaths = 50;
    static constexpr std::size_t kMaxRecent = 64;

    // Messages in each 1/2048 of the recording's duration.
    std::array<qint32, kBuckets> buckets{};
    // Every message offset in file order; none for very large recordings.
    std::optional<std::vector<double>> offsets;
    // Silences of at least `minGap`, in file order, at most 10,000.
    QList<RecordingGap> gaps;
    qint64 minGap = 1'000'000;
    // Messages whose payload repeats one of the topic's at most 100 ms earlier.
    qint64 within100ms = 0;
    // Paths of numeric values in sampled JSON payloads, in order first seen.
    std::vector<JsonPath> numericPaths;

    qint64 count = 0;
    qint64 lastOffset = -1;
    qint64 jsonSamples = 0;
    // (offset, fingerprint) of the topic's messages of the last 100 ms.
    std::deque<std::pair<qint64, std::size_t>> recent;
};

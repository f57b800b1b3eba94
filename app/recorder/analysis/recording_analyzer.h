#pragma once

#include "app/recorder/analysis/recording_analysis.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

struct RecordedMessage;
class RecordingReader;
class RecordingSummary;

// One pass over a recording, front to back, condensed into a
// RecordingAnalysis. Yields to the event loop every 2,000 entries, reports
// progress and asks the cancel test there.
class RecordingAnalyzer {
public:
    // Exact offsets are kept for recordings of at most this many messages.
    static constexpr qint64 kExactOffsetLimit = 4'000'000;
    static constexpr qint64 kRepeatWindowMicros = 100'000;
    static constexpr qint64 kMinGapFloorMicros = 1'000'000;
    static constexpr qint64 kFirstJsonSamples = 20;
    static constexpr qint64 kJsonSampleEvery = 1'000;
    static constexpr qsizetype kMaxJsonSampleBytes = 65'536;

    using CancelTest = std::function<bool()>;
    using ProgressReport = std::function<void(double)>;

    // The analysis of the open recording, or none when cancelled. The caller
    // owns the reader. Throws StateError for a reader without a footer, and
    // passes on the reader's errors.
    static QCoro::Task<std::optional<RecordingAnalysis>> analyze(const RecordingReader& reader, CancelTest isCancelled = {},
                                                                  ProgressReport onProgress = {},
                                                                  qint64 exactOffsetLimit = kExactOffsetLimit);

    static TopicAnalysis _newTopic(const RecordingSummary& summary, const QString& topic, bool keepOffsets);
    static void _add(RecordingAnalysis& analysis, TopicAnalysis& topic, const RecordedMessage& message);
    static void _checkRepeat(TopicAnalysis& topic, const RecordedMessage& message);
    static void _sampleJson(TopicAnalysis& topic, const RecordedMessage& message);
    static void _markConnectionLoss(RecordingAnalysis& analysis);
};

/*
 * Builds input for analysis tests at two levels: whole recordings that pass through the real
 * writer and reader, and a bare topic summary filled in by hand. Messages and markers share one
 * item type, so a test can join runs of them into a single list. Recording writes that list in the
 * given order, finishes it and reopens the same memory for reading.
 */
#pragma once

// Small recordings for the analysis tests, written with the recording writer
// into memory and opened.

#include "app/recorder/format/interval_histogram.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "recording_test_files.h"
#include "run_task.h"

#include <memory>
#include <variant>
#include <vector>

namespace analysis_test {

using Item = std::variant<RecordedMessage, RecordingMarker>;

inline RecordedMessage msg(qint64 offset, const QString& topic, const QByteArray& payload = QByteArrayLiteral("x")) {
    return recording_test::message(offset, topic, payload);
}

// Claims an original length 100 bytes above what is kept: a 5-byte payload reports 105.
inline RecordedMessage truncatedMsg(qint64 offset, const QString& topic, const QByteArray& payload) {
    RecordedMessage m = msg(offset, topic, payload);
    m.truncated = true;
    m.payloadLength = payload.size() + 100;
    return m;
}

inline RecordingMarker marker(qint64 offset, const QString& kind) { return RecordingMarker{offset, kind}; }

// Messages of one topic from `from` up to `to` (excluded), `step` apart.
inline std::vector<Item> steady(const QString& topic, qint64 from, qint64 to, qint64 step) {
    std::vector<Item> out;
    for (qint64 t = from; t < to; t += step) out.emplace_back(msg(t, topic));
    return out;
}

// Appends without sorting, so the left operand must hold the earlier offsets if the result goes
// into a Recording.
inline std::vector<Item> operator+(std::vector<Item> a, const std::vector<Item>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A finished recording in memory, opened. Items must come in offset order.
struct Recording {
    // Shared by the writer's file and the reader's file, which is how the written bytes reach the
    // reader.
    std::shared_ptr<recording_test::MemoryFileState> state = std::make_shared<recording_test::MemoryFileState>();
    std::unique_ptr<RecordingReader> reader;

    // The duration is passed on as given and not derived from the items, so a test that depends on
    // it must set it.
    explicit Recording(const std::vector<Item>& items, qint64 durationMicros = 0) {
        auto writer = test_support::runTask(RecordingWriter::start(
            std::make_unique<recording_test::MemoryRecordingFile>(state), recording_test::sampleHeader()));
        for (const Item& item : items) {
            if (const auto* m = std::get_if<RecordedMessage>(&item)) {
                writer->addMessage(*m);
            } else {
                writer->addMarker(std::get<RecordingMarker>(item));
            }
        }
        test_support::runTask(writer->finish(durationMicros, QStringLiteral("r")));
        // Reset after finishing so that a second file object can work on the same state.
        state->closed = false;
        reader = test_support::runTask(RecordingReader::open(std::make_unique<recording_test::MemoryRecordingFile>(state)));
    }
};

// A topic summary whose median interval is exactly `micros`.
inline TopicSummary summaryWithMedian(qint64 micros, qint64 count = 11) {
    TopicSummary summary;
    summary.count = count;
    summary.histogram = QList<qint64>(IntervalHistogram::kBuckets, 0);
    summary.histogram[IntervalHistogram::bucketOf(micros)] = count - 1;
    summary.intervalMinMicros = micros;
    summary.intervalMaxMicros = micros;
    summary.intervalSumMicros = micros * (count - 1);
    return summary;
}

}  // namespace analysis_test

// Recording analysis of 1,000,000- and 4,000,000-message recordings of 100
// topics beside `cat file > /dev/null` of the same file in the same run, the
// longest time the event loop waited during the analysis, and the density
// query of the timeline over 4,000,000 offsets:
//
//   analysis_bench [folder]
//
// Exits 1 when an analysis does not count every message written. The
// targets (analysis within 3x the raw read, no stall over 50 ms, density
// under 5 ms) are printed beside the figures.

#include "page_cache.h"
#include "app/recorder/analysis/recording_analyzer.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/io_recording_file.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using test_support::runTask;

namespace {

// Measures each recording three ways, with plain cat, the reader's cursor alone and the full
// analysis, first from a warm and then from a cold page cache. For each message count benchFile
// writes a fresh file, times the three passes over it, prints one line per cache state and removes
// the file. benchDensity needs no file and queries offsets built in memory. This flag gathers
// failures from all steps, and main turns it into the exit code. A failed cat or a wrong density
// total sets it as well, while a missed target is only printed.
bool failed = false;

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

RecordingHeader benchHeader() {
    return RecordingHeader(QStringLiteral("bench"), QStringLiteral("localhost:1883"), QStringLiteral("bench"), {},
                           QStringLiteral("00000000-0000-4000-8000-000000000000"), MqttProtocolVersion::v5, DateTime::nowUtc());
}

// 100 topics in turn, a message every 100 µs, small JSON payloads with a
// changing value; every 50th message of a topic repeats its previous payload.
QCoro::Task<> writeRecording(QString path, qint64 count) {
    constexpr int kTopics = 100;
    QCoro::Task<std::unique_ptr<RecordingWriter>> starting =
        RecordingWriter::start(IoRecordingFile::create(path, QFileInfo(path).fileName()), benchHeader());
    std::unique_ptr<RecordingWriter> writer = co_await std::move(starting);
    std::vector<QString> names;
    for (int t = 0; t < kTopics; ++t) names.push_back(QStringLiteral("plant/line%1/sensor/value").arg(t));
    RecordedMessage m;
    m.qos = MqttQos::atLeastOnce;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 round = i / kTopics;
        // Offsets rise by a fixed step, so message 999,999 lies at 99,999,900 µs and a million
        // messages span about 100 seconds.
        m.offsetMicros = i * 100;
        m.topic = names[std::size_t(i % kTopics)];
        // Round 49 writes 48, the value round 48 wrote for the same topic, and round 50 goes on
        // with 50. The repeat therefore comes once per 50 rounds in each topic.
        m.payload = "{\"v\":" + QByteArray::number(round % 50 == 49 ? round - 1 : round) + ",\"unit\":\"C\"}";
        m.payloadLength = m.payload.size();
        writer->addMessage(m);
        // Checked after every message, so a flush happens while the recording is being written
        // whenever the writer asks for one.
        if (writer->needsFlush()) {
            QCoro::Task<> flushing = writer->flush();
            co_await std::move(flushing);
        }
    }
    QCoro::Task<RecordingFooter> finishing = writer->finish(0, QStringLiteral("bench"));
    co_await std::move(finishing);
}

double catSeconds(const QString& path) {
    QElapsedTimer t;
    t.start();
    // The path is handed over as $0 and expanded inside double quotes, so spaces or quotes in the
    // folder name do not reach the shell as syntax. The measured time includes starting sh and
    // cat.
    const int rc = QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat \"$0\" > /dev/null"), path});
    // QProcess::execute gives a negative code when sh cannot start or crashes, so this test covers
    // that as well as a failing cat.
    if (rc != 0) {
        std::fprintf(stderr, "cat failed for %s\n", qPrintable(path));
        failed = true;
    }
    return seconds(t);
}

struct AnalysisRun {
    double seconds = 0;
    double longestStallMs = 0;
    // Sum over the topics. It stays 0 when the analysis yields no result, which benchFile then
    // reports as a wrong count.
    qint64 messages = 0;
    bool exact = false;
};

// Analyses the file while a zero-interval timer notes the longest time the
// loop could not serve it.
AnalysisRun analyse(const QString& path) {
    AnalysisRun run;
    QElapsedTimer sinceTick;
    QTimer ticker;
    // A zero interval fires each time the loop has handled its pending events, so the gap between
    // two ticks is how long the loop was kept busy.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer t;
    // The clock covers open, analysis and close, the same span as in scanSeconds, so the two
    // figures can be compared.
    t.start();
    auto reader = runTask(RecordingReader::open(IoRecordingFile::open(path, QFileInfo(path).fileName())));
    // Must start before the ticker, because the first tick already reads it. Starting after the
    // open keeps that step out of the stall figure.
    sinceTick.start();
    ticker.start();
    std::optional<RecordingAnalysis> analysis = runTask(RecordingAnalyzer::analyze(*reader), 600'000);
    ticker.stop();
    runTask(reader->close());
    run.seconds = seconds(t);
    if (analysis) {
        for (const auto& [topic, data] : analysis->topics) run.messages += data.count;
        run.exact = analysis->hasExactOffsets();
    }
    return run;
}

// The reader's own pass over every entry, without analysis: the floor that
// the analysis stands on.
double scanSeconds(const QString& path) {
    QElapsedTimer t;
    t.start();
    auto reader = runTask(RecordingReader::open(IoRecordingFile::open(path, QFileInfo(path).fileName())));
    // The lambda captures nothing and takes the reader by reference, so the coroutine depends only
    // on the reader, which must stay open and alive until the scan ends.
    const auto scan = [](const RecordingReader& r) -> QCoro::Task<qint64> {
        qint64 entries = 0;
        RecordingCursor cursor = r.cursor();
        while (true) {
            std::optional<RecordingEntry> entry = co_await cursor.next();
            if (!entry) break;
            ++entries;
        }
        co_return entries;
    };
    runTask(scan(*reader), 600'000);
    runTask(reader->close());
    return seconds(t);
}

void benchFile(const QString& folder, qint64 count) {
    // The count is part of the name, and a file left by an earlier run is removed before writing.
    const QString path = QDir(folder).filePath(QStringLiteral("analysis-bench-%1.mqttrec").arg(count));
    QFile::remove(path);
    runTask(writeRecording(path, count), 600'000);
    const double mib = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    for (const bool cold : {false, true}) {
        if (cold) {
            evictFromPageCache(path);
        } else {
            catSeconds(path);  // the warm run reads from the cache
        }
        const double raw = catSeconds(path);
        // The pass just timed has read the whole file back into the cache, so a cold run evicts it
        // again before each following pass.
        if (cold) evictFromPageCache(path);
        const double scan = scanSeconds(path);
        if (cold) evictFromPageCache(path);
        const AnalysisRun run = analyse(path);
        // The lower bound avoids a division by zero. With cat at 0.10 s and analysis at 0.25 s the
        // ratio is 2.5, which meets the target.
        const double ratio = run.seconds / std::max(raw, 1e-9);
        std::printf("%9lld messages, %7.1f MiB, %s cache: cat %.3f s, analysis %.3f s (%.1fx cat; target <= 3x %s), "
                    "longest loop stall %.1f ms (target <= 50 ms %s), exact offsets %s; the reader's cursor alone %.3f s\n",
                    static_cast<long long>(count), mib, cold ? "cold" : "warm", raw, run.seconds, ratio,
                    ratio <= 3 ? "met" : "MISSED", run.longestStallMs, run.longestStallMs <= 50 ? "met" : "MISSED",
                    run.exact ? "yes" : "no", scan);
        if (run.messages != count) {
            std::fprintf(stderr, "analysis counted %lld of %lld messages\n", static_cast<long long>(run.messages),
                         static_cast<long long>(count));
            failed = true;
        }
    }
    QFile::remove(path);
}

void benchDensity() {
    constexpr qint64 kOffsets = 4'000'000;
    RecordingAnalysis analysis;
    // 4,000,000 offsets 25 µs apart give 100,000,000 µs. The last offset, 99,999,975, lies below
    // that end, so the queried range covers all of them.
    analysis.durationMicros = kOffsets * 25;
    TopicAnalysis data;
    data.offsets.emplace();
    data.offsets->reserve(kOffsets);
    for (qint64 i = 0; i < kOffsets; ++i) data.offsets->push_back(double(i * 25));
    analysis.topics.insert(QStringLiteral("t"), std::move(data));
    const QString topic = QStringLiteral("t");
    constexpr int kRepeats = 50;
    qint64 total = 0;
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < kRepeats; ++r) {
        const QList<qint64> counts = analysis.density(topic, 0, analysis.durationMicros, 1000);
        // Adding up the buckets is part of the timed work and gives the total checked below.
        for (qint64 c : counts) total += c;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6 / kRepeats;
    std::printf("density of 4,000,000 offsets into 1,000 buckets: %.3f ms per query (target < 5 ms %s)\n", ms,
                ms < 5 ? "met" : "MISSED");
    // Each query must account for every offset once, so 50 queries have to add up to 200,000,000.
    if (total != kOffsets * kRepeats) {
        std::fprintf(stderr, "density counted %lld of %lld offsets\n", static_cast<long long>(total / kRepeats),
                     static_cast<long long>(kOffsets));
        failed = true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    benchDensity();
    for (qint64 count : {1'000'000LL, 4'000'000LL}) benchFile(folder, count);
    return failed ? 1 : 0;
}

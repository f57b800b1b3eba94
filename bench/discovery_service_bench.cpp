// A discovery of a recording at its default settings: 1,000,000 messages
// over 10,000 topics with 100-byte JSON payloads, written to a temporary
// folder (or the one given) first. Prints the discovery's wall time (target
// under 5 s), the resident peak and the event loop's longest wait between
// the ticks of a 10 ms timer while it ran (target 50 ms). It first times
// opening the recording with its footer decoded, as a listing does; the
// discovery itself opens it for its entries alone.
//
// Ends with 1 when the result did not count every message and topic, or a
// target is missed.

#include "app/documentation/discovery_service.h"
#include "app/recorder/format/recording_entry.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "bench_recording.h"
#include "process_usage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kMessages = 1'000'000;
constexpr int kTopics = 10'000;

template <typename T>
T run(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> value;
    auto driver = [](QCoro::Task<T> t, std::optional<T>* out, QEventLoop* l) -> QCoro::Task<> {
        *out = co_await std::move(t);
        l->quit();
    };
    driver(std::move(task), &value, &loop);
    if (!value) loop.exec();
    return std::move(*value);
}

void runVoid(QCoro::Task<> task) {
    QEventLoop loop;
    bool done = false;
    auto driver = [](QCoro::Task<> t, bool* d, QEventLoop* l) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
        l->quit();
    };
    driver(std::move(task), &done, &loop);
    if (!done) loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(folder));
    const DateTime t0 = DateTime::local(2024, 6, 1, 12);

    std::optional<RecordingInfo> info =
        run(writeDiscoveryRecording(library, QStringLiteral("discovery-bench"), t0, kMessages, kTopics));
    bool listed = false;
    for (const RecordingInfo& i : run(library.list())) listed = listed || i.file == info->file;
    if (!listed) {
        std::printf("the recording was not listed\n");
        return 1;
    }

    // What the run's first step costs on its own: opening the recording and
    // reading its first entry.
    {
        QElapsedTimer first;
        first.start();
        auto reader = run(library.open(*info));
        const qint64 openMs = first.elapsed();
        auto firstEntry = [](RecordingReader* r) -> QCoro::Task<bool> {
            RecordingEntries entries = r->entries();
            auto it = co_await entries.begin();
            co_return it != entries.end();
        };
        const bool any = run(firstEntry(reader.get()));
        std::printf("opening the recording %lld ms, its first entry %lld ms more%s\n", (long long)openMs,
                    (long long)(first.elapsed() - openMs), any ? "" : "  (none)");
        runVoid(reader->close());
    }

    DiscoveryService::Options options;
    options.withProjects = false;
    DiscoveryService service(options);
    TopicDocumentation doc;
    DiscoverySettings settings;
    settings.filters.push_back(RecorderFilter{QStringLiteral("#"), false, MqttQos::exactlyOnce, std::nullopt});

    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    double gapEndedAt = 0;  // the reading's progress when the longest gap ended
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        if (gap > longestGapMs) {
            longestGapMs = gap;
            gapEndedAt = service.progress().value_or(-1);
        }
    });
    QEventLoop loop;
    QObject::connect(&service, &DiscoveryService::stateChangedEvent, [&] {
        if (service.state() == DiscoveryState::idle) loop.quit();
    });
    const long long rssBefore = processStatusKb("VmRSS");
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    ticker.start(10);
    runVoid(service.start(settings, info, DiscoverySource::recording, std::nullopt, &doc, &library));
    if (service.state() != DiscoveryState::idle) loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    ticker.stop();
    const long long peak = processStatusKb("VmHWM");

    const DiscoveryResult* result = service.lastResult();
    const bool ok = result && result->messages == kMessages && result->topics == kTopics && result->errors.isEmpty();
    std::printf("discovery of a recording of %d messages over %d topics (100-byte JSON): %.2f s wall (target < 5 s)%s, "
                "%.0f messages/s\n",
                kMessages, kTopics, seconds, seconds < 5 ? "" : "  MISSED", kMessages / seconds);
    std::printf("  resident %.1f MiB before, peak %.1f MiB; longest event-loop gap %lld ms (target 50 ms)%s, "
                "ended at progress %.3f (-1: after the run)\n",
                double(rssBefore) / 1024, double(peak) / 1024, (long long)longestGapMs, longestGapMs <= 50 ? "" : "  MISSED",
                gapEndedAt);
    std::printf("  result: %lld messages, %lld topics, %zu proposals%s\n", result ? (long long)result->messages : -1LL,
                result ? (long long)result->topics : -1LL, result ? result->newItems.size() : 0, ok ? "" : "  WRONG COUNT");
    return ok && seconds < 5 && longestGapMs <= 50 ? 0 : 1;
}

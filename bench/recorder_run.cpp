// The recorder service under load, for bench/recorder_intake.py: records
// <filter> from a broker into a recording in a temporary folder (or keeps it
// in a flight recorder's memory) until <count> messages were received, then
// stops and prints its figures, one per line:
//   received <n> messages / stored <n> / stall_ms <longest event-loop stall>
//   rss_base_kb <before start> / rss_peak_kb <high-water mark> / file_bytes <n>
//   recorder_run <host> <port> <client id> <filter> <count> <live|flight> [flight memory bytes] [timeout s]
// Prints "ready" once the recording runs.
#include "app/mqtt/mqtt_settings.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "loop_stall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// `key` must include the colon, as the rest of the line is taken as the value: for "VmRSS:" a line
// "VmRSS:   5120 kB" leaves "5120 kB" after trimming, and the part before the space gives 5120.
// The result is -1 when the file does not open or no line starts with the key.
qint64 statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: recorder_run <host> <port> <client id> <filter> <count> <live|flight> [flight memory bytes] [timeout s]\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = std::atoi(argv[2]);
    const QString clientId = QString::fromLocal8Bit(argv[3]);
    const QString filter = QString::fromLocal8Bit(argv[4]);
    const qint64 count = std::atoll(argv[5]);
    // Any word other than "flight" records live.
    const bool flight = QByteArray(argv[6]) == "flight";
    // The optional arguments go by position, so setting a timeout means passing a memory size too,
    // even for a live run, which ignores it.
    const qint64 flightMemory = argc > 7 ? std::atoll(argv[7]) : FlightRecorderOptions::kDefaultMaxMemoryBytes;
    const int timeoutSeconds = argc > 8 ? std::atoi(argv[8]) : 120;

    // Declared before the library and the service so that the folder is removed only after both
    // are destroyed.
    QTemporaryDir dir;
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(dir.path()));
    RecorderService::Options options;
    options.withProjects = false;
    options.reconnect = false;
    RecorderService service(library, []() -> QCoro::Task<QString> { co_return QStringLiteral("bench"); }, options);

    RecorderConfig config;
    config.name = QStringLiteral("bench");
    RecorderFilter f;
    f.filter = filter;
    // At QoS 0 a lost message is not sent again, so the count may never be reached; the timeout
    // then ends the run.
    f.qos = MqttQos::atMostOnce;
    config.filters.append(f);
    if (flight) {
        config.mode = RecorderMode::flightRecorder;
        FlightRecorderOptions o;
        o.maxMemoryBytes = flightMemory;
        config.flight = o;
    }
    MqttSettings settings(host, clientId, port);
    settings.protocolVersion = MqttProtocolVersion::v311;

    // Taken with the library and service already built, so the base includes them but not the
    // recording.
    const qint64 rssBase = statusKb("VmRSS:");
    LoopStallWatch stalls;

    int exitCode = 0;
    qint64 stored = 0;
    qint64 fileBytes = 0;
    bool stopping = false;
    QTimer check;
    // `stopping` is set before the first co_await because `check` keeps ticking while the stop is
    // awaited, and a later tick would otherwise finish the run again.
    auto finish = [&](bool timedOut) -> QCoro::Task<> {
        stopping = true;
        // Fallback for a stop that returns no recording; otherwise the footer's count replaces it.
        stored = service.storedMessages();
        const std::optional<RecordingInfo> info = co_await service.stop();
        if (info) fileBytes = info->size;
        if (info) stored = info->footer.summary.messages;
        std::printf("received %lld messages\nstored %lld\nstall_ms %lld\nrss_base_kb %lld\nrss_peak_kb %lld\nfile_bytes %lld\n",
                    static_cast<long long>(service.received()), static_cast<long long>(stored),
                    static_cast<long long>(stalls.longestMs()), static_cast<long long>(rssBase),
                    static_cast<long long>(statusKb("VmHWM:")), static_cast<long long>(fileBytes));
        std::fflush(stdout);
        exitCode = timedOut ? 1 : 0;
        app.exit(exitCode);
    };
    // Looked at every 50 ms, so the received figure can exceed <count>.
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!stopping && service.received() >= count) finish(false);
    });
    // This time runs from before the start, so connecting counts towards it.
    QTimer::singleShot(timeoutSeconds * 1000, [&] {
        if (!stopping) finish(true);
    });

    // Kept in a named variable because the coroutine uses the lambda's captures after it suspends.
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await service.start(config, std::nullopt, settings);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "start failed: %s\n", e.what());
            app.exit(1);
            co_return;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        // Started only now, so stalls while connecting stay out of the figure.
        stalls.start();
        check.start(50);
    };
    run();
    // Returns the code given to app.exit: 0 when the count was reached, 1 on a timeout or failed
    // start.
    const int rc = app.exec();
    return rc;
}

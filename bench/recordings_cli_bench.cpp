// The recordings commands as a user runs them, process start included:
// `ombrix --cli recordings list` over a library of 1,000 recordings (target
// < 1 s) and `ombrix --cli recordings show --gaps --duplicates` of a
// recording of 1,000,000 messages (target < 3 s).
//
//   recordings_cli_bench [path/to/ombrix] [folder]
//
// The recordings go to a new folder below `folder` (default: the system's
// temporary folder), which is named as the recordings folder in a local
// store of its own (XDG_CONFIG_HOME), and everything is deleted at the end.
// Prints both figures; exits 1 when a target is missed or a run fails.

#include "app/project/local_store.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>

using test_support::runTask;

namespace {

constexpr int kRecordings = 1000;
constexpr qint64 kBigMessages = 1'000'000;
constexpr int kRuns = 5;

RecordingHeader header(const QString& project) {
    return RecordingHeader(QStringLiteral("bench"), QStringLiteral("localhost:1883"), QStringLiteral("bench"), {},
                           QUuid::createUuid().toString(QUuid::WithoutBraces), MqttProtocolVersion::v5,
                           DateTime::utc(2024, 6, 1, 12, 0, 0), RecordingOrigin::live, project);
}

// `count` messages over a few topics, 1 ms apart, with a repeated payload
// now and then and one silence of 30 s.
QCoro::Task<> write(RecordingLibrary& library, QString name, qint64 count) {
    std::unique_ptr<RecordingFile> file = co_await library.create(name, DateTime::utc(2024, 6, 1, 12, 0, 0));
    const QString fileName = file->name();
    std::unique_ptr<RecordingWriter> writer = co_await RecordingWriter::start(std::move(file), header(QStringLiteral("Bench")));
    qint64 offset = 0;
    for (qint64 i = 0; i < count; ++i) {
        offset += i == count / 2 ? 30'000'000 : 1000;
        RecordedMessage m;
        m.offsetMicros = offset;
        m.topic = QStringLiteral("plant/line%1/temp").arg(i % 8);
        m.payload = i % 100 < 16 ? QByteArray("{\"t\":20.5}") : QByteArray("{\"t\":") + QByteArray::number(i) + "}";
        m.payloadLength = m.payload.size();
        writer->addMessage(m);
        if (writer->needsFlush()) co_await writer->flush();
    }
    co_await writer->finish(offset, name, {}, QString(), QStringLiteral("Bench"));
    library.finishedWriting(fileName);
}

struct Timing {
    double mean = 0;
    double worst = 0;
    bool ok = true;
    QByteArray out;
};

Timing measure(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    Timing t;
    for (int run = 0; run <= kRuns; ++run) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        p.start(program, args);
        p.waitForFinished(60'000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::printf("  FAILED: %s exited with %d: %s\n", qPrintable(args.join(' ')), p.exitCode(),
                        p.readAllStandardError().constData());
            t.ok = false;
            return t;
        }
        t.out = p.readAllStandardOutput();
        if (run == 0) continue;  // warm-up
        t.mean += ms / kRuns;
        t.worst = std::max(t.worst, ms);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString ombrix = args.size() > 1 ? args.at(1) : QStringLiteral(OMBRIX_BINARY);
    QTemporaryDir root(args.size() > 2 ? args.at(2) + QStringLiteral("/recordings-cli-XXXXXX") : QString());
    if (!root.isValid()) {
        std::printf("FAILED: no temporary folder\n");
        return 1;
    }
    const QString config = root.filePath(QStringLiteral("config"));
    const QString listFolder = root.filePath(QStringLiteral("library"));
    const QString bigFolder = root.filePath(QStringLiteral("big"));
    QDir().mkpath(config);
    QDir().mkpath(listFolder);
    QDir().mkpath(bigFolder);

    // The local store the program will read: the same organisation and
    // application as the runner, under its own configuration folder.
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Ombrix"));
    {
        LocalStore store;
        runTask(store.saveRecordingsFolder(listFolder));
    }

    RecordingLibrary library(std::make_unique<FolderRecordingStore>(listFolder));
    for (int i = 0; i < kRecordings; ++i) runTask(write(library, QStringLiteral("Bench %1").arg(i), 10));
    RecordingLibrary big(std::make_unique<FolderRecordingStore>(bigFolder));
    runTask(write(big, QStringLiteral("Big"), kBigMessages));
    const QStringList bigFiles = QDir(bigFolder).entryList(QDir::Files);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    bool ok = true;

    const Timing list = measure(ombrix, {"--cli", "recordings", "list"}, env);
    const qsizetype lines = list.out.count('\n');
    ok = ok && list.ok && lines == kRecordings && list.worst < 1000.0;
    std::printf("ombrix --cli recordings list, %d recordings (%lld lines), %d runs: mean %.0f ms, max %.0f ms "
                "(target < 1000 ms: %s)\n",
                kRecordings, qlonglong(lines), kRuns, list.mean, list.worst, list.ok && list.worst < 1000.0 ? "met" : "MISSED");

    const QString bigPath = bigFolder + QLatin1Char('/') + bigFiles.value(0);
    const Timing show = measure(ombrix, {"--cli", "recordings", "show", bigPath, "--gaps", "--duplicates"}, env);
    const bool showsGaps = show.out.contains("  gap  ") && show.out.contains("  duplicates  ");
    ok = ok && show.ok && showsGaps && show.worst < 3000.0;
    std::printf("ombrix --cli recordings show --gaps --duplicates, %lld messages, %d runs: mean %.0f ms, max %.0f ms "
                "(target < 3000 ms: %s)\n",
                qlonglong(kBigMessages), kRuns, show.mean, show.worst, show.ok && showsGaps && show.worst < 3000.0 ? "met" : "MISSED");
    if (show.ok && !showsGaps) {
        std::printf("  FAILED: no gap or duplicates line in the output:\n%s\n", show.out.constData());
    }
    return ok ? 0 : 1;
}

// Merging two 1,000,000-message recordings and comparing two equal ones with
// payloads, each beside `cat` of the same files to /dev/null in the same run:
//
//   editor_bench [folder] [--messages N]
//
// The recordings go to a temporary folder inside the given one (default:
// the system's temporary folder) and are deleted at the end. Exits 1 when
// the merge runs below 500,000 messages/s or loses messages, or when the
// comparison takes 5 s or more or does not find the recordings equal.

#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/tools/recording_comparer.h"
#include "app/recorder/tools/recording_editor.h"
#include "bench_recording.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using test_support::runTask;

namespace {

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

double catSeconds(const QStringList& paths) {
    QElapsedTimer t;
    t.start();
    QProcess cat;
    cat.setStandardOutputFile(QStringLiteral("/dev/null"));
    cat.start(QStringLiteral("cat"), paths);
    cat.waitForFinished(-1);
    return seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString base = QDir::tempPath();
    qint64 count = 1'000'000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--messages") && i + 1 < args.size()) {
            count = args[++i].toLongLong();
        } else {
            base = args[i];
        }
    }
    QTemporaryDir dir(base + QStringLiteral("/editor_bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(dir.path()));
    const DateTime start = DateTime::utc(2024, 6, 1, 12, 0, 0);
    const RecordingInfo a = runTask(writeBenchRecording(library, QStringLiteral("a"), start, count), 600'000);
    const RecordingInfo b = runTask(writeBenchRecording(library, QStringLiteral("b"), start.addMicroseconds(1'000'000), count), 600'000);
    const QStringList paths{dir.filePath(a.file), dir.filePath(b.file)};
    const double mib = double(a.size + b.size) / 1048576.0;
    bool failed = false;

    // Merge.
    const double catMerge = catSeconds(paths);
    RecordingEditor editor(library);
    QElapsedTimer t;
    t.start();
    const RecordingInfo merged = runTask(editor.merge({a, b}, QStringLiteral("merged")), 600'000);
    const double mergeSeconds = seconds(t);
    const double rate = double(2 * count) / mergeSeconds;
    const qint64 mergedCount = merged.footer.summary.messages;
    std::printf("merge of 2 x %lld messages (%.1f MiB): %.3f s, %.0f msg/s, %.1f MiB/s read; cat of both files: %.3f s (%.1f MiB/s)\n",
                static_cast<long long>(count), mib, mergeSeconds, rate, mib / mergeSeconds, catMerge, mib / catMerge);
    if (mergedCount != 2 * count) {
        std::printf("FAIL: the merge holds %lld messages, not %lld\n", static_cast<long long>(mergedCount),
                    static_cast<long long>(2 * count));
        failed = true;
    }
    if (rate < 500'000) {
        std::printf("FAIL: merge below 500,000 msg/s\n");
        failed = true;
    }

    // Comparison of two equal recordings, payloads included.
    const double catCompare = catSeconds(paths);
    CompareOptions options;
    options.counts = true;
    options.payloads = true;
    options.timing = true;
    options.timingTolerance = 10;
    RecordingComparer comparer(library);
    t.restart();
    const CompareResult result = runTask(comparer.compare(a, b, options), 600'000);
    const double compareSeconds = seconds(t);
    std::printf("comparison of 2 x %lld messages with payloads: %.3f s (%lld topics, %s); cat of both files: %.3f s\n",
                static_cast<long long>(count), compareSeconds, static_cast<long long>(result.topics.size()),
                result.isEqual() ? "equal" : "NOT equal", catCompare);
    if (!result.isEqual() || result.topics.size() != 100) {
        std::printf("FAIL: the equal recordings were not found equal\n");
        failed = true;
    }
    if (compareSeconds >= 5.0) {
        std::printf("FAIL: comparison took 5 s or more\n");
        failed = true;
    }
    return failed ? 1 : 0;
}

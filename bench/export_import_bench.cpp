// Export of a 1,000,000-message recording as JSON lines and as CSV, and
// import of a 1,000,000-line `mosquitto_sub -v` capture:
//
//   export_import_bench [folder] [--messages N]
//
// Prints MB/s of text written, the resident-memory growth of each export
// (also for a recording a tenth the size, to show it does not grow with the
// recording), the import's lines/s and its peak memory divided by the input
// size. Exits 1 when an export or the import loses messages.

#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/tools/recording_export.h"
#include "app/recorder/tools/recording_import.h"
#include "bench_recording.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

using test_support::runTask;

namespace {

// Two recordings, the smaller a tenth of the larger, are written to a temporary folder and each is
// streamed through exportTo in both formats, with resident memory sampled from /proc on the way. A
// generated text capture is then read into one string and imported, and its memory is taken from
// the kernel's high-water mark instead, which has to be reset before the baseline is read. Losses
// only raise a flag, so the later measurements still run and print before the exit code is given.
// Speed and memory are printed but do not decide that code.
double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the whole field name match. From "VmRSS:   1234 kB" the remainder is "
    // 1234 kB", of which stoll skips the leading blanks and stops at the unit, giving 1234.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    }
    // Also the result where /proc is absent, so memory figures of 0 can mean "not measured".
    return 0;
}

// Lets VmHWM start again from the present resident size.
void resetPeak() {
    // Writing 5 here makes Linux set the peak back to the current resident size. Without it VmHWM
    // would still hold the highest point of the exports, and the import's figure would include it.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

const DateTime kBenchStart = DateTime::utc(2024, 6, 1, 12, 0, 0);

// What one export did: messages is the count writeText returned, while bytes is added up in the
// line callback. growthKb is the highest sampled resident size less the size before the export, so
// it is never negative.
struct ExportRun {
    qint64 messages = 0;
    qint64 bytes = 0;
    double seconds = 0;
    qint64 growthKb = 0;
};

ExportRun exportTo(RecordingLibrary& library, const RecordingInfo& info, ExportFormat format, const QString& path) {
    ExportRun run;
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Opened before the baseline is read, so the memory and time that opening takes are not
    // charged to the export.
    auto reader = runTask(library.open(info));
    const qint64 before = statusKb("VmRSS");
    qint64 lines = 0;
    qint64 peak = before;
    QElapsedTimer t;
    t.start();
    const QList<JsonPath> columns = {JsonPath::parse(QStringLiteral("$.temperature")), JsonPath::parse(QStringLiteral("$.seq"))};
    run.messages = runTask(RecordingExport::writeText(
                               *reader,
                               [&](std::string_view line) {
                                   out.write(line.data(), qint64(line.size()));
                                   run.bytes += qint64(line.size());
                                   // Reading /proc is far slower than writing a line, so only
                                   // every 50,000th call samples. A short spike between two
                                   // samples is not seen.
                                   if (++lines % 50'000 == 0) peak = std::max(peak, statusKb("VmRSS"));
                               },
                               format == ExportFormat::csv ? columns : QList<JsonPath>{}, format),
                           600'000);
    // Closed before the clock is read, so flushing the file's buffer counts as part of the export.
    out.close();
    run.seconds = seconds(t);
    // One more sample at the end covers an export of fewer than 50,000 lines, which takes none in
    // the callback.
    run.growthKb = std::max(peak, statusKb("VmRSS")) - before;
    runTask(reader->close());
    return run;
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
    // Qt replaces the X's with a unique suffix and deletes the folder when dir goes out of scope.
    // It is declared before the library, so it is destroyed after it.
    QTemporaryDir dir(base + QStringLiteral("/export_import_bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(dir.path()));
    const RecordingInfo small = runTask(writeBenchRecording(library, QStringLiteral("small"), kBenchStart, count / 10), 600'000);
    const RecordingInfo large = runTask(writeBenchRecording(library, QStringLiteral("large"), kBenchStart, count), 600'000);
    bool failed = false;

    // Each format writes to the same two file names; exportTo truncates them, so the second format
    // replaces the first one's output.
    for (ExportFormat format : {ExportFormat::jsonLines, ExportFormat::csv}) {
        const char* label = format == ExportFormat::csv ? "CSV (2 JSON-path columns)" : "JSON lines";
        const ExportRun s = exportTo(library, small, format, dir.filePath(QStringLiteral("small.out")));
        const ExportRun l = exportTo(library, large, format, dir.filePath(QStringLiteral("large.out")));
        std::printf("export %s of %lld messages: %.3f s, %.1f MB written, %.1f MB/s, %.0f msg/s; "
                    "resident growth %.1f MiB (%.1f MiB for %lld messages)\n",
                    label, static_cast<long long>(count), l.seconds, double(l.bytes) / 1e6, double(l.bytes) / 1e6 / l.seconds,
                    double(l.messages) / l.seconds, double(l.growthKb) / 1024.0, double(s.growthKb) / 1024.0,
                    static_cast<long long>(count / 10));
        if (l.messages != count || s.messages != count / 10) {
            std::printf("FAIL: the export wrote %lld messages, not %lld\n", static_cast<long long>(l.messages),
                        static_cast<long long>(count));
            failed = true;
        }
    }
    // Frees the disk space before the capture is written, rather than at the end with the folder.
    QFile::remove(dir.filePath(QStringLiteral("small.out")));
    QFile::remove(dir.filePath(QStringLiteral("large.out")));

    // A mosquitto_sub -v capture: "<topic> <payload>" per line.
    const QString capture = dir.filePath(QStringLiteral("capture.txt"));
    {
        // The inner scope closes the file, and so flushes it, before it is opened for reading
        // below.
        QFile f(capture);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk;
        for (qint64 i = 0; i < count; ++i) {
            // For i = 1234 the line is: plant/line/34/sensor
            // {"temperature":22.34,"seq":1234,"ok":true}. There are 100 topics, and the
            // temperature runs from 20 to 29.99 and repeats every 1,000 lines.
            chunk += "plant/line/" + QByteArray::number(i % 100) + "/sensor {\"temperature\":" +
                     QByteArray::number(20.0 + double(i % 1000) / 100.0) + ",\"seq\":" + QByteArray::number(i) + ",\"ok\":true}\n";
            // Written in pieces of just over 1 MiB, so the generator never holds the whole
            // capture; the write after the loop takes the remainder.
            if (chunk.size() > 1 << 20) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
    }
    // The peak is reset first and the baseline read next, both before the file is loaded, so the
    // text itself counts towards the import's memory.
    resetPeak();
    const qint64 baseKb = statusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    QFile in(capture);
    in.open(QIODevice::ReadOnly);
    const qint64 inputBytes = in.size();
    // The capture is plain ASCII and QString stores two bytes per character, so the text takes
    // twice the file's size. The bytes from readAll live until the end of this statement, which
    // makes about three times the input for a moment.
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    RecordingImport import(library);
    // The text is moved in, so this function keeps no second reference that would hold the memory
    // during the import. The time measured includes reading and decoding the file.
    const RecordingInfo imported = runTask(
        import.importText(std::move(text), ImportFormat::mosquittoVerbose, std::chrono::milliseconds(1), QStringLiteral("imported")),
        600'000);
    const double importSeconds = seconds(t);
    const qint64 peakKb = statusKb("VmHWM") - baseKb;
    // The target of 4 is only printed; exceeding it does not change the exit code.
    std::printf("import of a %lld-line mosquitto_sub -v capture (%.1f MB): %.3f s, %.0f lines/s; "
                "peak memory %.1f MiB = %.2f x the input size (target <= 4)\n",
                static_cast<long long>(count), double(inputBytes) / 1e6, importSeconds, double(count) / importSeconds,
                double(peakKb) / 1024.0, double(peakKb) * 1024.0 / double(inputBytes));
    if (imported.footer.summary.messages != count || import.skipped != 0) {
        std::printf("FAIL: the import holds %lld messages, not %lld\n", static_cast<long long>(imported.footer.summary.messages),
                    static_cast<long long>(count));
        failed = true;
    }
    return failed ? 1 : 0;
}

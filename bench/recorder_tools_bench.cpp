// The recorder tab's copy export and subscriber import, through the calls the
// recorder view model makes:
//
//   recorder_tools_bench [folder] [--mib N] [--lines N]
//
// Writes a recording of about N MiB (default 1024), copies its file with
// `cp` and then with the tab's copy export in the same run (each twice, the
// second on a warm page cache), and prints both times, their ratio (target
// <= 2) and the export's growth of resident memory (target <= 64 MiB). Then
// imports a `mosquitto_sub -F '%U %t %p'` capture of N lines (default
// 1,000,000) as the tab does (the file read within its budget, then parsed
// and written) and prints its time and its peak memory per input MiB.
// Exits 1 when a copy differs from its source, a target is missed or the
// import loses lines.

#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/import_file_reader.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/tools/recording_import.h"
#include "app/recorder/widgets/recording_edits.h"
#include "bench_recording.h"
#include "process_usage.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

using test_support::runTask;

namespace {

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(600'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

const DateTime kStart = DateTime::utc(2024, 6, 1, 12, 0, 0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString base = QDir::tempPath();
    qint64 mib = 1024;
    qint64 lines = 1'000'000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--mib") && i + 1 < args.size()) {
            mib = args[++i].toLongLong();
        } else if (args[i] == QStringLiteral("--lines") && i + 1 < args.size()) {
            lines = args[++i].toLongLong();
        } else {
            base = args[i];
        }
    }
    QTemporaryDir dir(base + QStringLiteral("/recorder_tools_bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(dir.path()));
    bool failed = false;

    // About 74 to 79 bytes a message in the file (the payloads grow with the count).
    const qint64 messages = mib * 1024 * 1024 / 74;
    const RecordingInfo info = runTask(writeBenchRecording(library, QStringLiteral("large"), kStart, messages), 1'800'000);
    const QString source = dir.filePath(info.file);
    const qint64 size = QFile(source).size();

    double cpSeconds = 0;
    double exportSeconds = 0;
    long long growthKb = 0;
    for (int round = 0; round < 2; ++round) {
        const QString byCp = dir.filePath(QStringLiteral("cp.mqttrec"));
        QElapsedTimer t;
        t.start();
        if (!run(QStringLiteral("cp"), {source, byCp})) {
            std::printf("FAIL: cp did not run\n");
            return 1;
        }
        cpSeconds = seconds(t);
        QFile::remove(byCp);

        const QString byExport = dir.filePath(QStringLiteral("export.mqttrec"));
        resetPeak();
        const long long before = processStatusKb("VmRSS");
        t.restart();
        runTask(RecordingEdits::copyFile(library.store(), info.file, byExport), 600'000);
        exportSeconds = seconds(t);
        growthKb = processStatusKb("VmHWM") - before;
        if (!run(QStringLiteral("cmp"), {source, byExport})) {
            std::printf("FAIL: the exported copy differs from the recording\n");
            failed = true;
        }
        QFile::remove(byExport);
    }
    const double ratio = exportSeconds / cpSeconds;
    std::printf("copy export of a %.1f MiB recording (%lld messages): %.3f s (%.0f MiB/s); cp of the same file: %.3f s; "
                "ratio %.2f (target <= 2); resident growth %.1f MiB (target <= 64)\n",
                double(size) / 1048576.0, static_cast<long long>(messages), exportSeconds,
                double(size) / 1048576.0 / exportSeconds, cpSeconds, ratio, double(growthKb) / 1024.0);
    if (ratio > 2.0 || growthKb > 64 * 1024) {
        std::printf("FAIL: the copy export misses its target\n");
        failed = true;
    }
    QFile::remove(source);

    // A capture of `mosquitto_sub -F '%U %t %p'`: "<seconds.micros> <topic> <payload>".
    const QString capture = dir.filePath(QStringLiteral("capture.txt"));
    {
        QFile f(capture);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray chunk;
        for (qint64 i = 0; i < lines; ++i) {
            const qint64 micros = 1'717'243'200'000'000 + i * 1000;
            chunk += QByteArray::number(micros / 1'000'000) + '.' + QByteArray::number(micros % 1'000'000).rightJustified(6, '0') +
                     " plant/line/" + QByteArray::number(i % 100) + "/sensor {\"temperature\":" +
                     QByteArray::number(20.0 + double(i % 1000) / 100.0) + ",\"seq\":" + QByteArray::number(i) + "}\n";
            if (chunk.size() > 1 << 20) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
    }
    const double inputMib = double(QFile(capture).size()) / 1048576.0;
    resetPeak();
    const long long before = processStatusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    QByteArray bytes = ImportFileReader::read(capture);
    RecordingImport importer(library);
    const RecordingInfo imported = runTask(
        importer.importBytes(std::move(bytes), ImportFormat::mosquittoTimed, std::chrono::seconds(1), QStringLiteral("capture")),
        600'000);
    const double importSeconds = seconds(t);
    const long long peakKb = processStatusKb("VmHWM") - before;
    std::printf("import of a %lld-line mosquitto_sub -F '%%U %%t %%p' capture (%.1f MiB): %.3f s (%.2f s per input MiB, "
                "%.0f lines/s); peak memory %.1f MiB = %.2f MiB per input MiB\n",
                static_cast<long long>(lines), inputMib, importSeconds, importSeconds / inputMib, double(lines) / importSeconds,
                double(peakKb) / 1024.0, double(peakKb) / 1024.0 / inputMib);
    if (imported.footer.summary.messages != lines || importer.skipped != 0) {
        std::printf("FAIL: the import holds %lld messages, not %lld\n",
                    static_cast<long long>(imported.footer.summary.messages), static_cast<long long>(lines));
        failed = true;
    }
    return failed ? 1 : 0;
}

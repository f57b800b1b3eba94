// Listing the recordings library: a folder of 1,000 finished recordings, and
// a folder holding one 1 GiB recording beside one holding a small one.
// Opening a finished recording reads the start block, the header and the
// file's tail (trailer and footer), never the records, so the large file
// lists as fast as the small one.
//
//   library_bench [folder] [--gib N]
//
// The files go to the folder (default: the system's temporary folder) and
// are deleted at the end. Exits 1 when a listing misses a recording, when
// listing a recording reads more than its three small pieces, or when there
// is not enough free space.

#include "forwarding_recording_file.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <cstdio>
#include <memory>

using test_support::runTask;

namespace {

// A failed check sets this and the run goes on, so the remaining figures are still printed; main
// turns it into the exit code.
bool failed = false;

// Counts the reads of the files it opens.
struct ReadCount {
    int reads = 0;
    qint64 bytes = 0;
};

// Only read is overridden here. The count is borrowed and must outlive the file.
class CountingFile final : public test_support::ForwardingRecordingFile {
public:
    CountingFile(std::unique_ptr<RecordingFile> inner, ReadCount* count) : ForwardingRecordingFile(std::move(inner)), _count(count) {}
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override {
        QCoro::Task<QByteArray> reading = inner().read(position, count);
        QByteArray bytes = co_await std::move(reading);
        ++_count->reads;
        // Adds the bytes that came back, not those asked for, so a read cut short by the end of
        // the file counts at its real size.
        _count->bytes += bytes.size();
        co_return bytes;
    }

private:
    ReadCount* _count;
};

// Only files from open are wrapped. Those from create are handed on as they are, so reads through
// them while a recording is written are not counted.
class CountingStore final : public RecordingStore {
public:
    explicit CountingStore(QString folder, ReadCount* count) : _inner(std::move(folder)), _count(count) {}
    std::optional<QString> location() const override { return _inner.location(); }
    QCoro::Task<QStringList> names() override { return _inner.names(); }
    QCoro::Task<bool> exists(QString name) override { return _inner.exists(name); }
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override { return _inner.create(name); }
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override {
        QCoro::Task<std::unique_ptr<RecordingFile>> opening = _inner.open(name);
        std::unique_ptr<RecordingFile> file = co_await std::move(opening);
        std::unique_ptr<RecordingFile> counting = std::make_unique<CountingFile>(std::move(file), _count);
        co_return counting;
    }
    QCoro::Task<> deleteFile(QString name) override { return _inner.deleteFile(name); }
    QCoro::Task<std::optional<DateTime>> modified(QString name) override { return _inner.modified(name); }

private:
    FolderRecordingStore _inner;
    ReadCount* _count;
};

// The number i makes each recording distinct: it is padded to 12 digits in the id, so 7 ends in
// 000000000007, and it moves the time on by i seconds.
RecordingHeader benchHeader(int i) {
    return RecordingHeader(QStringLiteral("bench"), QStringLiteral("localhost:1883"), QStringLiteral("bench"), {},
                           QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                           MqttProtocolVersion::v5, DateTime::nowUtc().addMicroseconds(qint64(i) * 1'000'000));
}

// A finished recording of `count` messages of `payloadSize` bytes.
QCoro::Task<> writeRecording(RecordingLibrary& library, int i, qint64 count, int payloadSize) {
    QCoro::Task<std::unique_ptr<RecordingFile>> creating = library.create(QStringLiteral("Bench %1").arg(i), DateTime::now());
    std::unique_ptr<RecordingFile> file = co_await std::move(creating);
    // The name is taken now because the file moves into the writer on the next line, and
    // finishedWriting needs it at the end.
    const QString name = file->name();
    QCoro::Task<std::unique_ptr<RecordingWriter>> starting = RecordingWriter::start(std::move(file), benchHeader(i));
    std::unique_ptr<RecordingWriter> writer = co_await std::move(starting);
    RecordedMessage m;
    m.payload = QByteArray(payloadSize, 'p');
    m.payloadLength = payloadSize;
    for (qint64 k = 0; k < count; ++k) {
        // Messages lie 1 ms apart, so 200 of them cover offsets 0 to 199,000 µs, spread in turn
        // over 20 topics.
        m.offsetMicros = k * 1000;
        m.topic = QStringLiteral("bench/device/%1/value").arg(k % 20);
        writer->addMessage(m);
        // Adding doesn't wait for the file; when the writer asks for a flush, the loop waits for
        // it before adding more.
        if (writer->needsFlush()) {
            QCoro::Task<> flushing = writer->flush();
            co_await std::move(flushing);
        }
    }
    QCoro::Task<RecordingFooter> finishing = writer->finish(0, QStringLiteral("Bench %1").arg(i));
    co_await std::move(finishing);
    // The library hears of the end only after finish has completed, so it never treats a recording
    // still being written as finished.
    library.finishedWriting(name);
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// Best of three listings.
double timeListing(RecordingLibrary& library, qsizetype expected, const char* what) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        const QList<RecordingInfo> listed = runTask(library.list(), 600'000);
        best = std::min(best, seconds(t));
        // A wrong count marks the run as failed but doesn't end it, so the time is still returned
        // and printed.
        if (listed.size() != expected) {
            std::printf("  FAILED: %s listed %lld of %lld recordings\n", what, static_cast<long long>(listed.size()),
                        static_cast<long long>(expected));
            failed = true;
        }
    }
    return best;
}

// Writes one recording into an emptied folder, then lists it through the counting store. Leftover
// files would break the expected count of one.
void listOne(const QString& folder, qint64 count, int payloadSize, const char* what) {
    QDir(folder).removeRecursively();
    ReadCount reads;
    // The store keeps a pointer to reads, which is declared first and so outlives the library.
    RecordingLibrary library(std::make_unique<CountingStore>(folder, &reads));
    runTask(writeRecording(library, 0, count, payloadSize), 3'600'000);
    const qint64 size = QFileInfo(folder + QLatin1Char('/') + runTask(library.store().names()).value(0)).size();
    // Starts again from zero, so that only the three listings are counted and not what writing the
    // recording or looking up its name read.
    reads = {};
    const double secs = timeListing(library, 1, what);
    // timeListing lists three times, so 9 reads make 3 per listing. Kept as a double, a single
    // extra read still shows: 10 / 3 is above 3 and fails.
    const double readsPerListing = reads.reads / 3.0;
    const double bytesPerListing = double(reads.bytes) / 3.0;
    std::printf("  list %-28s %10.3f ms  (%.2f GiB file, %.0f reads, %.0f bytes read)\n", what, secs * 1e3,
                double(size) / (1 << 30), readsPerListing, bytesPerListing);
    if (readsPerListing > 3 || bytesPerListing > 1'048'576) {
        std::printf("  FAILED: listing %s read more than the start, the header and the tail\n", what);
        failed = true;
    }
    QDir(folder).removeRecursively();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString root = QDir::tempPath();
    double gib = 1.0;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--gib") && i + 1 < args.size()) {
            gib = args[++i].toDouble();
        } else {
            root = args[i];
        }
    }
    // All work happens in a subfolder of its own, so the removals here and at the end leave the
    // rest of the given folder alone.
    const QString base = root + QStringLiteral("/library-bench");
    QDir(base).removeRecursively();
    // The folder must exist before QStorageInfo can tell which volume it lies on.
    QDir().mkpath(base);
    // The extra 0.2 GiB leaves room for the small recordings, whose payloads come to 1,000 × 200 ×
    // 100 bytes, about 20 MB.
    const qint64 needed = qint64((gib + 0.2) * (1 << 30));
    const qint64 free = QStorageInfo(base).bytesAvailable();
    std::printf("Folder %s, %.1f GiB free, %.1f GiB needed\n", qPrintable(base), double(free) / (1 << 30),
                double(needed) / (1 << 30));
    if (free < needed) {
        std::printf("FAILED: not enough free space\n");
        return 1;
    }

    {
        const QString folder = base + QStringLiteral("/many");
        RecordingLibrary library(std::make_unique<FolderRecordingStore>(folder));
        for (int i = 0; i < 1000; ++i) runTask(writeRecording(library, i, 200, 100), 600'000);
        const double secs = timeListing(library, 1000, "1,000 recordings");
        // The seconds for 1,000 recordings equal the milliseconds for one, so secs is printed
        // unchanged: 0.5 s is 0.5 ms each. The target is only reported and doesn't affect the exit
        // code.
        std::printf("  list 1,000 finished recordings     %10.3f ms  (%.3f ms each; target below 1 s: %s)\n", secs * 1e3,
                    secs, secs < 1.0 ? "met" : "NOT MET");
        QDir(folder).removeRecursively();
    }
    listOne(base + QStringLiteral("/small"), 200, 100, "one small recording");
    // 1 GiB divided by 32,768 bytes gives 32,768 messages. The payloads alone fill the size asked
    // for, so the file comes out slightly larger.
    listOne(base + QStringLiteral("/large"), qint64(gib * (1 << 30) / 32768), 32768, "one large recording");
    QDir(base).removeRecursively();
    return failed ? 1 : 0;
}

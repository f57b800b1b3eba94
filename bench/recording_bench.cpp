// Recording write and scan against a raw sequential QFile write and read of
// the same bytes, in one run (reads both from the cache and from the disk),
// plus opening a large finished file and recovering a large unfinished one:
//
//   recording_bench [folder] [--gib N]
//
// The files go to the folder (default: the system's temporary folder) and
// are deleted at the end. Exits 1 when a scan or a recovery does not give
// back every message written, or when there is not enough free space.

#include "page_cache.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/io_recording_file.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStorageInfo>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using test_support::runTask;

namespace {

// Measures how fast recordings are written, scanned, opened and recovered, each beside plain QFile
// reads or writes of the same bytes. main checks the free space, then runs writeAndScan for small
// and for large messages and openAndRecover last. That order matters, because openAndRecover
// reopens by name the large file the second writeAndScan leaves behind. The coroutines do the
// recording work and runTask drives each one to its end before the next step, so timings don't
// overlap. A failed check sets this flag instead of stopping the run, and main turns it into the
// exit code.
bool failed = false;

RecordingHeader benchHeader() {
    return RecordingHeader(QStringLiteral("bench"), QStringLiteral("localhost:1883"), QStringLiteral("bench"), {},
                           QStringLiteral("00000000-0000-4000-8000-000000000000"), MqttProtocolVersion::v5,
                           DateTime::nowUtc());
}

// Counts the reads that go through it.
class CountingFile final : public RecordingFile {
public:
    // Takes ownership of the wrapped file. Only read is counted; the other calls are passed
    // straight on, so the wrapper can stand wherever a RecordingFile is expected.
    explicit CountingFile(std::unique_ptr<RecordingFile> inner) : _inner(std::move(inner)) {}
    int reads = 0;
    qint64 bytesRead = 0;
    QString name() const override { return _inner->name(); }
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override {
        // The call is counted before the wait, the bytes after it from what came back, so a read
        // cut short by the end of the file adds its real size and not the requested count.
        ++reads;
        QCoro::Task<QByteArray> reading = _inner->read(position, count);
        QByteArray bytes = co_await std::move(reading);
        bytesRead += bytes.size();
        co_return bytes;
    }
    QCoro::Task<> append(QByteArray bytes) override { return _inner->append(std::move(bytes)); }
    QCoro::Task<> truncate(qint64 length) override { return _inner->truncate(length); }
    QCoro::Task<qint64> length() override { return _inner->length(); }
    QCoro::Task<> touch() override { return _inner->touch(); }
    QCoro::Task<> close() override { return _inner->close(); }

private:
    std::unique_ptr<RecordingFile> _inner;
};

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// Writes count messages, going round the topics in turn, and gives count back. The path is taken
// by value so that the coroutine keeps its own copy while suspended. With finish false the file
// ends through abandon, which gives openAndRecover its unfinished file. topics must be above zero,
// as it is the divisor that picks the topic.
QCoro::Task<qint64> writeRecording(QString path, qint64 count, int payloadSize, int topics, bool finish) {
    QCoro::Task<std::unique_ptr<RecordingWriter>> starting =
        RecordingWriter::start(IoRecordingFile::create(path, QFileInfo(path).fileName()), benchHeader());
    std::unique_ptr<RecordingWriter> writer = co_await std::move(starting);
    std::vector<QString> names;
    for (int t = 0; t < topics; ++t) names.push_back(QStringLiteral("bench/device/%1/value").arg(t));
    // Payload and QoS are set once and reused; the loop changes nothing but the offset and the
    // topic, which keeps the generator's own cost in the timing small.
    QByteArray payload(payloadSize, 'p');
    RecordedMessage m;
    m.payload = payload;
    m.payloadLength = payloadSize;
    m.qos = MqttQos::atLeastOnce;
    for (qint64 i = 0; i < count; ++i) {
        // Messages lie 10 µs apart: with 1,000,000 of them the last offset is 9,999,990 µs, just
        // under 10 s.
        m.offsetMicros = i * 10;
        // With 100 topics, messages 0, 100 and 200 all go to bench/device/0/value. The names are
        // built before the loop so that no string is formatted per message.
        m.topic = names[size_t(i % topics)];
        writer->addMessage(m);
        // addMessage does not wait, so the writer is asked after each message whether it wants a
        // flush, and the flush is awaited before the next message is added.
        if (writer->needsFlush()) {
            QCoro::Task<> flushing = writer->flush();
            co_await std::move(flushing);
        }
    }
    if (finish) {
        QCoro::Task<RecordingFooter> finishing = writer->finish(0, QStringLiteral("bench"));
        co_await std::move(finishing);
    } else {
        QCoro::Task<> abandoning = writer->abandon();
        co_await std::move(abandoning);
    }
    co_return count;
}

// Reads the whole recording through the reader's entry stream and returns the number of messages
// found, which the caller compares with the number written.
QCoro::Task<qint64> scanRecording(QString path) {
    QCoro::Task<std::unique_ptr<RecordingReader>> opening =
        RecordingReader::open(IoRecordingFile::open(path, QFileInfo(path).fileName()));
    std::unique_ptr<RecordingReader> reader = co_await std::move(opening);
    qint64 messages = 0;
    auto entries = reader->entries();
    // The entries come from an asynchronous generator: both begin and the increment may have to
    // wait for data, so each is awaited and a range-based for cannot be used.
    auto it = co_await entries.begin();
    while (it != entries.end()) {
        // The stream can hold other kinds of entry too; they are stepped over without being
        // counted.
        if (std::holds_alternative<MessageEntry>(*it)) ++messages;
        co_await ++it;
    }
    QCoro::Task<> closing = reader->close();
    co_await std::move(closing);
    co_return messages;
}

// Copies one file to another and returns the seconds for the writing side alone. The source is
// read whole into memory before the clock starts, so memory must hold the entire recording.
double rawWrite(const QString& from, const QString& to) {
    QFile source(from);
    source.open(QIODevice::ReadOnly);
    const QByteArray bytes = source.readAll();
    QElapsedTimer t;
    t.start();
    QFile out(to);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    // Writes in the writer's own flush size so that both sides use comparable pieces. The last
    // piece is what remains: at 256 KiB, a 600 KiB file goes out as 256, 256 and 88.
    for (qsizetype at = 0; at < bytes.size(); at += RecordingWriter::kFlushThreshold) {
        out.write(bytes.constData() + at, std::min<qsizetype>(RecordingWriter::kFlushThreshold, bytes.size() - at));
    }
    out.close();
    return seconds(t);
}

double rawRead(const QString& path) {
    QElapsedTimer t;
    t.start();
    QFile in(path);
    // Unbuffered, so that QFile adds no buffer of its own between the chunk and the system.
    in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QByteArray chunk(RecordScanner::kReadAhead, Qt::Uninitialized);
    qint64 total = 0;
    while (true) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        // Zero is the end of the file and a negative value an error; both end the loop.
        if (n <= 0) break;
        total += n;
    }
    return seconds(t);
}

// Prints one row of the table. MB are decimal (1e6 bytes), and a messages value of 0, as the raw
// rows pass, prints 0 msg/s.
void line(const char* what, qint64 messages, qint64 bytes, double secs) {
    std::printf("  %-34s %9.3f s %12.0f msg/s %9.1f MB/s\n", what, secs, messages ? double(messages) / secs : 0.0,
                double(bytes) / secs / 1e6);
}

// The payload size names the files, so each call needs a different one, and openAndRecover finds
// its input by passing the same size.
void writeAndScan(const QString& folder, const char* title, qint64 count, int payloadSize) {
    const QString path = folder + QStringLiteral("/bench-%1.mqttrec").arg(payloadSize);
    const QString raw = folder + QStringLiteral("/bench-%1.raw").arg(payloadSize);
    std::printf("%s: %lld messages of %d bytes on 100 topics\n", title, static_cast<long long>(count), payloadSize);
    // Best of two rounds each, alternating, so that neither side alone meets
    // the system's write-back of the other's dirty pages.
    QElapsedTimer t;
    // Starts far above any real time so that the first round's result replaces it.
    double writeSecs = 1e9;
    double rawWriteSecs = 1e9;
    for (int round = 0; round < 2; ++round) {
        t.restart();
        runTask(writeRecording(path, count, payloadSize, 100, true), 3'600'000);
        writeSecs = std::min(writeSecs, seconds(t));
        // Must follow writeRecording, since it copies the recording just written; that also makes
        // both sides write the same number of bytes.
        rawWriteSecs = std::min(rawWriteSecs, rawWrite(path, raw));
    }
    const qint64 size = QFileInfo(path).size();
    rawRead(path);  // the same cache state for both reads
    const double rawReadSecs = rawRead(path);
    t.restart();
    const qint64 scanned = runTask(scanRecording(path), 3'600'000);
    const double scanSecs = seconds(t);
    line("RecordingWriter (write + finish)", count, size, writeSecs);
    line("raw QFile write, 256 KiB pieces", 0, size, rawWriteSecs);
    line("RecordingReader.entries (scan)", scanned, size, scanSecs);
    line("raw QFile read, 1 MiB pieces", 0, size, rawReadSecs);
    evictFromPageCache(path);
    const double coldReadSecs = rawRead(path);
    // Evicted again because the raw read has just brought the pages back into the cache.
    evictFromPageCache(path);
    t.restart();
    runTask(scanRecording(path), 3'600'000);
    const double coldScanSecs = seconds(t);
    line("entries from disk", count, size, coldScanSecs);
    line("raw QFile read from disk", 0, size, coldReadSecs);
    // Both sides handle the same bytes, so the ratio of speeds is the inverse ratio of times: 0.5
    // s raw against 1.0 s for the writer prints 50 %.
    std::printf("  write at %.0f %% of the raw MB/s, scan at %.0f %% of the raw read MB/s (from disk: %.0f %%)\n",
                100.0 * rawWriteSecs / writeSecs, 100.0 * rawReadSecs / scanSecs, 100.0 * coldReadSecs / coldScanSecs);
    if (scanned != count) {
        std::printf("  FAILED: scanned %lld of %lld messages\n", static_cast<long long>(scanned), static_cast<long long>(count));
        failed = true;
    }
    QFile::remove(raw);
    // The large recording stays on disk for openAndRecover, which deletes it.
    if (payloadSize < 32768) QFile::remove(path);
}

// Expects the finished recording that writeAndScan left for this payload size, and removes it once
// it has been opened. The unfinished file is written here and removed at the end.
void openAndRecover(const QString& folder, qint64 count, int payloadSize) {
    const QString finished = folder + QStringLiteral("/bench-%1.mqttrec").arg(payloadSize);
    std::printf("Large files (%.2f GiB)\n", double(QFileInfo(finished).size()) / (1 << 30));
    auto counting = std::make_unique<CountingFile>(IoRecordingFile::open(finished, QStringLiteral("bench.mqttrec")));
    // Kept because ownership moves into the reader below; the counters are read through it before
    // the reader is closed.
    CountingFile* reads = counting.get();
    QElapsedTimer t;
    t.start();
    auto reader = runTask(RecordingReader::open(std::move(counting)));
    const double openSecs = seconds(t);
    std::printf("  open finished file: %.3f ms, %d reads, %lld bytes read, footer %s\n", openSecs * 1e3, reads->reads,
                static_cast<long long>(reads->bytesRead), reader->footer() ? "present" : "MISSING");
    if (!reader->footer()) failed = true;
    runTask(reader->close());
    QFile::remove(finished);

    const QString unfinished = folder + QStringLiteral("/bench-unfinished.mqttrec");
    runTask(writeRecording(unfinished, count, payloadSize, 100, false), 3'600'000);
    rawRead(unfinished);
    const double rawReadSecs = rawRead(unfinished);
    // The clock covers opening as well as recovering, since an unfinished file needs both before
    // it can be used.
    t.restart();
    auto toRecover = runTask(RecordingReader::open(IoRecordingFile::open(unfinished, QStringLiteral("bench.mqttrec"))));
    const RecordingFooter footer = runTask(toRecover->recover(QStringLiteral("bench")), 3'600'000);
    const double recoverSecs = seconds(t);
    runTask(toRecover->close());
    std::printf("  recover unfinished file (cached): %.3f s, raw read %.3f s (%.2fx)\n", recoverSecs, rawReadSecs,
                recoverSecs / rawReadSecs);

    // The same from the disk: the file cut back to its records, its pages
    // dropped before each side.
    runTask(writeRecording(unfinished, count, payloadSize, 100, false), 3'600'000);
    evictFromPageCache(unfinished);
    const double coldReadSecs = rawRead(unfinished);
    evictFromPageCache(unfinished);
    t.restart();
    auto coldRecover = runTask(RecordingReader::open(IoRecordingFile::open(unfinished, QStringLiteral("bench.mqttrec"))));
    runTask(coldRecover->recover(QStringLiteral("bench")), 3'600'000);
    const double coldRecoverSecs = seconds(t);
    runTask(coldRecover->close());
    std::printf("  recover unfinished file (from disk): %.3f s, raw read %.3f s (%.2fx)\n", coldRecoverSecs,
                coldReadSecs, coldRecoverSecs / coldReadSecs);
    // The footer rebuilt by the recovery of the cached file has to report every message written.
    if (footer.summary.messages != count) {
        std::printf("  FAILED: recovered %lld of %lld messages\n", static_cast<long long>(footer.summary.messages),
                    static_cast<long long>(count));
        failed = true;
    }
    QFile::remove(unfinished);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString folder = QDir::tempPath();
    double gib = 1.0;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--gib") && i + 1 < args.size()) {
            gib = args[++i].toDouble();
        } else {
            folder = args[i];
        }
    }
    // The folder has to exist before QStorageInfo can report the space of the volume it is on.
    QDir().mkpath(folder);
    // Counts payload bytes alone: 1 GiB in payloads of 32,768 bytes gives 32,768 messages, and the
    // file grows somewhat larger through what is stored beside them.
    const qint64 largeCount = qint64(gib * (1 << 30) / 32768);
    const qint64 needed = qint64(gib * 3.2 * (1 << 30));
    const qint64 free = QStorageInfo(folder).bytesAvailable();
    std::printf("Folder %s, %.1f GiB free, %.1f GiB needed\n", qPrintable(folder), double(free) / (1 << 30),
                double(needed) / (1 << 30));
    // Checked before anything is written, so a full disk ends the run early and leaves no files.
    if (free < needed) {
        std::printf("FAILED: not enough free space\n");
        return 1;
    }
    writeAndScan(folder, "Small messages", 1'000'000, 100);
    writeAndScan(folder, "Large messages", largeCount, 32768);
    openAndRecover(folder, largeCount, 32768);
    return failed ? 1 : 0;
}

// A writer killed with SIGKILL at random moments leaves a file that
// recovery finishes with every flushed message intact.

#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/io_recording_file.h"
#include "recording_crash_payload.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace crash_safety_test {

using test_support::runTask;

// Reads all entries into memory. Both begin and the increment have to be awaited, because each may
// read from the file. The reader is held by reference and must outlive the task.
QCoro::Task<std::vector<RecordingEntry>> collect(const RecordingReader& reader) {
    std::vector<RecordingEntry> out;
    auto gen = reader.entries();
    auto it = co_await gen.begin();
    while (it != gen.end()) {
        out.push_back(*it);
        co_await ++it;
    }
    co_return out;
}

TEST(CrashSafety, KilledWriterRecoversUpToItsLastFlush) {
    QTemporaryDir dir;
    // A fixed seed gives the same sequence of delays in each execution, though where the writer
    // stands when killed still varies.
    QRandomGenerator random(20240501);
    QElapsedTimer total;
    total.start();
    int runs = 0;
    // About 8 s in all, at least a few runs.
    while (runs < 4 || (runs < 60 && total.elapsed() < 8'000)) {
        const QString path = dir.filePath(QStringLiteral("crash-%1.mqttrec").arg(runs));
        QProcess writer;
        writer.start(QStringLiteral(RECORDING_CRASH_WRITER), {path});
        ASSERT_TRUE(writer.waitForStarted(5000));
        // Wait for the first flush, then kill at a random moment later.
        while (!writer.canReadLine() && writer.state() == QProcess::Running) writer.waitForReadyRead(1000);
        QThread::msleep(random.bounded(1, 300));
        // SIGKILL on Unix cannot be caught, so the writer gets no chance to finish its file.
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(5000));
        qint64 lastFlushed = 0;
        const QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            // The last report wins: it gives the number of messages the writer had flushed by
            // then.
            if (line.startsWith("flushed ")) lastFlushed = line.mid(8).toLongLong();
        }
        ASSERT_GT(lastFlushed, 0) << writer.readAllStandardError().toStdString();

        auto reader = runTask(RecordingReader::open(IoRecordingFile::open(path, QStringLiteral("crash.mqttrec"))));
        // A missing footer marks a file that was not finished.
        if (!reader->footer()) runTask(reader->recover(QStringLiteral("crash")));
        runTask(reader->close());

        // Opened afresh so that the checks see what recovery left on disk, not the state of the
        // reader that did it.
        auto reopened = runTask(RecordingReader::open(IoRecordingFile::open(path, QStringLiteral("crash.mqttrec"))));
        ASSERT_TRUE(reopened->footer()) << runs;
        EXPECT_TRUE(reopened->footer()->recovered);
        const std::vector<RecordingEntry> entries = runTask(collect(*reopened));
        ASSERT_FALSE(entries.empty());
        const auto* last = std::get_if<MarkerEntry>(&entries.back());
        ASSERT_TRUE(last) << runs;
        EXPECT_EQ(last->marker.kind, QStringLiteral("recovered"));
        // Recovery appends one marker at the end; the other entries must be messages.
        const qint64 messages = qint64(entries.size()) - 1;
        // More may survive than were reported, since data can reach the file after the last report
        // was printed.
        EXPECT_GE(messages, lastFlushed) << runs;
        EXPECT_EQ(reopened->footer()->summary.messages, messages);
        for (qint64 i = 0; i < messages; ++i) {
            const auto* m = std::get_if<MessageEntry>(&entries[size_t(i)]);
            ASSERT_TRUE(m) << i;
            // The expected message takes its offset from the one read, so this compares the other
            // content. The next line checks the offset itself, with 250 microseconds between
            // messages.
            ASSERT_EQ(m->message, crashMessage(i).at(m->message.offsetMicros)) << "run " << runs << ", message " << i;
            ASSERT_EQ(m->message.offsetMicros, i * 250);
        }
        runTask(reopened->close());
        QFile::remove(path);
        ++runs;
    }
    std::printf("%d kills recovered in %lld ms\n", runs, static_cast<long long>(total.elapsed()));
}

}  // namespace crash_safety_test

// Writes a recording until it is killed: message i carries crashPayload(i),
// a flush follows every 100 messages, and "flushed <count>" is printed once
// a flush has completed. The crash-safety test kills it at random moments.
//
//   recording_crash_writer FILE
//
// With --quiet it instead writes a few messages into a new file (failing if
// the file exists), then flushes once a second for SECONDS seconds without
// new messages (the writer touches the file every five seconds), finishes
// the recording and prints "finished". The library test lists the folder
// meanwhile from its own process.
//
//   recording_crash_writer --quiet FILE SECONDS

#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/io_recording_file.h"
#include "recording_crash_payload.h"
#include "recording_test_files.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace {

QCoro::Task<> writeForever(QString path) {
    try {
        auto file = IoRecordingFile::create(path, QStringLiteral("crash.mqttrec"));
        QCoro::Task<std::unique_ptr<RecordingWriter>> starting = RecordingWriter::start(std::move(file), recording_test::sampleHeader());
        std::unique_ptr<RecordingWriter> writer = co_await std::move(starting);
        for (qint64 i = 0;; ++i) {
            writer->addMessage(crashMessage(i));
            if ((i + 1) % 100 == 0) {
                QCoro::Task<> flushing = writer->flush();
                co_await std::move(flushing);
                std::printf("flushed %lld\n", static_cast<long long>(i + 1));
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QCoreApplication::exit(1);
    }
}

QCoro::Task<> writeQuietly(QString path, int seconds) {
    try {
        auto file = IoRecordingFile::createNew(path, QFileInfo(path).fileName());
        QCoro::Task<std::unique_ptr<RecordingWriter>> starting = RecordingWriter::start(std::move(file), recording_test::sampleHeader());
        std::unique_ptr<RecordingWriter> writer = co_await std::move(starting);
        for (qint64 i = 0; i < 10; ++i) writer->addMessage(crashMessage(i));
        for (int second = 0; second <= seconds; ++second) {
            QCoro::Task<> flushing = writer->flush();
            co_await std::move(flushing);
            if (second == 0) {
                std::printf("started\n");
                std::fflush(stdout);
            }
            if (second < seconds) {
                QCoro::Task<> sleeping = QCoro::sleepFor(std::chrono::seconds(1));
                co_await std::move(sleeping);
            }
        }
        QCoro::Task<RecordingFooter> finishing = writer->finish(qint64(seconds) * 1'000'000, QStringLiteral("Quiet"));
        co_await std::move(finishing);
        std::printf("finished\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QCoreApplication::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--quiet") {
        QTimer::singleShot(0, [path = QString::fromLocal8Bit(argv[2]), seconds = QByteArray(argv[3]).toInt()] {
            writeQuietly(path, seconds);
        });
        return app.exec();
    }
    if (argc != 2) return 2;
    QTimer::singleShot(0, [path = QString::fromLocal8Bit(argv[1])] { writeForever(path); });
    return app.exec();
}

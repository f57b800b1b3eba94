// Writes a recording until it is killed: message i carries crashPayload(i),
// a flush follows every 100 messages, and "flushed <count>" is printed once
// a flush has completed. The crash-safety test kills it at random moments.
//
//   recording_crash_writer FILE

#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/io_recording_file.h"
#include "recording_crash_payload.h"
#include "recording_test_files.h"

#include <QCoreApplication>
#include <QTimer>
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    QTimer::singleShot(0, [path = QString::fromLocal8Bit(argv[1])] { writeForever(path); });
    return app.exec();
}

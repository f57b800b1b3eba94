// libFuzzer target for the recording imports: JSON lines, CSV and the two
// forms of mosquitto_sub output. The first byte chooses the reader, the rest
// is the text. Every line either reads or is counted as skipped; nothing may
// crash, hang or read out of bounds, and every message read has a topic that
// a broker would accept and a payload inside the parsed buffer.
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/tools/recording_import.h"

#include "vlm_kit/src/service/errors.h"

#include <QCoreApplication>
#include <exception>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "recording import fuzzer: %s\n", what);
    std::abort();
}

QCoreApplication* application() {
    static int argc = 1;
    static char name[] = "recording_import_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        qputenv("QT_NO_GLIB", "1");  // the plain dispatcher: the parsers only yield to it
        return new QCoreApplication(argc, argv);
    }();
    return app;
}

// Runs a parser to its end on this thread's loop; a parser's error is given
// back, never lost in the loop.
RecordingImport::Parsed run(QCoro::Task<RecordingImport::Parsed> task, std::exception_ptr& error) {
    bool done = false;
    RecordingImport::Parsed parsed;
    auto driver = [&](QCoro::Task<RecordingImport::Parsed> t) -> QCoro::Task<> {
        try {
            parsed = co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    QCoro::Task<> driving = driver(std::move(task));
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    application();
    const int reader = data[0] % 4;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // The parsers never reach the library: only the write does.
    static std::unique_ptr<RecordingLibrary> library = RecordingLibrary::forPlatform(QStringLiteral("/nonexistent"));
    RecordingImport import(*library);
    std::exception_ptr error;
    RecordingImport::Parsed parsed;
    if (reader == 0) {
        const QByteArray utf8 = QString::fromUtf8(bytes).toUtf8();
        parsed = run(import._jsonLines(RecordingImport::_lines(utf8)), error);
    } else if (reader == 1) {
        const QByteArray utf8 = QString::fromUtf8(bytes).toUtf8();
        parsed = run(import._csvLines(RecordingImport::_lines(utf8)), error);
    } else {
        parsed = run(import._mosquitto(RecordingImport::_lineFeedLines(bytes), std::chrono::milliseconds(10), reader == 3),
                     error);
    }
    if (error) {
        // Only the CSV columns message may end a parse.
        try {
            std::rethrow_exception(error);
        } catch (const FormatException&) {
            check(reader == 1, "a parser other than CSV failed");
            return 0;
        }
    }
    for (const RecordingImport::Parsed::Message& m : parsed.messages) {
        check(m.topic >= 0 && m.topic < parsed.topics.size(), "a message without its topic");
        check(RecordingImport::_validTopic(parsed.topics[m.topic]), "a topic a broker would refuse");
        check(m.payloadAt >= 0 && m.payloadSize >= 0 && m.payloadAt + m.payloadSize <= parsed.payloads.size(),
              "a payload outside the buffer");
        (void)parsed.message(m);
    }
    return 0;
}

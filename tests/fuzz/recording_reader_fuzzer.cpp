// Feeds arbitrary bytes to the recording reader as a file: opening, reading
// every entry and recovering a copy must end in a result or a FormatException,
// never a crash, a hang or unbounded memory.

#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_file.h"
#include "vlm_kit/src/service/errors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Each input is played twice through a RecordingReader on an in-memory file, first only read, then
// recovered before reading. The reader owns its MemoryFile, so what recovery writes stays in that
// run's copy. run() starts the coroutine chain and blocks on a local event loop until it has
// finished.
class MemoryFile final : public RecordingFile {
public:
    explicit MemoryFile(QByteArray bytes) : _bytes(std::move(bytes)) {}
    QString name() const override { return QStringLiteral("fuzz.mqttrec"); }
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override {
        // A negative position or count can only come from the reader's own arithmetic, so it
        // counts as a finding. Reads past the end come back short: 5 bytes asked at position 8 of
        // 10 give 2.
        if (position < 0 || count < 0) std::abort();
        if (position >= _bytes.size()) co_return QByteArray();
        co_return _bytes.mid(qsizetype(position), qsizetype(std::min<qint64>(count, _bytes.size() - position)));
    }
    QCoro::Task<> append(QByteArray bytes) override {
        _bytes.append(bytes);
        co_return;
    }
    QCoro::Task<> truncate(qint64 length) override {
        // QByteArray::truncate ignores a length beyond the end, which would hide a wrong one,
        // hence the abort.
        if (length < 0 || length > _bytes.size()) std::abort();
        _bytes.truncate(qsizetype(length));
        co_return;
    }
    QCoro::Task<qint64> length() override { co_return _bytes.size(); }
    QCoro::Task<> touch() override { co_return; }
    QCoro::Task<> close() override { co_return; }

private:
    QByteArray _bytes;
};

QCoro::Task<> readAll(QByteArray bytes, bool recover) {
    std::unique_ptr<RecordingReader> reader;
    try {
        QCoro::Task<std::unique_ptr<RecordingReader>> opening = RecordingReader::open(std::make_unique<MemoryFile>(bytes));
        reader = co_await std::move(opening);
    } catch (const FormatException&) {
        // Refusing the bytes at opening is a valid outcome and ends the run.
        co_return;
    }
    if (recover) {
        QCoro::Task<RecordingFooter> recovering = reader->recover(QStringLiteral("fuzz"));
        co_await std::move(recovering);
    }
    auto entries = reader->entries();
    // Advancing may wait for file reads, so both begin() and ++ are awaited. The entries
    // themselves are dropped; decoding them is the test.
    auto it = co_await entries.begin();
    while (it != entries.end()) {
        co_await ++it;
    }
    if (recover) {
        // A recovered file opens finished.
        const qint64 footerPosition = *reader->footerPosition();
        (void)footerPosition;
    }
}

void run(QByteArray bytes, bool recover) {
    QEventLoop loop;
    bool done = false;
    // State goes in as parameters, which are copied into the coroutine frame; captures would die
    // with the temporary lambda if the coroutine suspended.
    [](QByteArray b, bool r, QEventLoop* l, bool* d) -> QCoro::Task<> {
        QCoro::Task<> work = readAll(std::move(b), r);
        co_await std::move(work);
        *d = true;
        l->quit();
    }(std::move(bytes), recover, &loop, &done);
    // If nothing suspended, quit() has already run and had no effect, and exec() would then never
    // return.
    if (!done) loop.exec();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Static because event loops need the application for as long as inputs run.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    run(bytes, false);
    run(bytes, true);
    return 0;
}

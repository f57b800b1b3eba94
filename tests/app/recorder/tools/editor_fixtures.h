/*
 * Gives tests a real RecordingLibrary over a temporary folder, with a store between the two that
 * can be told to fail. TempLibrary::write() sends a Content through the library and a
 * RecordingWriter into a file, entries() reads it back through a cursor, and describe() turns the
 * entries into short texts to compare. The store wraps a file it opens in a CountedFile, and a
 * file it creates in a LimitedFile if a limit is set. Tests reach these controls through
 * TempLibrary::store, and tasks are run to their end with runTask.
 */
#pragma once

// Shared by the editor and comparer tests: recordings written into a
// temporary library folder, read back whole, and a store whose new files
// fail their appends past a size limit and whose named files cannot be opened.

#include "forwarding_recording_file.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "recording_test_files.h"
#include "run_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <vector>

namespace editor_test {

using test_support::runTask;

// A file whose appends fail once `limit` bytes would be passed.
class LimitedFile final : public test_support::ForwardingRecordingFile {
public:
    LimitedFile(std::unique_ptr<RecordingFile> inner, qint64 limit) : ForwardingRecordingFile(std::move(inner)), _limit(limit) {}
    // This is a plain function and not a coroutine, so the exception leaves the call itself,
    // before there is a task to await.
    QCoro::Task<> append(QByteArray bytes) override {
        // Reaching the limit exactly is allowed: with a limit of 10 and 6 bytes written, 4 more
        // pass and 5 throw. A refused append writes nothing and is not counted.
        if (_written + bytes.size() > _limit) throw FileSystemError(QStringLiteral("File too large"));
        // Has to come before the move below, which may leave bytes empty.
        _written += bytes.size();
        return inner().append(std::move(bytes));
    }

private:
    qint64 _limit;
    qint64 _written = 0;
};

// Counts the open files of a store: one less when a file is closed.
class CountedFile final : public RecordingFile {
public:
    // The count is held by shared_ptr, so a file that outlives its store can still lower it.
    CountedFile(std::unique_ptr<RecordingFile> inner, std::shared_ptr<int> open) : _inner(std::move(inner)), _open(std::move(open)) {
        ++*_open;
    }
    QString name() const override { return _inner->name(); }
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override { return _inner->read(position, count); }
    QCoro::Task<> append(QByteArray bytes) override { return _inner->append(std::move(bytes)); }
    QCoro::Task<> truncate(qint64 length) override { return _inner->truncate(length); }
    QCoro::Task<qint64> length() override { return _inner->length(); }
    QCoro::Task<> touch() override { return _inner->touch(); }
    QCoro::Task<> close() override {
        // A second close must not lower the count again, but it is still passed on to the inner
        // file. There is no destructor that lowers it, so a file dropped without close() stays in
        // the count and shows up in the test.
        if (!_closed) {
            _closed = true;
            --*_open;
        }
        return _inner->close();
    }

private:
    std::unique_ptr<RecordingFile> _inner;
    std::shared_ptr<int> _open;
    bool _closed = false;
};

// A folder store that can limit the size of new files and refuse to open
// some names.
class ControlledStore final : public RecordingStore {
public:
    explicit ControlledStore(QString folder) : _inner(std::move(folder)) {}
    // Applies to files created after it is set; a negative value means no limit, and 0 refuses any
    // append that is not empty.
    qint64 createLimit = -1;
    // File names as in RecordingInfo::file, not the names of the recordings. Creating such a file
    // still works.
    QSet<QString> unopenable;
    // Calls to deleteFile, counted before the deletion is tried, so failed ones are included.
    int deletes = 0;
    // Files opened for reading and not yet closed.
    std::shared_ptr<int> openReaders = std::make_shared<int>(0);

    std::optional<QString> location() const override { return _inner.location(); }
    QCoro::Task<QStringList> names() override { return _inner.names(); }
    QCoro::Task<bool> exists(QString name) override { return _inner.exists(name); }
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override {
        QCoro::Task<std::unique_ptr<RecordingFile>> creating = _inner.create(name);
        std::unique_ptr<RecordingFile> file = co_await std::move(creating);
        // The limit is copied into the file, so a later change of createLimit does not affect it.
        if (createLimit >= 0) co_return std::make_unique<LimitedFile>(std::move(file), createLimit);
        co_return file;
    }
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override {
        // Inside a coroutine, so the error reaches the caller when the task is awaited.
        if (unopenable.contains(name)) throw FileSystemError(QStringLiteral("Permission denied: ") + name);
        QCoro::Task<std::unique_ptr<RecordingFile>> opening = _inner.open(name);
        std::unique_ptr<RecordingFile> file = co_await std::move(opening);
        // Files from create() are not wrapped like this, so a recording being written does not
        // raise openReaders.
        co_return std::make_unique<CountedFile>(std::move(file), openReaders);
    }
    QCoro::Task<> deleteFile(QString name) override {
        ++deletes;
        return _inner.deleteFile(name);
    }
    QCoro::Task<std::optional<DateTime>> modified(QString name) override { return _inner.modified(name); }

private:
    FolderRecordingStore _inner;
};

// What a test recording holds.
struct Content {
    std::vector<RecordingEntry> entries;
    // Not derived from the entries: a test that cares about the length has to set it.
    qint64 durationMicros = 0;
    QList<Bookmark> bookmarks;
    // A fixed time, so that recordings do not depend on the clock.
    DateTime start = DateTime::utc(2024, 6, 1, 12, 0, 0);
    QList<RecorderFilter> filters{RecorderFilter{QStringLiteral("#"), false, MqttQos::exactlyOnce, {}}};
    QString notes;
    std::optional<QString> projectName = QStringLiteral("Plant");
};

// write() passes on just the message, so the leading 0 of the entry has no effect on the file.
inline RecordingEntry msgEntry(qint64 offset, const QString& topic, const QByteArray& payload, bool retain = false) {
    RecordedMessage m = recording_test::message(offset, topic, payload);
    m.retain = retain;
    return MessageEntry{0, m};
}

inline RecordingEntry markerEntry(qint64 offset, const QString& kind) { return MarkerEntry{0, RecordingMarker{offset, kind}}; }

// A library over a temporary folder, its store reachable for failures.
struct TempLibrary {
    // Declared first and so destroyed last: the library and its store are gone before the folder
    // is removed.
    QTemporaryDir dir;
    // Not owned. It points to the store handed to the library and is valid as long as the library
    // keeps it.
    ControlledStore* store = nullptr;
    std::unique_ptr<RecordingLibrary> library;

    TempLibrary() {
        auto owned = std::make_unique<ControlledStore>(dir.path());
        // The pointer is taken before the move, after which owned is empty.
        store = owned.get();
        library = std::make_unique<RecordingLibrary>(std::move(owned));
    }

    RecordingInfo write(const QString& name, const Content& content) {
        auto file = runTask(library->create(name, content.start));
        // Read now, because the file moves into the writer below.
        const QString fileName = file->name();
        RecordingHeader header = recording_test::sampleHeader();
        // A new id for each recording, so that two in one library can be told apart.
        header.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        header.startedAt = content.start;
        header.filters = content.filters;
        header.projectName = content.projectName;
        auto writer = runTask(RecordingWriter::start(std::move(file), header));
        // Entries are written in the order given and are not sorted by offset here.
        for (const RecordingEntry& e : content.entries) {
            if (const auto* m = std::get_if<MessageEntry>(&e)) {
                writer->addMessage(m->message);
            } else {
                writer->addMarker(std::get<MarkerEntry>(e).marker);
            }
        }
        // The project name goes into the footer as well as the header. The writer has to be
        // finished before the library is told so and reads the file back.
        runTask(writer->finish(content.durationMicros, name, content.bookmarks, content.notes, content.projectName));
        library->finishedWriting(fileName);
        return *runTask(library->read(fileName));
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    // Lets a test show that a file was not changed. A file that cannot be opened gives an empty
    // result, which no real hash equals.
    QByteArray checksum(const QString& file) const {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    // Every entry of the recording, in file order.
    std::vector<RecordingEntry> entries(const RecordingInfo& info) {
        auto reader = runTask(library->open(info));
        std::vector<RecordingEntry> out;
        RecordingCursor cursor = reader->cursor();
        while (auto e = runTask(cursor.next())) out.push_back(*e);
        // Brings openReaders back down, so reading the entries does not disturb a later check of
        // the count.
        runTask(reader->close());
        return out;
    }
};

// "offset topic payload" for a message, "offset !kind" for a marker, with
// the retain flag as a trailing " r".
inline QStringList describe(const std::vector<RecordingEntry>& entries) {
    QStringList out;
    for (const RecordingEntry& e : entries) {
        if (const auto* m = std::get_if<MessageEntry>(&e)) {
            // The texts go in together in one arg() call, so a "%3" inside a topic or payload is
            // not taken for a place to fill.
            out << QStringLiteral("%1 %2 %3%4")
                       .arg(m->message.offsetMicros)
                       .arg(m->message.topic, QString::fromUtf8(m->message.payload),
                            m->message.retain ? QStringLiteral(" r") : QString());
        } else {
            const auto& k = std::get<MarkerEntry>(e).marker;
            out << QStringLiteral("%1 !%2").arg(k.offsetMicros).arg(k.kind);
        }
    }
    return out;
}

}  // namespace editor_test

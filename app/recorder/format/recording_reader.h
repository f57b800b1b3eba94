#pragma once

#include "app/recorder/format/recording_entry.h"
#include "app/recorder/format/recording_file.h"
#include "app/recorder/format/recording_footer.h"
#include "app/recorder/format/recording_header.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// One record as the scanner found it: valid frame and checksum. The body
// refers to the scanner's buffer and is good until its next call.
struct RawRecord {
    std::uint8_t type = 0;
    QByteArrayView body;
    qint64 position = 0;

    qint64 end() const;
};

// Reads records in file order from a start position up to an end position,
// checking each frame and checksum, and stops for good at the first position
// that holds no valid record. Reads ahead 1 MiB at a time.
class RecordScanner {
public:
    static constexpr qint64 kReadAhead = 1'048'576;

    RecordScanner(RecordingFile& file, qint64 start, qint64 end) : _file(&file), _position(start), _end(end), _validEnd(start) {}

    // The next valid record, or none (then none for good).
    QCoro::Task<std::optional<RawRecord>> next();

    // Without waiting: true with `out` set when the next record lies in the
    // buffer; false when it needs a read (`needsRead`) or the records ended.
    bool nextBuffered(RawRecord& out);
    bool needsRead() const { return _needBytes > 0 && !_ended; }
    // Reads what the next record needs into the buffer.
    QCoro::Task<> fill();
    // Stops the scan for good at a record that holds no valid entry
    // (`position`): the records end there short of their end.
    void stop(qint64 position) {
        _ended = true;
        _stoppedShortAt = position;
    }
    // Bytes of the file from `position` on, already read by the caller.
    void preload(QByteArray bytes, qint64 position) {
        _buffer = std::move(bytes);
        _bufferStart = position;
    }

    bool ended() const { return _ended; }
    qint64 position() const { return _position; }
    // Just past the last valid record (the start when there was none).
    qint64 validEnd() const { return _validEnd; }
    qint64 end() const { return _end; }
    // Once ended: where the first position that held no valid record lies
    // when that was before the end (a damaged, cut or oversize record);
    // none when the records ran up to the end.
    std::optional<qint64> stoppedShortAt() const { return _stoppedShortAt; }

private:
    bool covers(qint64 position, qint64 count) const {
        return position >= _bufferStart && position + count <= _bufferStart + _buffer.size();
    }

    RecordingFile* _file;
    qint64 _position;
    qint64 _end;
    qint64 _validEnd;
    bool _ended = false;
    std::optional<qint64> _stoppedShortAt;
    qint64 _needBytes = 0;
    QByteArray _buffer;
    qint64 _bufferStart = 0;
};

class RecordingReader;

// Where reading a recording's records stopped before the end the file gives
// them: the position of the first record that could not be read and that end.
struct RecordsDamage {
    qint64 position = 0;
    qint64 end = 0;

    bool operator==(const RecordsDamage&) const = default;
};

// What a check of every record found: the entries read up to where the
// records ended, and the damage when that was short of their end.
struct RecordsCheck {
    qint64 messages = 0;
    qint64 markers = 0;
    std::optional<RecordsDamage> damage;
};

// Reads a recording's entries in file order from a start position. Lazy:
// nothing is read before the first `next`. It knows the footer's topic list
// from the start, so it may begin at any seek entry.
class RecordingCursor {
public:
    RecordingCursor(const RecordingReader& reader, qint64 from);
    RecordingCursor(RecordingCursor&&) noexcept = default;
    ~RecordingCursor();

    // The next message or marker, or none at the end of the records.
    QCoro::Task<std::optional<RecordingEntry>> next();

    // After `next` gave none: where the records stopped short of the end
    // the file gives them (the footer of a finished file, the file's end
    // of an unfinished one), at a damaged or cut record; none when they
    // ran up to that end or the cursor has not ended.
    std::optional<RecordsDamage> damage() const;

private:
    friend class RecordingReader;
    friend class RecordingEntries;
    enum class Step { entry, read, end };
    // One entry if the buffer holds it; otherwise what must happen first.
    Step step(std::optional<RecordingEntry>& out);
    QCoro::Task<> prepare();
    bool prepared() const { return bool(_scanner); }
    // Reads what the next step needs.
    QCoro::Task<> fill();

    const RecordingReader* _reader;
    qint64 _start;
    QStringList _topics;
    std::unique_ptr<RecordScanner> _scanner;
};

// Every entry of a recording from its records' start, read only as the
// consumer asks for the next one, as an asynchronous range:
//
//     RecordingEntries entries = reader.entries();
//     for (auto it = co_await entries.begin(); it != entries.end(); co_await ++it) use(*it);
//
// An entry that the read-ahead buffer holds is handed out without
// suspending the consumer: the consumer's loop runs as a plain loop. Only a
// read that does not complete at once suspends it; the consumer is resumed
// from that read's completion, never from inside the previous step, so the
// stack stays flat however many entries are read, with or without the
// compiler's tail calls. Dropping the range stops the reading. A read error
// is thrown from the `co_await` that needed the read.
class RecordingEntries {
    struct State;

public:
    class Iterator {
    public:
        Iterator() = default;
        RecordingEntry& operator*() const { return *_state->current; }
        RecordingEntry* operator->() const { return &*_state->current; }
        // The awaitable step to the next entry.
        auto operator++();
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.atEnd() == b.atEnd(); }

    private:
        friend class RecordingEntries;
        explicit Iterator(State* state) : _state(state) {}
        bool atEnd() const { return !_state || !_state->current; }
        State* _state = nullptr;
    };

    // What `co_await begin()` and `co_await ++it` wait for: the next entry,
    // or the end.
    class Advance {
    public:
        bool await_ready() { return _state->stepBuffered(); }
        bool await_suspend(std::coroutine_handle<> consumer);
        Iterator await_resume();

    private:
        friend class RecordingEntries;
        explicit Advance(std::shared_ptr<State> state) : _state(std::move(state)) {}
        std::shared_ptr<State> _state;
    };

    RecordingEntries(RecordingEntries&&) noexcept = default;
    RecordingEntries& operator=(RecordingEntries&&) noexcept = default;
    ~RecordingEntries();

    Advance begin() { return Advance(_state); }
    Iterator end() const { return Iterator(); }
    // After the last entry: as RecordingCursor::damage.
    std::optional<RecordsDamage> damage() const { return _state->cursor.damage(); }

private:
    friend class RecordingReader;
    explicit RecordingEntries(const RecordingReader& reader);

    struct State : std::enable_shared_from_this<State> {
        explicit State(RecordingCursor c) : cursor(std::move(c)) {}
        // Moves on to the next entry without waiting: true when it is there
        // or the entries ended, false when a read must come first.
        bool stepBuffered();
        // Reads until the next entry is there or the entries ended, then
        // resumes the waiting consumer, if any. Catches everything.
        static QCoro::Task<> readOn(std::shared_ptr<State> state);

        RecordingCursor cursor;
        std::optional<RecordingEntry> current;
        bool ended = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

    std::shared_ptr<State> _state;
};

inline auto RecordingEntries::Iterator::operator++() { return Advance(_state->shared_from_this()); }

// An open recording file: its header, the footer of a finished file (read
// through the trailer, without a scan), cursors over its entries and the
// recovery that finishes an unfinished file.
class RecordingReader {
public:
    // Opening reads this much of the file's end at once: the trailer and,
    // mostly, the footer record.
    static constexpr qint64 kTailRead = 65'536;

    // Throws FormatException: "<name> is not an Ombrix recording" for a wrong
    // start block, the JSON decoder's error for undecodable header or footer
    // bytes, "<name> has a damaged header or footer: <error>" for a missing
    // key or a wrong value. The file is closed when opening fails.
    static QCoro::Task<std::unique_ptr<RecordingReader>> open(std::unique_ptr<RecordingFile> file);

    // A reader for one pass over every entry from the records' start (a
    // discovery's reading), opened without decoding the footer's JSON, which
    // in a recording of many topics is megabytes of per-topic summaries:
    // the trailer and the footer record's frame give only where the records
    // end. `footer()` is none; `footerPosition()` is set for a finished
    // file. A cursor from a seek entry needs the footer's topic list: open
    // with `open` for that. Throws as `open` does for the header.
    static QCoro::Task<std::unique_ptr<RecordingReader>> openForEntries(std::unique_ptr<RecordingFile> file);

    // A reader of a file that holds the same bytes as the one `opened`
    // reads (another view of one recording held in memory): it takes the
    // header and shares the footer without reading them again. Until either
    // reader's footer is replaced, both hand out the same footer object.
    static std::unique_ptr<RecordingReader> openLike(std::unique_ptr<RecordingFile> file, const RecordingReader& opened);

    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;
    ~RecordingReader();

    RecordingCursor cursor(std::optional<qint64> from = std::nullopt) const;
    // The last seek entry of the footer whose offset is not above the given
    // offset: where a cursor starts to reach that offset. None without a
    // footer, with an empty index, or when the first entry lies above it.
    std::optional<SeekEntry> seekEntryFor(qint64 offsetMicros) const;
    static std::optional<SeekEntry> seekEntryIn(const QList<SeekEntry>& index, qint64 offsetMicros);
    // Every entry from the records' start, read only as the consumer asks
    // for the next one; dropping the range stops the reading.
    RecordingEntries entries() const;
    // What a recovery of an unfinished file would write, found without
    // changing the file: the footer (recovered, its "recovered" marker
    // counted), the position after the last valid record where the file
    // would be cut, and the file's length.
    struct RecoveryPlan {
        RecordingFooter footer;
        qint64 cut = 0;
        qint64 length = 0;
    };
    QCoro::Task<RecoveryPlan> planRecovery(QString name) const;
    // Keeps the bytes [from, to) of the file somewhere else before a
    // recovery cuts them off; returns the name they are kept under. A
    // failure stops the recovery before the file changes.
    using KeepCutBytes = std::function<QCoro::Task<QString>(RecordingFile& file, qint64 from, qint64 to)>;
    // Cuts an unfinished file after its last valid record and appends a
    // "recovered" marker, a footer built from the records and the trailer,
    // in one append. With `keep`, bytes after the last valid record are
    // first handed to it and the footer's notes say where they are.
    // Returns the new footer.
    QCoro::Task<RecordingFooter> recover(QString name, KeepCutBytes keep = {});
    // The footer's note on bytes a recovery cut off and kept elsewhere.
    static QString keptBytesNote(qint64 from, qint64 to, const QString& keptAs);
    // Reads every record from the records' start, decoding without keeping
    // payloads, and says how many entries it read and where it stopped
    // short, if it did. Yields to the loop every 2,000 records.
    QCoro::Task<RecordsCheck> check() const;
    // Replaces the footer of a finished file: cuts the file where the old
    // footer record begins and appends the new footer record and a trailer
    // pointing at the same place, in one append. The header and the records
    // never move. Throws StateError "<name> has no footer to replace" when
    // the file had no footer when opened.
    QCoro::Task<> rewriteFooter(RecordingFooter footer);
    QCoro::Task<> close();

    RecordingFile& file() const { return *_file; }
    const RecordingHeader& header() const { return _header; }
    const std::optional<RecordingFooter>& footer() const { return *_footer; }
    qint64 recordsStart() const { return _recordsStart; }
    std::optional<qint64> footerPosition() const { return _footerPosition; }
    // Where the records end: the footer record of a finished file, else the
    // file's end. Scans measure their progress between this and `recordsStart`.
    QCoro::Task<qint64> recordsEnd() const;

private:
    RecordingReader(std::unique_ptr<RecordingFile> file) : _file(std::move(file)) {}
    QCoro::Task<> load(bool decodeFooter = true);
    QCoro::Task<> loadFooter();
    // Where the footer record begins, from the trailer and the record's
    // frame alone.
    QCoro::Task<> locateFooter();

    std::unique_ptr<RecordingFile> _file;
    RecordingHeader _header;
    qint64 _recordsStart = 0;
    void _setFooter(std::optional<RecordingFooter> footer);

    // Shared by the readers made with openLike; replaced, never changed.
    std::shared_ptr<const std::optional<RecordingFooter>> _footer = std::make_shared<const std::optional<RecordingFooter>>();
    std::optional<qint64> _footerPosition;
};

#pragma once

#include "app/recorder/format/recording_entry.h"
#include "app/recorder/format/recording_footer.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/storage/recording_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <memory>
#include <optional>

// One record as the scanner found it: valid frame and checksum. The body
// refers to the scanner's buffer and is good until its next call.
struct _RawRecord {
    std::uint8_t type = 0;
    QByteArrayView body;
    qint64 position = 0;

    qint64 end() const;
};

// Reads records in file order from a start position up to an end position,
// checking each frame and checksum, and stops for good at the first position
// that holds no valid record. Reads ahead 1 MiB at a time.
class _RecordScanner {
public:
    static constexpr qint64 kReadAhead = 1'048'576;

    _RecordScanner(RecordingFile& file, qint64 start, qint64 end) : _file(&file), _position(start), _end(end), _validEnd(start) {}

    // The next valid record, or none (then none for good).
    QCoro::Task<std::optional<_RawRecord>> next();

    // Without waiting: true with `out` set when the next record lies in the
    // buffer; false when it needs a read (`needsRead`) or the records ended.
    bool nextBuffered(_RawRecord& out);
    bool needsRead() const { return _needBytes > 0 && !_ended; }
    // Reads what the next record needs into the buffer.
    QCoro::Task<> fill();
    // Stops the scan at the current position for good.
    void stop() { _ended = true; }
    // Bytes of the file from `position` on, already read by the caller.
    void preload(QByteArray bytes, qint64 position) {
        _buffer = std::move(bytes);
        _bufferStart = position;
    }

    bool ended() const { return _ended; }
    qint64 position() const { return _position; }
    // Just past the last valid record (the start when there was none).
    qint64 validEnd() const { return _validEnd; }

private:
    bool covers(qint64 position, qint64 count) const {
        return position >= _bufferStart && position + count <= _bufferStart + _buffer.size();
    }

    RecordingFile* _file;
    qint64 _position;
    qint64 _end;
    qint64 _validEnd;
    bool _ended = false;
    qint64 _needBytes = 0;
    QByteArray _buffer;
    qint64 _bufferStart = 0;
};

class RecordingReader;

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

private:
    friend class RecordingReader;
    enum class Step { entry, read, end };
    // One entry if the buffer holds it; otherwise what must happen first.
    Step step(std::optional<RecordingEntry>& out);
    QCoro::Task<> prepare();

    const RecordingReader* _reader;
    qint64 _start;
    QStringList _topics;
    std::unique_ptr<_RecordScanner> _scanner;
};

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
    // for the next one; dropping the generator stops the reading.
    QCoro::AsyncGenerator<RecordingEntry> entries() const;
    // Cuts an unfinished file after its last valid record and appends a
    // "recovered" marker, a footer built from the records and the trailer,
    // in one append. Returns the new footer.
    QCoro::Task<RecordingFooter> recover(QString name);
    // Replaces the footer of a finished file: cuts the file where the old
    // footer record begins and appends the new footer record and a trailer
    // pointing at the same place, in one append. The header and the records
    // never move. Throws StateError "<name> has no footer to replace" when
    // the file had no footer when opened.
    QCoro::Task<> rewriteFooter(RecordingFooter footer);
    QCoro::Task<> close();

    RecordingFile& file() const { return *_file; }
    const RecordingHeader& header() const { return _header; }
    const std::optional<RecordingFooter>& footer() const { return _footer; }
    qint64 recordsStart() const { return _recordsStart; }
    std::optional<qint64> footerPosition() const { return _footerPosition; }
    // Where the records end: the footer record of a finished file, else the
    // file's end. Scans measure their progress between this and `recordsStart`.
    QCoro::Task<qint64> recordsEnd() const;

private:
    RecordingReader(std::unique_ptr<RecordingFile> file) : _file(std::move(file)) {}
    QCoro::Task<> load();
    QCoro::Task<> loadFooter();

    std::unique_ptr<RecordingFile> _file;
    RecordingHeader _header;
    qint64 _recordsStart = 0;
    std::optional<RecordingFooter> _footer;
    std::optional<qint64> _footerPosition;
};

#pragma once

#include "app/common/utils/async_lock.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_file.h"
#include "app/recorder/format/recording_footer.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/format/recording_marker.h"
#include "app/recorder/format/seek_entry.h"
#include "app/recorder/format/summary_builder.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Writes one recording file strictly by appending: the start block, then a
// topic record before each topic's first message, the message and marker
// records, and at the end the footer with the summary and seek index and
// the trailer. Records collect in memory until the caller flushes.
class RecordingWriter {
public:
    // Monotonic time in microseconds; tests pass their own.
    using Clock = std::function<qint64()>;

    static constexpr qsizetype kFlushThreshold = 262'144;       // 256 KiB
    static constexpr qint64 kTouchIntervalMicros = 5'000'000;    // 5 s
    static constexpr qint64 kSeekInterval = 1000;                 // messages per seek entry

    // Writes the start block of a freshly created file and appends it before
    // returning; a failing append fails the call (the caller gives the file up).
    static QCoro::Task<std::unique_ptr<RecordingWriter>> start(std::unique_ptr<RecordingFile> file,
                                                                RecordingHeader header, Clock clock = {});

    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    ~RecordingWriter();

    // Buffers the message's records; never writes by itself. A message whose
    // record would pass the format's 64 MiB bound keeps only as much payload
    // as fits, flagged truncated with its full length. Throws StateError when
    // finished.
    void addMessage(const RecordedMessage& message);
    void addMarker(const RecordingMarker& marker);

    // True once 256 KiB are buffered.
    bool needsFlush() const { return _buffer.size() >= kFlushThreshold; }
    // Appends what is buffered; with nothing buffered, touches a file that
    // has not been written or touched for 5 s. An append failure marks the
    // writer failed (nothing more is written) and is passed on.
    QCoro::Task<> flush();
    // Writes the footer and the trailer, flushes and closes the file.
    // Duration: the larger of `durationMicros` and the latest message offset.
    QCoro::Task<RecordingFooter> finish(qint64 durationMicros, QString name, QList<Bookmark> bookmarks = {},
                                        QString notes = {}, std::optional<QString> projectName = std::nullopt);
    // Ends the writer without footer: appends what is buffered (unless
    // failed) and closes the file, closing it even when that append fails.
    QCoro::Task<> abandon();

    // Every byte produced so far, buffered ones included: the file position
    // of the next record.
    qint64 length() const { return _length; }
    RecordingFile& file() const { return *_file; }
    const RecordingHeader& header() const { return _header; }
    const SummaryBuilder& summaryBuilder() const { return _summary; }
    bool isFinished() const { return _finished; }
    bool isFailed() const { return _failed; }

private:
    RecordingWriter(std::unique_ptr<RecordingFile> file, RecordingHeader header, Clock clock);
    void write(const QByteArray& bytes);
    void requireOpen() const;
    QCoro::Task<> flushLocked();

    std::unique_ptr<RecordingFile> _file;
    RecordingHeader _header;
    Clock _clock;
    SummaryBuilder _summary;
    QHash<QString, std::uint32_t> _topicIndexes;
    QStringList _topics;
    QList<SeekEntry> _seekIndex;
    QByteArray _buffer;
    QByteArray _spare;  // a buffer already appended, for the next records
    qint64 _length = 0;
    qint64 _latestOffset = 0;
    bool _finished = false;
    bool _failed = false;
    qint64 _lastWriteOrTouch = 0;
    AsyncLock _flushing;
};

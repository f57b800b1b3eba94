/*
 * Collects encoded records in a memory buffer and appends them to a recording file in the order
 * they were produced. Adding a message or marker is synchronous and also feeds the summary, while
 * the flush coroutine moves the buffer to the file under a lock. New records may arrive while an
 * append is suspended, so the buffer is swapped out first and the length counter covers buffered
 * bytes too. A failed append is final: later records are dropped, and abandon is what remains to
 * close the file.
 */
#include "app/recorder/format/recording_writer.h"

#include "app/recorder/format/record_codec.h"
#include "app/recorder/format/recorded_properties.h"
#include "vlm_kit/src/service/errors.h"

#include <QElapsedTimer>
#include <exception>

namespace {

// Counts from the first call in the process, so only differences between two values mean anything.
qint64 monotonicMicros() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

}  // namespace

RecordingWriter::RecordingWriter(std::unique_ptr<RecordingFile> file, RecordingHeader header, Clock clock)
    : _file(std::move(file)), _header(std::move(header)), _clock(clock ? std::move(clock) : Clock(monotonicMicros)) {
    // Creation counts as a write, so an idle file is first touched a full interval later.
    _lastWriteOrTouch = _clock();
    // The 64 KiB on top let the record that crosses the flush threshold fit, if it is no larger,
    // without the buffer growing.
    _buffer.reserve(kFlushThreshold + 64 * 1024);
}

RecordingWriter::~RecordingWriter() = default;

QCoro::Task<std::unique_ptr<RecordingWriter>> RecordingWriter::start(std::unique_ptr<RecordingFile> file,
                                                                      RecordingHeader header, Clock clock) {
    std::unique_ptr<RecordingWriter> writer(new RecordingWriter(std::move(file), std::move(header), std::move(clock)));
    // Reads the header from the writer because the parameter has been moved from.
    writer->write(RecordCodec::encodeStart(writer->_header.toJson()));
    QCoro::Task<> first = writer->flush();
    co_await std::move(first);
    co_return writer;
}

void RecordingWriter::requireOpen() const {
    if (_finished) throw StateError(QStringLiteral("The recording %1 is already finished").arg(_file->name()));
}

void RecordingWriter::write(const QByteArray& bytes) {
    // _length stays as well, so it keeps the value flushLocked settled on after the failure.
    if (_failed) return;
    _buffer.append(bytes);
    _length += bytes.size();
}

void RecordingWriter::addMessage(const RecordedMessage& message) {
    requireOpen();
    std::uint32_t index;
    auto known = _topicIndexes.constFind(message.topic);
    if (known == _topicIndexes.cend()) {
        // Indexes count up from 0 in order of first appearance, so an index is also the topic's
        // position in _topics, which goes into the footer.
        index = std::uint32_t(_topics.size());
        _topics.append(message.topic);
        _topicIndexes.insert(message.topic, index);
        write(RecordCodec::encodeTopic(index, message.topic));
    } else {
        index = *known;
    }

    // Messages before this one, so it must be read before _summary.add below. Entries fall on
    // messages 0, 1000, 2000 and so on. Taking _length after the topic record makes the entry
    // point at the message record itself.
    const qint64 n = _summary.summary().messages;
    if (n % kSeekInterval == 0) _seekIndex.append(SeekEntry{message.offsetMicros, _length, n});

    // Null means that no properties are stored; the size sums below test for that.
    QByteArray properties;
    if (RecordedProperties::hasContent(message.properties)) {
        properties = RecordCodec::encodeJson(RecordedProperties::toJson(*message.properties));
    }

    qint64 bodyLength = RecordCodec::kMessageHead + message.payload.size() + (properties.isNull() ? 0 : 4 + properties.size());
    const RecordedMessage* stored = &message;
    // Declared out here because stored may still point to it after the block.
    RecordedMessage cut;
    if (bodyLength > RecordCodec::kMaxBodyLength) {
        // Readers take a longer record for the end of the file: keep what
        // fits of the payload and say it was cut, with its full length.
        if (RecordCodec::kMessageHead + 4 + properties.size() > RecordCodec::kMaxBodyLength) properties = QByteArray();
        const qint64 room = RecordCodec::kMaxBodyLength - RecordCodec::kMessageHead -
                            (properties.isNull() ? 0 : 4 + properties.size());
        cut = message;
        cut.payload = message.payload.first(qsizetype(room));
        // The message may have come in already cut, with a payloadLength above the bytes it
        // carries.
        cut.payloadLength = std::max<qint64>(message.payloadLength, message.payload.size());
        cut.truncated = true;
        stored = &cut;
    }

    // Encodes straight into the buffer without going through write, so the failure check and the
    // length count are repeated here.
    if (!_failed) {
        const qsizetype before = _buffer.size();
        RecordCodec::appendMessage(_buffer, *stored, index, properties);
        _length += _buffer.size() - before;
    }
    // Takes the stored form, so a cut made above is counted as one.
    _summary.add(*stored);
    // Offsets need not arrive in order; finish uses the largest as a lower limit for the duration.
    _latestOffset = std::max(_latestOffset, message.offsetMicros);
}

void RecordingWriter::addMarker(const RecordingMarker& marker) {
    requireOpen();
    write(RecordCodec::encodeMarker(marker));
    _summary.addMarker(marker);
}

QCoro::Task<> RecordingWriter::flush() {
    // One flush at a time: bytes reach the file in the order produced, and
    // none follow an append that failed.
    auto guard = co_await _flushing.acquire();
    QCoro::Task<> work = flushLocked();
    co_await std::move(work);
}

QCoro::Task<> RecordingWriter::flushLocked() {
    // Only the flush that met the failure throws. Later ones return quietly, so ask isFailed for
    // the state.
    if (_failed) co_return;
    const qint64 now = _clock();
    if (_buffer.isEmpty()) {
        if (now - _lastWriteOrTouch >= kTouchIntervalMicros) {
            _lastWriteOrTouch = now;
            try {
                QCoro::Task<> touching = _file->touch();
                co_await std::move(touching);
            } catch (const std::exception&) {
                // The time stamp only tells a live file from an idle one.
            }
        }
        co_return;
    }
    _lastWriteOrTouch = now;
    // The full buffer moves to bytes, the spare takes its place and the spare is left empty.
    // Records added during the append go into the new buffer and cannot change the bytes being
    // written.
    QByteArray bytes = std::exchange(_buffer, std::exchange(_spare, QByteArray()));
    _buffer.reserve(kFlushThreshold + 64 * 1024);
    const qint64 lengthAtAppend = _length;
    const qint64 count = bytes.size();
    std::exception_ptr error;
    try {
        QCoro::Task<> appending = _file->append(bytes);
        co_await std::move(appending);
    } catch (...) {
        // Kept for later because a handler cannot contain co_await, and the file's length is still
        // to be asked for.
        error = std::current_exception();
    }
    // A buffer that one huge message grew beyond 655,360 bytes is released instead of kept.
    if (!error) {
        // Once the file has let go of the bytes, their memory takes the next
        // records, without fresh pages from the system each time.
        if (bytes.isDetached() && bytes.capacity() <= 2 * (kFlushThreshold + 64 * 1024)) {
            bytes.resize(0);  // keeps the capacity
            _spare = std::move(bytes);
        }
        co_return;
    }

    // Set before the next suspension, so records added meanwhile are dropped.
    _failed = true;
    const qint64 producedSince = _length - lengthAtAppend;
    // The length before the failed append. With 1000 at the append, 300 bytes in it and 50
    // produced since, _length is 1050 and this gives 700. It serves only when the file cannot tell
    // its real length, which may include part of the append.
    const qint64 expected = _length - count - producedSince;
    _buffer.clear();
    qint64 real = -1;
    try {
        QCoro::Task<qint64> asking = _file->length();
        real = co_await std::move(asking);
    } catch (const std::exception&) {
        real = -1;
    }
    _length = real >= 0 ? real : expected;
    std::rethrow_exception(error);
}

QCoro::Task<RecordingFooter> RecordingWriter::finish(qint64 durationMicros, QString name, QList<Bookmark> bookmarks,
                                                     QString notes, std::optional<QString> projectName) {
    requireOpen();
    if (_failed) throw StateError(QStringLiteral("The recording %1 could not be written").arg(_file->name()));
    RecordingFooter footer(std::max(durationMicros, _latestOffset), std::move(name), false);
    footer.notes = std::move(notes);
    footer.bookmarks = std::move(bookmarks);
    footer.projectName = std::move(projectName);
    footer.topics = _topics;
    footer.summary = _summary.summary();
    footer.seekIndex = _seekIndex;
    // Must be taken before the footer is written, as the trailer records where the footer starts.
    const qint64 footerPosition = _length;
    write(RecordCodec::encodeFooter(footer.toJson()));
    write(RecordCodec::encodeTrailer(footerPosition));
    // Set before the first suspension, so nothing can be added behind the trailer. If the flush
    // throws, the file is still open, and abandon can close it because it does not call
    // requireOpen.
    _finished = true;
    QCoro::Task<> flushing = flush();
    co_await std::move(flushing);
    QCoro::Task<> closing = _file->close();
    co_await std::move(closing);
    co_return footer;
}

QCoro::Task<> RecordingWriter::abandon() {
    _finished = true;
    std::exception_ptr error;
    try {
        QCoro::Task<> flushing = flush();
        co_await std::move(flushing);
    } catch (...) {
        // Held back until the file is closed. If closing throws too, that error is the one passed
        // on.
        error = std::current_exception();
    }
    QCoro::Task<> closing = _file->close();
    co_await std::move(closing);
    if (error) std::rethrow_exception(error);
}

/*
 * Reads a recording's framed records and finishes files that have no footer. Opening takes the
 * header from the file's start and looks for the footer through the trailer at its end.
 * RecordScanner then walks the frames in between, RecordingCursor turns them into messages and
 * markers, and RecordingEntries offers the cursor as an asynchronous range. check and planRecovery
 * drive a scanner directly, and recover writes what planRecovery worked out. Cursors and scanners
 * hold plain pointers to the reader and its file, so the reader must outlive them.
 */
#include "app/recorder/format/recording_reader.h"

#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/crc32.h"
#include "app/recorder/format/record_codec.h"
#include "app/recorder/format/summary_builder.h"
#include "vlm_kit/src/service/errors.h"

#include <exception>

namespace {

// Enters a topic record's name in `topics`. An index may name an existing
// topic or the next one; one further on is damage (a crafted index must not
// make the list grow without bound).
bool enterTopic(QStringList& topics, QByteArrayView body) {
    const auto topic = RecordCodec::decodeTopic(body);
    if (!topic || qint64(topic->first) > qint64(topics.size())) return false;
    // With three topics known, index 3 appends, 0 to 2 overwrite, and 4 was turned away above.
    if (qint64(topic->first) == topics.size()) {
        topics.append(topic->second);
    } else {
        // A cursor that starts with the footer's topic list comes here when it meets the topic
        // records themselves, so a repeated index must not count as damage.
        topics[qsizetype(topic->first)] = topic->second;
    }
    return true;
}

// The lookup hands out a pointer into `topics`, which must not change during the call. Its size
// check keeps an index taken from the file from reaching past the list.
std::optional<RecordedMessage> decodeMessage(const QStringList& topics, QByteArrayView body, bool copyPayload = true) {
    return RecordCodec::decodeMessage(
        body,
        [&topics](std::uint32_t index) -> const QString* {
            return qint64(index) < topics.size() ? &topics[qsizetype(index)] : nullptr;
        },
        copyPayload);
}

// Runs `read` and turns what fromJson throws for a missing key or a wrong value into a
// FormatException that names the file. A FormatException, such as one for a malformed time, passes
// through unchanged.
template <typename T, typename F>
T readRecord(const QString& fileName, F read) {
    try {
        return read();
    } catch (const FormatException&) {
        throw;
    } catch (const std::exception& e) {
        throw FormatException(QStringLiteral("%1 has a damaged header or footer: %2").arg(fileName, QString::fromUtf8(e.what())));
    }
}

}  // namespace

// The same sum by which nextBuffered moves on, so a record's end is the position of the next one.
qint64 RawRecord::end() const { return position + body.size() + RecordCodec::kFrameOverhead; }

// The checks run from cheap to costly: room for a head, head in the buffer, plausible length,
// whole record in the buffer, checksum. The two exits that need a read set `_needBytes` for fill.
// `_position` moves only past a valid record, so the call can simply be repeated after a fill.
bool RecordScanner::nextBuffered(RawRecord& out) {
    _needBytes = 0;
    if (_ended) return false;
    const qint64 p = _position;
    // No bytes left is a clean end; a few stray bytes, too short for a frame head, count as a
    // short stop.
    if (_end - p < RecordCodec::kFrameHead) {
        _ended = true;
        if (p < _end) _stoppedShortAt = p;
        return false;
    }
    if (!covers(p, RecordCodec::kFrameHead)) {
        _needBytes = RecordCodec::kFrameHead;
        return false;
    }
    const char* head = _buffer.constData() + (p - _bufferStart);
    const qint64 length = RecordCodec::readU32(head + 1);
    // Checked before a read of this size is asked for, so a damaged length cannot cause a huge
    // read. The sum is done in qint64, where a 32-bit length cannot overflow it.
    if (length > RecordCodec::kMaxBodyLength || _end - p < length + RecordCodec::kFrameOverhead) {
        _ended = true;
        _stoppedShortAt = p;
        return false;
    }
    if (!covers(p, length + RecordCodec::kFrameOverhead)) {
        _needBytes = length + RecordCodec::kFrameOverhead;
        return false;
    }
    // The checksum covers the head as well as the body, so a changed type or length byte fails it
    // too.
    const QByteArrayView framed(head, RecordCodec::kFrameHead + length);
    if (Crc32::of(framed) != RecordCodec::readU32(head + RecordCodec::kFrameHead + length)) {
        _ended = true;
        _stoppedShortAt = p;
        return false;
    }
    out.type = std::uint8_t(head[0]);
    out.body = QByteArrayView(head + RecordCodec::kFrameHead, length);
    out.position = p;
    _position = p + length + RecordCodec::kFrameOverhead;
    _validEnd = _position;
    return true;
}

// Does nothing unless nextBuffered has asked for bytes, so the two are called in turn.
QCoro::Task<> RecordScanner::fill() {
    if (!needsRead()) co_return;
    // Normally 1 MiB; a record that needs 3 MiB gets 3 MiB, and with 10,000 bytes left before the
    // end only those are read. nextBuffered has already made sure that the needed bytes lie before
    // `_end`.
    const qint64 wanted = std::min(std::max(_needBytes, kReadAhead), _end - _position);
    // The next read starts at the current position: nothing of the old
    // buffer is needed, and letting it go lets the file reuse it.
    _buffer = QByteArray();
    // If the read throws, the buffer is empty and `_needBytes` still set, so a later fill asks for
    // the same bytes again.
    _bufferStart = _position;
    QCoro::Task<QByteArray> reading = _file->read(_position, wanted);
    QByteArray bytes = co_await std::move(reading);
    if (bytes.size() < _needBytes) {
        // The file is shorter than it was: the records end here.
        _ended = true;
        _stoppedShortAt = _position;
        co_return;
    }
    // A read that gave less than `wanted` but enough for the next record is kept; later records
    // ask for their own reads.
    _buffer = std::move(bytes);
    _bufferStart = _position;
    _needBytes = 0;
}

// A record larger than the read-ahead takes two fills from an empty buffer: the first brings its
// head and thereby its length, the second the whole record.
QCoro::Task<std::optional<RawRecord>> RecordScanner::next() {
    RawRecord record;
    while (true) {
        if (nextBuffered(record)) co_return record;
        if (!needsRead()) co_return std::nullopt;
        QCoro::Task<> filling = fill();
        co_await std::move(filling);
    }
}

// Without a decoded footer the list starts empty and fills from the topic records on the way, so
// such a cursor has to begin at the records' start to resolve its messages.
RecordingCursor::RecordingCursor(const RecordingReader& reader, qint64 from) : _reader(&reader), _start(from) {
    if (reader.footer()) _topics = reader.footer()->topics;
}

RecordingCursor::~RecordingCursor() = default;

// Frames the scanner refuses and contents that step refuses both end up in stoppedShortAt, so both
// are reported here.
std::optional<RecordsDamage> RecordingCursor::damage() const {
    if (!_scanner || !_scanner->ended() || !_scanner->stoppedShortAt()) return std::nullopt;
    return RecordsDamage{*_scanner->stoppedShortAt(), _scanner->end()};
}

QCoro::Task<> RecordingCursor::prepare() {
    if (_scanner) co_return;
    qint64 end = 0;
    if (_reader->footerPosition()) {
        end = *_reader->footerPosition();
    } else {
        QCoro::Task<qint64> asking = _reader->file().length();
        end = co_await std::move(asking);
    }
    // Checked again because the wait for the length may have suspended: a scanner made in the
    // meantime is kept along with its progress.
    if (!_scanner) _scanner = std::make_unique<RecordScanner>(_reader->file(), _start, end);
}

// Needs prepare first, as it uses the scanner unchecked. Topic records only update `_topics` and
// the loop goes on; a message or marker leaves it.
RecordingCursor::Step RecordingCursor::step(std::optional<RecordingEntry>& out) {
    RawRecord record;
    while (_scanner->nextBuffered(record)) {
        switch (record.type) {
        case RecordCodec::messageRecord: {
            std::optional<RecordedMessage> message = decodeMessage(_topics, record.body);
            if (!message) {
                // The frame was valid, so the scanner has already moved past this record; stop
                // ends the scan and reports the damage at the record's own start.
                _scanner->stop(record.position);
                return Step::end;
            }
            out.emplace(MessageEntry{record.position, std::move(*message)});
            return Step::entry;
        }
        case RecordCodec::topicRecord:
            if (!enterTopic(_topics, record.body)) {
                _scanner->stop(record.position);
                return Step::end;
            }
            break;
        case RecordCodec::markerRecord: {
            std::optional<RecordingMarker> marker = RecordCodec::decodeMarker(record.body);
            if (!marker) {
                _scanner->stop(record.position);
                return Step::end;
            }
            out.emplace(MarkerEntry{record.position, std::move(*marker)});
            return Step::entry;
        }
        default:
            break;  // footers and unknown types are skipped
        }
    }
    return _scanner->needsRead() ? Step::read : Step::end;
}

// After the end, further calls give none again, because an ended scanner never starts over.
QCoro::Task<std::optional<RecordingEntry>> RecordingCursor::next() {
    QCoro::Task<> preparing = prepare();
    co_await std::move(preparing);
    std::optional<RecordingEntry> entry;
    while (true) {
        const Step s = step(entry);
        if (s == Step::entry) co_return entry;
        if (s == Step::end) co_return std::nullopt;
        QCoro::Task<> filling = _scanner->fill();
        co_await std::move(filling);
    }
}

RecordingReader::~RecordingReader() = default;

// The offsets are copied as they stand, which holds only while both files have the same bytes. A
// footer replaced through one reader does not show in the other.
std::unique_ptr<RecordingReader> RecordingReader::openLike(std::unique_ptr<RecordingFile> file, const RecordingReader& opened) {
    std::unique_ptr<RecordingReader> reader(new RecordingReader(std::move(file)));
    reader->_header = opened._header;
    reader->_recordsStart = opened._recordsStart;
    reader->_footer = opened._footer;
    reader->_footerPosition = opened._footerPosition;
    return reader;
}

// Makes a new object instead of changing the old one, which other readers may share. A reference
// obtained from footer() stays good only as long as some reader still holds the old object.
void RecordingReader::_setFooter(std::optional<RecordingFooter> footer) {
    _footer = std::make_shared<const std::optional<RecordingFooter>>(std::move(footer));
}

// When load throws, the unique_ptr drops the half-opened reader and its file with it.
QCoro::Task<std::unique_ptr<RecordingReader>> RecordingReader::open(std::unique_ptr<RecordingFile> file) {
    std::unique_ptr<RecordingReader> reader(new RecordingReader(std::move(file)));
    QCoro::Task<> loading = reader->load();
    co_await std::move(loading);
    co_return reader;
}

QCoro::Task<std::unique_ptr<RecordingReader>> RecordingReader::openForEntries(std::unique_ptr<RecordingFile> file) {
    std::unique_ptr<RecordingReader> reader(new RecordingReader(std::move(file)));
    QCoro::Task<> loading = reader->load(false);
    co_await std::move(loading);
    co_return reader;
}

// Each step needs the one before: the prefix gives the header's length, that length gives
// `_recordsStart`, and the footer search uses it as the lowest position a footer may have.
QCoro::Task<> RecordingReader::load(bool decodeFooter) {
    const QString name = _file->name();
    QCoro::Task<QByteArray> readingPrefix = _file->read(0, RecordCodec::kPrefixSize);
    const QByteArray prefix = co_await std::move(readingPrefix);
    const std::optional<std::uint32_t> headerLength = RecordCodec::decodePrefix(prefix);
    if (!headerLength) throw FormatException(QStringLiteral("%1 is not an Ombrix recording").arg(name));
    QCoro::Task<QByteArray> readingHeader = _file->read(RecordCodec::kPrefixSize, *headerLength);
    const QByteArray headerBytes = co_await std::move(readingHeader);
    // A header cut short may still hold a whole JSON object; its records
    // would then start past the end of the file.
    if (headerBytes.size() < qint64(*headerLength)) {
        throw FormatException(QStringLiteral("The JSON text is malformed: it ends after %1 of its %2 bytes")
                                  .arg(headerBytes.size())
                                  .arg(*headerLength));
    }
    // Decoded outside readRecord, so malformed JSON keeps the decoder's own error.
    const ordered_json headerJson = RecordCodec::decodeJson(headerBytes);
    _header = readRecord<RecordingHeader>(name, [&] { return RecordingHeader::fromJson(headerJson); });
    _recordsStart = RecordCodec::kPrefixSize + qint64(*headerLength);
    QCoro::Task<> footer = decodeFooter ? loadFooter() : locateFooter();
    co_await std::move(footer);
}

// Each early return leaves `_footerPosition` unset, and the file then counts as unfinished. Only
// the trailer and the footer's frame head are read; the body is neither read nor checked against
// its checksum.
QCoro::Task<> RecordingReader::locateFooter() {
    QCoro::Task<qint64> asking = _file->length();
    const qint64 fileLength = co_await std::move(asking);
    if (fileLength < _recordsStart + RecordCodec::kTrailerSize) co_return;
    const qint64 trailerAt = fileLength - RecordCodec::kTrailerSize;
    QCoro::Task<QByteArray> readingTrailer = _file->read(trailerAt, RecordCodec::kTrailerSize);
    const QByteArray trailer = co_await std::move(readingTrailer);
    const std::optional<qint64> position = RecordCodec::decodeTrailer(trailer);
    // Between the position and the trailer there must be room for at least a frame with an empty
    // body.
    if (!position || *position < _recordsStart || trailerAt - *position < RecordCodec::kFrameOverhead) co_return;
    QCoro::Task<QByteArray> readingHead = _file->read(*position, RecordCodec::kFrameHead);
    const QByteArray head = co_await std::move(readingHead);
    if (head.size() != RecordCodec::kFrameHead || std::uint8_t(head[0]) != RecordCodec::footerRecord) co_return;
    // A frame that does not fit before the trailer is no footer: the
    // records then run to the file's end, as for an unfinished file.
    if (*position + RecordCodec::kFrameOverhead + qint64(RecordCodec::readU32(head.constData() + 1)) > trailerAt) co_return;
    _footerPosition = *position;
}

// A missing or invalid trailer or footer frame returns quietly and leaves the file unfinished. A
// footer whose checksum holds but whose JSON cannot be read throws instead, and opening fails.
QCoro::Task<> RecordingReader::loadFooter() {
    QCoro::Task<qint64> asking = _file->length();
    const qint64 fileLength = co_await std::move(asking);
    if (fileLength < _recordsStart + RecordCodec::kTrailerSize) co_return;
    // One read takes the trailer and, in all but very large recordings, the
    // footer record before it.
    const qint64 trailerAt = fileLength - RecordCodec::kTrailerSize;
    // A file of 1,000,000 bytes is read from 934,464 on; one of 10,000 bytes whose records start
    // at 300 is read from 300, so the header is not read twice.
    const qint64 tailAt = std::max(_recordsStart, fileLength - kTailRead);
    QCoro::Task<QByteArray> readingTail = _file->read(tailAt, fileLength - tailAt);
    QByteArray tail = co_await std::move(readingTail);
    if (tail.size() != fileLength - tailAt) co_return;
    const std::optional<qint64> position = RecordCodec::decodeTrailer(QByteArrayView(tail).last(RecordCodec::kTrailerSize));
    if (!position || *position < _recordsStart || *position >= trailerAt) co_return;
    // Ending the scan at the trailer refuses a footer frame that would run into it.
    RecordScanner scanner(*_file, *position, trailerAt);
    // A footer that begins before `tailAt` is not covered by these bytes; the scanner then reads
    // it from the file.
    scanner.preload(std::move(tail), tailAt);
    QCoro::Task<std::optional<RawRecord>> scanning = scanner.next();
    const std::optional<RawRecord> record = co_await std::move(scanning);
    if (!record || record->type != RecordCodec::footerRecord) co_return;
    const ordered_json footerJson = RecordCodec::decodeJson(record->body);
    _setFooter(readRecord<RecordingFooter>(_file->name(), [&] { return RecordingFooter::fromJson(footerJson); }));
    // Set last, so a footer that fails to decode leaves no position behind.
    _footerPosition = *position;
}

RecordingCursor RecordingReader::cursor(std::optional<qint64> from) const {
    return RecordingCursor(*this, from.value_or(_recordsStart));
}

RecordingEntries RecordingReader::entries() const { return RecordingEntries(*this); }

QCoro::Task<> RecordingCursor::fill() {
    QCoro::Task<> filling = _scanner->fill();
    co_await std::move(filling);
}

RecordingEntries::RecordingEntries(const RecordingReader& reader) : _state(std::make_shared<State>(reader.cursor())) {}

// A range that was moved from has no state left. Otherwise a running readOn holds its own
// reference, so the state outlives the range until that read is done.
RecordingEntries::~RecordingEntries() {
    // A read still under way finishes without resuming a consumer that is gone.
    if (_state) _state->waiter = {};
}

// `current` is emptied first, so at the end it stays empty, which is how an iterator recognises
// the end. It also means that a reference taken from the previous entry is gone after each step.
// Before prepare there is no scanner to step, hence the early false.
bool RecordingEntries::State::stepBuffered() {
    current.reset();
    if (ended) return true;
    if (!cursor.prepared()) return false;
    switch (cursor.step(current)) {
    case RecordingCursor::Step::entry: return true;
    case RecordingCursor::Step::end: ended = true; return true;
    case RecordingCursor::Step::read: return false;
    }
    return false;
}

// Takes the shared_ptr by value, so the coroutine's own frame keeps the state alive. Nobody awaits
// this task once the consumer is suspended, so an exception is stored for await_resume instead of
// leaving here.
QCoro::Task<> RecordingEntries::State::readOn(std::shared_ptr<State> state) {
    try {
        if (!state->cursor.prepared()) {
            QCoro::Task<> preparing = state->cursor.prepare();
            co_await std::move(preparing);
        }
        while (!state->stepBuffered()) {
            QCoro::Task<> filling = state->cursor.fill();
            co_await std::move(filling);
        }
    } catch (...) {
        state->error = std::current_exception();
        state->current.reset();
        state->ended = true;
    }
    // The handle is taken out before resuming, because the consumer may await the next entry and
    // register itself again during the resume. When the reads completed at once, no waiter is set
    // and nothing is resumed.
    if (std::coroutine_handle<> waiter = std::exchange(state->waiter, {})) waiter.resume();
}

// A QCoro task starts running when it is called, so readOn has already reached its first real wait
// or its end here. The waiter is set only afterwards, which relies on the read completing on this
// same thread's event loop.
bool RecordingEntries::Advance::await_suspend(std::coroutine_handle<> consumer) {
    QCoro::Task<> reading = State::readOn(_state);
    // Reads that completed at once: the consumer goes on without suspending.
    if (reading.isReady()) return false;
    // Otherwise the read's completion resumes it; the task runs on unowned.
    _state->waiter = consumer;
    return true;
}

RecordingEntries::Iterator RecordingEntries::Advance::await_resume() {
    // The error is thrown once; `ended` is set by then, so a further step gives the end.
    if (_state->error) std::rethrow_exception(std::exchange(_state->error, nullptr));
    return Iterator(_state.get());
}

// Rebuilds topics, summary and seek index from the records alone, up to the file's end. It stops
// at the first record whose frame or content is invalid.
QCoro::Task<RecordingReader::RecoveryPlan> RecordingReader::planRecovery(QString name) const {
    QCoro::Task<qint64> asking = _file->length();
    const qint64 fileLength = co_await std::move(asking);
    RecordScanner scanner(*_file, _recordsStart, fileLength);
    SummaryBuilder builder;
    QStringList topics;
    QList<SeekEntry> seekIndex;
    qint64 latest = 0;
    qint64 cut = _recordsStart;
    YieldCounter every;
    RawRecord record;
    bool damaged = false;
    while (!damaged) {
        if (!scanner.nextBuffered(record)) {
            if (!scanner.needsRead()) break;
            QCoro::Task<> filling = scanner.fill();
            co_await std::move(filling);
            continue;
        }
        switch (record.type) {
        case RecordCodec::messageRecord: {
            // Only summarised, never kept: no copy of the payload.
            const std::optional<RecordedMessage> message = decodeMessage(topics, record.body, false);
            if (!message) {
                // `continue` skips the update of `cut` and leaves through the loop condition, so
                // the bad record falls into the part to cut off.
                damaged = true;
                continue;
            }
            // Read before the message is added, so it is this message's own index: 2,500 messages
            // give seek entries for 0, 1,000 and 2,000.
            const qint64 count = builder.summary().messages;
            if (count % 1000 == 0) seekIndex.append(SeekEntry{message->offsetMicros, record.position, count});
            builder.add(*message);
            // Takes the maximum, not the last value, so an offset lower than an earlier one does
            // not shorten the duration.
            latest = std::max(latest, message->offsetMicros);
            break;
        }
        case RecordCodec::topicRecord:
            if (!enterTopic(topics, record.body)) {
                damaged = true;
                continue;
            }
            break;
        case RecordCodec::markerRecord: {
            const std::optional<RecordingMarker> marker = RecordCodec::decodeMarker(record.body);
            if (!marker) {
                damaged = true;
                continue;
            }
            builder.addMarker(*marker);
            latest = std::max(latest, marker->offsetMicros);
            break;
        }
        default:
            break;
        }
        // Reached only after the content decoded as well, so everything before `cut` is readable;
        // it stays at the records' start when the first record is bad.
        cut = record.end();
        if (every.tick()) {
            QCoro::Task<> yielding = yieldToLoop();
            co_await std::move(yielding);
        }
    }

    // Counted here although it is not in the file yet, so that the summary matches the file once
    // recover has written the marker at the same offset.
    const RecordingMarker recovered{latest, QStringLiteral("recovered")};
    builder.addMarker(recovered);
    RecordingFooter footer(latest, std::move(name), true);
    footer.topics = topics;
    footer.summary = builder.summary();
    footer.seekIndex = seekIndex;
    co_return RecoveryPlan{std::move(footer), cut, fileLength};
}

// From 900 to 1,000 the note speaks of 100 bytes from byte 900 on. `keptAs` goes in last, so a
// "%1" inside that name stays plain text.
QString RecordingReader::keptBytesNote(qint64 from, qint64 to, const QString& keptAs) {
    return QStringLiteral("Recovered: %1 bytes from byte %2 on could not be read and are kept in %3.")
        .arg(to - from)
        .arg(from)
        .arg(keptAs);
}

// The order protects the data: plan, keep the bytes, cut, append, and only then update this
// reader. A failure in planning or keeping leaves the file as it was.
QCoro::Task<RecordingFooter> RecordingReader::recover(QString name, KeepCutBytes keep) {
    QCoro::Task<RecoveryPlan> planning = planRecovery(std::move(name));
    RecoveryPlan plan = co_await std::move(planning);
    RecordingFooter footer = std::move(plan.footer);
    const qint64 cut = plan.cut;
    // When the valid records reach the file's end there is nothing to keep, and the notes stay
    // empty.
    if (keep && plan.length > cut) {
        // Nothing is cut off before it is safe elsewhere.
        QCoro::Task<QString> keeping = keep(*_file, cut, plan.length);
        const QString keptAs = co_await std::move(keeping);
        footer.notes = keptBytesNote(cut, plan.length, keptAs);
    }

    QCoro::Task<> truncating = _file->truncate(cut);
    co_await std::move(truncating);

    // The duration is the plan's latest offset, so this is the marker the summary already counts.
    const RecordingMarker recovered{footer.durationMicros, QStringLiteral("recovered")};
    QByteArray tail = RecordCodec::encodeMarker(recovered);
    // The trailer needs the footer's position in the whole file, behind the marker: with a cut at
    // 5,000 and a marker of 30 bytes it is 5,030.
    const qint64 footerPosition = cut + tail.size();
    tail.append(RecordCodec::encodeFooter(footer.toJson()));
    tail.append(RecordCodec::encodeTrailer(footerPosition));
    QCoro::Task<> appending = _file->append(std::move(tail));
    co_await std::move(appending);

    _setFooter(footer);
    _footerPosition = footerPosition;
    co_return footer;
}

// Judges a record as the cursor does, with the same topic list and decoders, but counts entries
// instead of handing them out. For a finished file it ends before the footer record.
QCoro::Task<RecordsCheck> RecordingReader::check() const {
    QCoro::Task<qint64> measuring = recordsEnd();
    const qint64 end = co_await std::move(measuring);
    RecordScanner scanner(*_file, _recordsStart, end);
    QStringList topics = *_footer ? (*_footer)->topics : QStringList();
    RecordsCheck result;
    YieldCounter every;
    RawRecord record;
    while (!scanner.ended()) {
        if (!scanner.nextBuffered(record)) {
            if (!scanner.needsRead()) break;
            QCoro::Task<> filling = scanner.fill();
            co_await std::move(filling);
            continue;
        }
        switch (record.type) {
        case RecordCodec::messageRecord:
            if (decodeMessage(topics, record.body, false)) {
                ++result.messages;
            } else {
                // stop ends the loop at its next test; the refused message is not counted, and its
                // position becomes the damage below.
                scanner.stop(record.position);
            }
            break;
        case RecordCodec::topicRecord:
            if (!enterTopic(topics, record.body)) scanner.stop(record.position);
            break;
        case RecordCodec::markerRecord:
            if (RecordCodec::decodeMarker(record.body)) {
                ++result.markers;
            } else {
                scanner.stop(record.position);
            }
            break;
        default:
            break;
        }
        if (every.tick()) {
            QCoro::Task<> yielding = yieldToLoop();
            co_await std::move(yielding);
        }
    }
    if (scanner.stoppedShortAt()) result.damage = RecordsDamage{*scanner.stoppedShortAt(), end};
    co_return result;
}

QCoro::Task<> RecordingReader::rewriteFooter(RecordingFooter footer) {
    // Both are needed: a reader from openForEntries knows the position but holds no decoded
    // footer, and is refused too.
    if (!_footerPosition || !*_footer) {
        throw StateError(QStringLiteral("%1 has no footer to replace").arg(_file->name()));
    }
    const qint64 position = *_footerPosition;
    // Encoded before the file is cut, so a footer that cannot be encoded leaves the file
    // untouched.
    QByteArray tail = RecordCodec::encodeFooter(footer.toJson());
    tail.append(RecordCodec::encodeTrailer(position));
    QCoro::Task<> truncating = _file->truncate(position);
    co_await std::move(truncating);
    QCoro::Task<> appending = _file->append(std::move(tail));
    co_await std::move(appending);
    // `_footerPosition` stays as it is, since the new record begins where the old one did.
    _setFooter(std::move(footer));
}

QCoro::Task<> RecordingReader::close() {
    QCoro::Task<> closing = _file->close();
    co_await std::move(closing);
}

std::optional<SeekEntry> RecordingReader::seekEntryFor(qint64 offsetMicros) const {
    if (!*_footer) return std::nullopt;
    return seekEntryIn((*_footer)->seekIndex, offsetMicros);
}

// Expects the index in ascending order of offset, as the loop stops at the first entry above the
// target. With entries at 0, 500 and 900, an offset of 700 gives 500 and 900 gives 900; of several
// entries with equal offsets the last one wins.
std::optional<SeekEntry> RecordingReader::seekEntryIn(const QList<SeekEntry>& index, qint64 offsetMicros) {
    std::optional<SeekEntry> found;
    for (const SeekEntry& entry : index) {
        if (entry.offsetMicros > offsetMicros) break;
        found = entry;
    }
    return found;
}

// Without a footer the length is asked for on each call, so the answer follows the file's current
// size.
QCoro::Task<qint64> RecordingReader::recordsEnd() const {
    if (_footerPosition) co_return *_footerPosition;
    QCoro::Task<qint64> measuring = _file->length();
    const qint64 length = co_await std::move(measuring);
    co_return length;
}

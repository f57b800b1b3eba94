/*
 * Checks how recordings are opened, read in order and recovered, mostly on byte arrays held by an
 * in-memory file whose counters show what was read. Some tests put files together from single
 * records, so that damage sits at a known byte; others let the writer produce them. Entries come
 * out through a generator or a cursor, and both stop at the first record that cannot be trusted to
 * follow. Recovery cuts the file there, then adds a "recovered" marker and a footer, so the tests
 * reopen the changed bytes to see the result. The last tests bound how much is read ahead and how
 * deep the stack grows.
 */
#include "app/recorder/format/record_codec.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/io_recording_file.h"
#include "recording_test_files.h"
#include "run_task.h"
#include "vlm_kit/src/service/errors.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <QtEndian>
#include <gtest/gtest.h>

namespace recording_reader_test {

using namespace recording_test;
using test_support::runTask;

// Builds a record of any type with a valid checksum. A declaredLength of 0 or more replaces the
// true body length in the head, and the checksum covers that head too, so a test can have a wrong
// length that the checksum does not give away.
QByteArray frame(std::uint8_t type, const QByteArray& body, qint64 declaredLength = -1) {
    QByteArray head(5, Qt::Uninitialized);
    head[0] = char(type);
    qToLittleEndian<std::uint32_t>(std::uint32_t(declaredLength < 0 ? body.size() : declaredLength), head.data() + 1);
    QByteArray crc(4, Qt::Uninitialized);
    qToLittleEndian<std::uint32_t>(RecordCodec::crcOf(head, body), crc.data());
    return head + body + crc;
}

QByteArray startBlock() { return RecordCodec::encodeStart(sampleHeader().toJson()); }

// A topic record has to come before the first message that uses its index, so the two are made
// together.
QByteArray topicAndMessage(std::uint32_t index, const QString& topic, qint64 offset, const QByteArray& payload) {
    return RecordCodec::encodeTopic(index, topic) + RecordCodec::encodeMessage(message(offset, topic, payload), index);
}

// Opens a reader over a copy of the bytes. Through keep the caller gets the state shared with the
// reader's file, and can see what recovery wrote or how often the file was read. Errors from
// opening reach the caller as exceptions.
std::unique_ptr<RecordingReader> openBytes(const QByteArray& bytes, std::shared_ptr<MemoryFileState>* keep = nullptr) {
    auto state = std::make_shared<MemoryFileState>();
    state->bytes = bytes;
    if (keep) *keep = state;
    return runTask(RecordingReader::open(std::make_unique<MemoryRecordingFile>(state)));
}

// Both begin() and the increment may have to read from the file, so each is awaited. The reader is
// taken by reference and has to outlive the task.
QCoro::Task<std::vector<RecordingEntry>> collect(const RecordingReader& reader) {
    std::vector<RecordingEntry> out;
    auto gen = reader.entries();
    auto it = co_await gen.begin();
    while (it != gen.end()) {
        out.push_back(*it);
        co_await ++it;
    }
    co_return out;
}

std::vector<RecordingEntry> entries(const RecordingReader& reader) { return runTask(collect(reader)); }

// Reduces entries to short texts in file order, with markers as "marker:" and their kind, so that
// whole sequences can be compared in one line.
QStringList payloads(const std::vector<RecordingEntry>& list) {
    QStringList out;
    for (const RecordingEntry& e : list) {
        if (const auto* m = std::get_if<MessageEntry>(&e)) {
            out << QString::fromUtf8(m->message.payload);
        } else {
            out << QStringLiteral("marker:") + std::get<MarkerEntry>(e).marker.kind;
        }
    }
    return out;
}

// A finished or unfinished recording written by the writer.
QByteArray written(int messages, bool finish, std::function<void(RecordingWriter&, int)> extra = {}) {
    // The state is shared with the file that the writer owns, so the bytes can still be taken
    // after the recording has ended. Messages are 1000 microseconds apart and use three topics in
    // turn; extra runs right after message i was added.
    auto state = std::make_shared<MemoryFileState>();
    auto writer = runTask(RecordingWriter::start(std::make_unique<MemoryRecordingFile>(state), sampleHeader()));
    for (int i = 0; i < messages; ++i) {
        writer->addMessage(message(i * 1000, QStringLiteral("topic/%1").arg(i % 3), QByteArray::number(i)));
        if (extra) extra(*writer, i);
    }
    if (finish) {
        runTask(writer->finish(0, QStringLiteral("r")));
    } else {
        // Ends the file without a footer, as an interrupted recording would be.
        runTask(writer->abandon());
    }
    return state->bytes;
}

// A record of unknown type with a valid frame is passed over, while one that breaks a rule ends
// the reading. Each case lies between two good messages, so "two" is seen only if the reader got
// past it.
TEST(RecordingReader, RecordsEndAtTheFirstInvalidOne) {
    const QByteArray start = startBlock();
    const QByteArray first = topicAndMessage(0, QStringLiteral("a"), 1, "one");
    const QByteArray second = RecordCodec::encodeMessage(message(2, QStringLiteral("a"), "two"), 0);
    QByteArray badCrc = second;
    // Flips one bit of the stored checksum and leaves the body as it was.
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 1);
    struct Case {
        const char* what;
        QByteArray between;
        QStringList expected;
    };
    // The two long bodies sit on either side of the limit: 67,108,864 bytes (64 MiB) are accepted
    // and skipped, and one more ends the reading even though the frame is complete and its
    // checksum right.
    const Case cases[] = {
        {"unknown record type 5", frame(5, "whatever"), {"one", "two"}},
        {"an old footer record", RecordCodec::encodeFooter(ordered_json{{"name", "x"}}), {"one", "two"}},
        {"body length 67,108,864", frame(5, QByteArray(67'108'864, 'z')), {"one", "two"}},
        {"body length 67,108,865", frame(5, QByteArray(67'108'865, 'z')), {"one"}},
        {"a checksum mismatch", badCrc, {"one"}},
        {"a crafted topic index", RecordCodec::encodeTopic(0xFFFFFFF0u, QStringLiteral("x")), {"one"}},
        {"an unknown topic index", RecordCodec::encodeMessage(message(3, QStringLiteral("b"), "x"), 7), {"one"}},
        {"a topic record shorter than its index", frame(1, "ab"), {"one"}},
        {"a marker without JSON", frame(3, QByteArray(8, '\0') + "{"), {"one"}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<MemoryFileState> state;
        auto reader = openBytes(start + first + c.between + second, &state);
        EXPECT_EQ(payloads(entries(*reader)), c.expected) << c.what;
        // Recovery cuts where reading stopped, and keeps what was read.
        const RecordingFooter footer = runTask(reader->recover(QStringLiteral("r")));
        EXPECT_EQ(footer.summary.messages, c.expected.size()) << c.what;
        // The recovered file must open as a finished one, with the marker that recovery added
        // after the messages that were kept.
        auto reopened = openBytes(state->bytes);
        ASSERT_TRUE(reopened->footer()) << c.what;
        QStringList expected = c.expected;
        expected << QStringLiteral("marker:recovered");
        EXPECT_EQ(payloads(entries(*reopened)), expected) << c.what;
    }
}

// Every reader knows where the records stopped short of the end the file
// gives them: the footer of a finished file, the end of an unfinished one.
TEST(RecordingReader, ReadersSayWhereTheRecordsStopShort) {
    const QByteArray start = startBlock();
    const QByteArray first = topicAndMessage(0, QStringLiteral("a"), 1, "one");
    const QByteArray second = RecordCodec::encodeMessage(message(2, QStringLiteral("a"), "two"), 0);
    QByteArray badCrc = second;
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 1);
    // A message that claims properties it does not carry, with a valid checksum.
    QByteArray impossibleBody = second.mid(5, second.size() - 9);
    // Byte 12 of the body holds the flags, after eight bytes of offset and four of topic index.
    // The frame is then built again, so its checksum matches and only the contents are impossible.
    impossibleBody[12] = char(impossibleBody[12] | 0x10);
    const QByteArray impossible = frame(2, impossibleBody);
    // Declares one byte more than the limit but carries a single byte.
    const QByteArray oversize = frame(2, "x", 67'108'865);
    // The cases put their damage directly after the first message; the stray bytes come one
    // message later, which is why that case adds the size of second.
    const qint64 damageAt = start.size() + first.size();
    struct Case {
        const char* what;
        QByteArray records;
        bool finish;
        QStringList expected;
        std::optional<qint64> stoppedAt;  // none: whole
    };
    // A record cut to 7 bytes has its whole head and two bytes of body. Four stray bytes are too
    // few even for a head, and still count as damage and not as a proper end.
    const Case cases[] = {
        {"whole, finished", first + second, true, {"one", "two"}, std::nullopt},
        {"whole, unfinished", first + second, false, {"one", "two"}, std::nullopt},
        {"a checksum mismatch, finished", first + badCrc + second, true, {"one"}, damageAt},
        {"a checksum mismatch, unfinished", first + badCrc + second, false, {"one"}, damageAt},
        {"an oversize length", first + oversize + second, true, {"one"}, damageAt},
        {"impossible flags", first + impossible + second, true, {"one"}, damageAt},
        {"a record cut short at the end", first + second.first(7), false, {"one"}, damageAt},
        {"four stray bytes at the end", first + second + QByteArray("abcd"), false, {"one", "two"}, damageAt + second.size()},
    };
    for (const Case& c : cases) {
        QByteArray bytes = start + c.records;
        if (c.finish) {
            // A footer that counts two messages, as the writer left it.
            const qint64 footerAt = bytes.size();
            RecordingFooter footer(2, QStringLiteral("r"), false);
            footer.topics = QStringList{QStringLiteral("a")};
            footer.summary.messages = 2;
            bytes += RecordCodec::encodeFooter(footer.toJson()) + RecordCodec::encodeTrailer(footerAt);
        }
        auto reader = openBytes(bytes);
        ASSERT_EQ(reader->footer().has_value(), c.finish) << c.what;
        // The place the records should reach: the footer's position in a finished file, the file's
        // length in an unfinished one. Damage is reported as the span from the stopping point to
        // here.
        const qint64 end = runTask(reader->recordsEnd());
        const std::optional<RecordsDamage> expected =
            c.stoppedAt ? std::optional<RecordsDamage>(RecordsDamage{*c.stoppedAt, end}) : std::nullopt;

        RecordingEntries range = reader->entries();
        QStringList seen;
        // The lambda is a coroutine that uses its captures after it was suspended. It stays alive
        // until runTask returns, because the temporary lasts to the end of the full expression.
        runTask([&]() -> QCoro::Task<> {
            for (auto it = co_await range.begin(); it != range.end(); co_await ++it) {
                if (const auto* m = std::get_if<MessageEntry>(&*it)) seen << QString::fromUtf8(m->message.payload);
            }
        }());
        EXPECT_EQ(seen, c.expected) << c.what;
        EXPECT_EQ(range.damage(), expected) << c.what;

        RecordingCursor cursor = reader->cursor();
        // Runs the cursor to its end, since it reports damage only once it has stopped.
        while (runTask(cursor.next())) {
        }
        EXPECT_EQ(cursor.damage(), expected) << c.what;

        // The check must agree with both ways of reading, in the count as well as in the damaged
        // span.
        const RecordsCheck check = runTask(reader->check());
        EXPECT_EQ(check.messages, c.expected.size()) << c.what;
        EXPECT_EQ(check.damage, expected) << c.what;
    }
    // A cursor that has not ended says nothing yet.
    auto reader = openBytes(start + first + badCrc + second);
    // The file is damaged after the first message, but the cursor has not got there.
    RecordingCursor cursor = reader->cursor();
    ASSERT_TRUE(runTask(cursor.next()));
    EXPECT_FALSE(cursor.damage());
}

// A recovery that is handed a keeper gives it every byte it cuts off before
// the file changes, and its footer says where they went; one whose keeper
// fails leaves the file as it was.
TEST(RecordingReader, RecoveryKeepsWhatItCutsOff) {
    const QByteArray start = startBlock();
    const QByteArray first = topicAndMessage(0, QStringLiteral("a"), 1, "one");
    QByteArray bad = RecordCodec::encodeMessage(message(2, QStringLiteral("a"), "two"), 0);
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 1);
    // A valid record behind the damage. Reading never reaches it, so it is cut off as well and has
    // to be among the bytes that are kept.
    const QByteArray after = RecordCodec::encodeMessage(message(3, QStringLiteral("a"), "three"), 0);
    const QByteArray original = start + first + bad + after;

    std::shared_ptr<MemoryFileState> state;
    auto reader = openBytes(original, &state);
    QByteArray kept;
    // The keeper gets the file and the span to be cut, from inclusive and to exclusive, and
    // returns the name that goes into the footer's notes.
    const RecordingFooter footer = runTask(reader->recover(
        QStringLiteral("r"), [&kept](RecordingFile& file, qint64 from, qint64 to) -> QCoro::Task<QString> {
            kept = co_await file.read(from, to - from);
            co_return QStringLiteral("r.mqttrec.damaged-1");
        }));
    EXPECT_EQ(kept, bad + after);
    EXPECT_EQ(footer.notes.toStdString(),
              QStringLiteral("Recovered: %1 bytes from byte %2 on could not be read and are kept in r.mqttrec.damaged-1.")
                  .arg(bad.size() + after.size())
                  .arg(start.size() + first.size())
                  .toStdString());
    EXPECT_TRUE(state->bytes.startsWith(start + first));
    // The note must be in the file and not just in the footer that was returned.
    EXPECT_EQ(openBytes(state->bytes)->footer()->notes, footer.notes);

    // Nothing to cut: no keeping, no note.
    bool asked = false;
    auto whole = openBytes(start + first);
    const RecordingFooter plain = runTask(whole->recover(QStringLiteral("r"), [&asked](RecordingFile&, qint64, qint64) -> QCoro::Task<QString> {
        asked = true;
        co_return QString();
    }));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(plain.notes.isEmpty());

    std::shared_ptr<MemoryFileState> failing;
    auto refused = openBytes(original, &failing);
    // The co_return after the throw is not reached; it makes the lambda a coroutine, so that the
    // error arrives when the task is awaited.
    EXPECT_THROW(runTask(refused->recover(QStringLiteral("r"), [](RecordingFile&, qint64, qint64) -> QCoro::Task<QString> {
                     throw FileSystemError(QStringLiteral("No space left on device"));
                     co_return QString();
                 })),
                 FileSystemError);
    // The keeper runs before the first change to the file, so its failure leaves the bytes exactly
    // as they were.
    EXPECT_EQ(failing->bytes, original);
}

// The smallest file that opens: a header and no records. Recovery has no offset to go by, so both
// the duration and the time of its marker are 0.
TEST(RecordingReader, StartBlockOnly) {
    std::shared_ptr<MemoryFileState> state;
    auto reader = openBytes(startBlock(), &state);
    EXPECT_EQ(reader->header(), sampleHeader());
    EXPECT_FALSE(reader->footer());
    EXPECT_TRUE(entries(*reader).empty());
    const RecordingFooter footer = runTask(reader->recover(QStringLiteral("only start")));
    EXPECT_EQ(footer.durationMicros, 0);
    EXPECT_TRUE(footer.recovered);
    EXPECT_EQ(footer.summary.messages, 0);
    EXPECT_EQ(footer.summary.markers.size(), 1);
    EXPECT_EQ(footer.summary.markers.value(QStringLiteral("recovered")), 1);
    auto reopened = openBytes(state->bytes);
    ASSERT_TRUE(reopened->footer());
    // The footer returned by recovery equals the one read back from the file.
    EXPECT_EQ(*reopened->footer(), footer);
    const auto list = entries(*reopened);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<MarkerEntry>(list[0]).marker, (RecordingMarker{0, QStringLiteral("recovered")}));
}

TEST(RecordingReader, HalfRecordCutsAndRecovery) {
    const QByteArray full = written(3, false);
    // Rebuilt by hand to learn its length; the assertion below makes sure that it really is the
    // end of the file.
    const QByteArray last = RecordCodec::encodeMessage(message(2000, QStringLiteral("topic/2"), "2"), 2);
    ASSERT_TRUE(full.endsWith(last));
    // Leaves one byte of the last record, half of it, or all but two bytes, which breaks inside
    // the checksum. In none of these may message "2" appear.
    for (const qsizetype cutInto : {qsizetype(1), last.size() / 2, last.size() - 2}) {
        std::shared_ptr<MemoryFileState> state;
        auto reader = openBytes(full.first(full.size() - last.size() + cutInto), &state);
        EXPECT_EQ(payloads(entries(*reader)), (QStringList{"0", "1"})) << cutInto;
        runTask(reader->recover(QStringLiteral("r")));
        // What lies before the broken record is not rewritten.
        EXPECT_TRUE(state->bytes.startsWith(full.first(full.size() - last.size())));
        auto reopened = openBytes(state->bytes);
        ASSERT_TRUE(reopened->footer());
        EXPECT_TRUE(reopened->footer()->recovered);
        // The last topic's record lies before the cut message and stays.
        EXPECT_EQ(reopened->footer()->topics, (QStringList{"topic/0", "topic/1", "topic/2"}));
        EXPECT_EQ(payloads(entries(*reopened)), (QStringList{"0", "1", "marker:recovered"}));
    }
}

TEST(RecordingReader, RecoveredDurationTakesLateMarkersAndOldFootersAreSkipped) {
    // The marker is at 50,000 microseconds while the last message is at 1000, so the two rules for
    // the duration give different results.
    QByteArray bytes = written(2, true, [](RecordingWriter& w, int i) {
        if (i == 1) w.addMarker({50'000, QStringLiteral("connectionLost")});
    });
    auto finished = openBytes(bytes);
    EXPECT_EQ(finished->footer()->durationMicros, 1000);  // a written duration ignores markers
    bytes.chop(1);                                       // a damaged trailer
    std::shared_ptr<MemoryFileState> state;
    // With its trailer damaged the file counts as unfinished, though the old footer is still a
    // whole record among the others. Reading passes over it, and after recovery it yields no entry
    // either.
    auto reader = openBytes(bytes, &state);
    EXPECT_FALSE(reader->footer());
    const RecordingFooter footer = runTask(reader->recover(QStringLiteral("r")));
    // Recovery takes the latest offset of messages and markers alike, here 50,000 and not 1000.
    EXPECT_EQ(footer.durationMicros, 50'000);
    EXPECT_EQ(footer.summary.markers.value(QStringLiteral("connectionLost")), 1);
    auto reopened = openBytes(state->bytes);
    EXPECT_EQ(payloads(entries(*reopened)), (QStringList{"0", "1", "marker:connectionLost", "marker:recovered"}));
}

TEST(RecordingReader, FinishedRecordingEntriesAndCursorFromASeekEntry) {
    // Markers follow messages 999 and 1999, so 2500 messages give 2502 entries.
    const QByteArray bytes = written(2500, true, [](RecordingWriter& w, int i) {
        if (i % 1000 == 999) w.addMarker({qint64(i) * 1000, QStringLiteral("triggerFired")});
    });
    auto reader = openBytes(bytes);
    ASSERT_TRUE(reader->footer());
    const auto list = entries(*reader);
    ASSERT_EQ(list.size(), 2502u);
    EXPECT_EQ(payloads(list).count(QStringLiteral("marker:triggerFired")), 2);
    // Entries end before the footer, whose position bounds the reading.
    for (const auto& e : list) EXPECT_LT(entryPosition(e), *reader->footerPosition());

    // The second seek entry stands for message 1000, and a cursor can start at its position.
    const SeekEntry seek = reader->footer()->seekIndex.at(1);
    EXPECT_EQ(seek.index, 1000);
    RecordingCursor cursor = reader->cursor(seek.position);
    const auto first = runTask(cursor.next());
    ASSERT_TRUE(first);
    const RecordedMessage& m = std::get<MessageEntry>(*first).message;
    EXPECT_EQ(m.payload, "1000");
    // 1000 % 3 is 1. The record that names topic/1 is near the start of the file, before the seek
    // position, so the cursor must know the name without having read that record.
    EXPECT_EQ(m.topic, QStringLiteral("topic/1"));
    EXPECT_EQ(m.offsetMicros, seek.offsetMicros);
}

// The second reader takes header, footer and position from the first instead of reading them
// again, but reads records through its own file.
TEST(RecordingReader, AReaderLikeAnotherSharesItsFooterAndReadsItsOwnFile) {
    const QByteArray bytes = written(2500, true);
    std::shared_ptr<MemoryFileState> first, second = std::make_shared<MemoryFileState>();
    auto reader = openBytes(bytes, &first);
    second->bytes = bytes;
    auto like = RecordingReader::openLike(std::make_unique<MemoryRecordingFile>(second), *reader);
    ASSERT_TRUE(like->footer());
    // Compares addresses: both readers refer to the same footer object, not to equal copies.
    EXPECT_EQ(&*like->footer(), &*reader->footer());
    EXPECT_EQ(like->header().id, reader->header().id);
    EXPECT_EQ(like->footerPosition(), reader->footerPosition());
    // 1,500,000 microseconds is message 1500. The entry chosen is the last one not after it,
    // message 1000, from where reading goes forward.
    EXPECT_EQ(like->seekEntryFor(1'500'000)->index, 1000);
    // Reading through the second reader must leave the first file's counter where it is.
    const int readsBefore = first->reads;
    EXPECT_EQ(entries(*like).size(), 2500u);
    EXPECT_EQ(first->reads, readsBefore);
    EXPECT_GT(second->reads, 0);
    // A footer written through one reader is that reader's own.
    RecordingFooter renamed = *reader->footer();
    renamed.name = QStringLiteral("renamed");
    runTask(reader->rewriteFooter(renamed));
    EXPECT_EQ(reader->footer()->name, QStringLiteral("renamed"));
    // The rewrite gives the first reader a new footer and does not change the shared object under
    // the second.
    EXPECT_EQ(like->footer()->name, QStringLiteral("r"));
}

// Opening fails with a FormatException when the start block cannot be read or when a footer that
// was found has wrong contents. Each case checks how the message begins, so that the reason is the
// intended one.
TEST(RecordingReader, OpeningFailures) {
    const QByteArray start = startBlock();
    ordered_json noId = sampleHeader().toJson();
    noId.erase("id");
    const QByteArray finished = written(1, true);
    // The trailer is the last 13 bytes and holds the footer's position.
    const qint64 footerAt = RecordCodec::decodeTrailer(finished.right(13)).value();
    // Frame, checksum and trailer are all right here; just the type of "name" is wrong.
    const QByteArray damagedFooter = finished.first(footerAt) + RecordCodec::encodeFooter(ordered_json{{"name", 1}}) +
                                     RecordCodec::encodeTrailer(footerAt);
    struct Case {
        const char* what;
        QByteArray bytes;
        QString message;  // prefix of the error
    };
    // The five bytes "MQREC" end before the version. In the fifth case the length bytes 00 40 00
    // 00 mean 16,384, more than the file has; the JSON in it is complete, yet it is refused,
    // because the declared length counts.
    const Case cases[] = {
        {"too short", "MQREC", "test.mqttrec is not an Ombrix recording"},
        {"wrong version", QByteArray("MQREC\x02", 6) + start.mid(6), "test.mqttrec is not an Ombrix recording"},
        {"header longer than the file", start.first(start.size() - 5), "The JSON text is malformed"},
        {"a whole header object in fewer bytes than its length",
         QByteArray("MQREC\x01", 6) + QByteArray("\0\x40\0\0", 4) + sampleHeader().toJson().dump().c_str(),
         "The JSON text is malformed"},
        {"header without id", RecordCodec::encodeStart(noId), "test.mqttrec has a damaged header or footer: \"id\" is missing"},
        {"footer with a wrong type", damagedFooter, "test.mqttrec has a damaged header or footer: \"name\" must be a text"},
    };
    for (const Case& c : cases) {
        try {
            openBytes(c.bytes);
            // Reached only if opening did not throw, which is a failure too.
            ADD_FAILURE() << c.what;
        } catch (const FormatException& e) {
            EXPECT_TRUE(e.message().startsWith(c.message)) << c.what << ": " << e.message().toStdString();
        }
    }
}

// A wrong trailer is no error: the file opens as unfinished and its records can still be read.
TEST(RecordingReader, TrailersThatDoNotLeadToAFooterLeaveTheFileUnfinished) {
    const QByteArray records = startBlock() + topicAndMessage(0, QStringLiteral("a"), 1, "one");
    const qint64 footerAt = records.size();
    const QByteArray footer = RecordCodec::encodeFooter(ordered_json{{"name", "n"}, {"durationMicros", 1}});
    struct Case {
        const char* what;
        QByteArray bytes;
        bool finished;
    };
    // Position 3 falls inside the start block, and the size of the start block is where the first
    // topic record begins, so neither leads to a footer. An extra byte in front of the trailer
    // does no harm, since the footer is found by position and not by counting back.
    const Case cases[] = {
        {"a proper trailer", records + footer + RecordCodec::encodeTrailer(footerAt), true},
        {"position past the end", records + footer + RecordCodec::encodeTrailer(1'000'000), false},
        {"position before the records", records + footer + RecordCodec::encodeTrailer(3), false},
        {"position at a message", records + footer + RecordCodec::encodeTrailer(startBlock().size()), false},
        {"magic damaged", records + footer + RecordCodec::encodeTrailer(footerAt).replace("MQEND", "MQENX"), false},
        {"a byte between footer and trailer", records + footer + "x" + RecordCodec::encodeTrailer(footerAt), true},
    };
    for (const Case& c : cases) {
        auto reader = openBytes(c.bytes);
        EXPECT_EQ(reader->footer().has_value(), c.finished) << c.what;
        EXPECT_EQ(payloads(entries(*reader)).first(), QStringLiteral("one")) << c.what;
    }
}

// A reader for one pass over the entries finds where the records end from
// the trailer and the footer's frame, never reads the footer's body, and
// hands out what a fully opened reader does.
TEST(RecordingReader, AReaderForEntriesLeavesTheFooterUnreadAndReadsTheSameEntries) {
    const QByteArray records = startBlock() + topicAndMessage(0, QStringLiteral("a"), 1, "one");
    const qint64 footerAt = records.size();
    const QByteArray footer = RecordCodec::encodeFooter(ordered_json{{"name", "n"}, {"durationMicros", 1}});
    QByteArray longFrame = footer;
    // The declared body length becomes that of the whole record, 9 bytes too many, so the footer
    // would run into the 13 bytes of the trailer. The checksum is not renewed, but the length
    // alone settles this case.
    qToLittleEndian<std::uint32_t>(std::uint32_t(footer.size()), longFrame.data() + 1);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool finished;
    };
    // The last case is one that a full opening refuses because of the type of "name". It passes
    // here, as the footer's body is not looked at.
    const Case cases[] = {
        {"a proper trailer", records + footer + RecordCodec::encodeTrailer(footerAt), true},
        {"position past the end", records + footer + RecordCodec::encodeTrailer(1'000'000), false},
        {"position before the records", records + footer + RecordCodec::encodeTrailer(3), false},
        {"position at a message", records + footer + RecordCodec::encodeTrailer(startBlock().size()), false},
        {"magic damaged", records + footer + RecordCodec::encodeTrailer(footerAt).replace("MQEND", "MQENX"), false},
        {"a byte between footer and trailer", records + footer + "x" + RecordCodec::encodeTrailer(footerAt), true},
        {"a footer frame longer than the room before the trailer", records + longFrame + RecordCodec::encodeTrailer(footerAt),
         false},
        {"a footer whose JSON names no recording", records + RecordCodec::encodeFooter(ordered_json{{"name", 1}}) +
                                                       RecordCodec::encodeTrailer(footerAt),
         true},
    };
    for (const Case& c : cases) {
        auto state = std::make_shared<MemoryFileState>();
        state->bytes = c.bytes;
        auto reader = runTask(RecordingReader::openForEntries(std::make_unique<MemoryRecordingFile>(state)));
        // No footer is offered even for a finished file; its position is what tells the two kinds
        // apart.
        EXPECT_FALSE(reader->footer().has_value()) << c.what;
        EXPECT_EQ(reader->footerPosition().has_value(), c.finished) << c.what;
        if (c.finished) EXPECT_EQ(*reader->footerPosition(), footerAt) << c.what;
        EXPECT_EQ(payloads(entries(*reader)), QStringList{QStringLiteral("one")}) << c.what;
    }

    // A recording of many topics with markers: the footer is most of the
    // file, and none of it is read.
    const QByteArray finished = written(3000, true, [](RecordingWriter& w, int i) {
        w.addMessage(message(i * 1000 + 1, QStringLiteral("wide/%1").arg(i), "w"));
        if (i % 1000 == 0) w.addMarker(RecordingMarker{i * 1000 + 2, QStringLiteral("connectionLost")});
    });
    const qint64 finishedFooterAt = RecordCodec::decodeTrailer(finished.right(13)).value();
    auto full = openBytes(finished);
    // A state of its own, so that its byte count does not include what the full reader read.
    auto state = std::make_shared<MemoryFileState>();
    state->bytes = finished;
    auto reader = runTask(RecordingReader::openForEntries(std::make_unique<MemoryRecordingFile>(state)));
    // Allows the start block and 64 bytes more, which leaves room for the trailer and the footer's
    // frame but not for the footer.
    EXPECT_LT(state->bytesRead, startBlock().size() + 64);
    EXPECT_EQ(reader->footerPosition(), full->footerPosition());
    EXPECT_EQ(runTask(reader->recordsEnd()), finishedFooterAt);
    EXPECT_FALSE(reader->footer());
    // Puts the topic in front of each payload, so that a message given the wrong topic is noticed
    // as well. payloads yields one text per entry, so the same index fits both lists.
    auto topicsAndPayloads = [](const std::vector<RecordingEntry>& list) {
        QStringList out = payloads(list);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (const auto* m = std::get_if<MessageEntry>(&list[i])) out[qsizetype(i)].prepend(m->message.topic + u' ');
        }
        return out;
    };
    const std::vector<RecordingEntry> read = entries(*reader);
    EXPECT_EQ(topicsAndPayloads(read), topicsAndPayloads(entries(*full)));
    EXPECT_EQ(read.size(), 6003u);
    // The whole pass stays within the records and a few extra bytes, so the footer was not read
    // along with the last records.
    EXPECT_LT(state->bytesRead, finishedFooterAt + 64);
}

// Reads a file that its writer still has open. A cursor under way keeps the end it began with,
// while a new pass over the same reader sees what was added since.
TEST(RecordingReader, ACursorOnAGrowingFileStopsAtItsFirstLength) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.mqttrec"));
    auto writer = runTask(RecordingWriter::start(IoRecordingFile::create(path, QStringLiteral("growing.mqttrec")), sampleHeader()));
    for (int i = 0; i < 10; ++i) writer->addMessage(message(i, QStringLiteral("t"), QByteArray::number(i)));
    // Without the flush the ten messages might not be in the file yet.
    runTask(writer->flush());
    auto reader = runTask(RecordingReader::open(IoRecordingFile::open(path, QStringLiteral("growing.mqttrec"))));
    EXPECT_FALSE(reader->footer());
    RecordingCursor cursor = reader->cursor();
    ASSERT_TRUE(runTask(cursor.next()));
    for (int i = 10; i < 20; ++i) writer->addMessage(message(i, QStringLiteral("t"), QByteArray::number(i)));
    runTask(writer->flush());
    // Starts at 1 for the message taken before the file grew.
    int seen = 1;
    while (runTask(cursor.next())) ++seen;
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(entries(*reader).size(), 20u);
    runTask(writer->finish(0, QStringLiteral("growing")));
    runTask(reader->close());
}

// The footer lists the topics and so grows with them. With 3 topics it fits into the one read made
// at the end of the file; with 400 it does not and needs more.
TEST(RecordingReader, OpensFootersSmallerAndLargerThanOneTailRead) {
    for (const int topics : {3, 400}) {
        auto state = std::make_shared<MemoryFileState>();
        auto writer = runTask(RecordingWriter::start(std::make_unique<MemoryRecordingFile>(state), sampleHeader()));
        for (int i = 0; i < topics; ++i) writer->addMessage(message(i, QStringLiteral("many/%1").arg(i), "x"));
        const RecordingFooter written = runTask(writer->finish(0, QStringLiteral("r")));
        // The footer record reaches from the position in the trailer up to the 13 bytes of the
        // trailer.
        const qint64 footerBytes = state->bytes.size() - RecordCodec::decodeTrailer(state->bytes.right(13)).value() - 13;
        // Guards the test itself: if kTailRead or the footer's size changes, the two cases must
        // still lie on different sides of the limit.
        EXPECT_EQ(footerBytes > RecordingReader::kTailRead, topics == 400) << footerBytes;
        // The finished writer has closed this state, which is now used again for reading.
        state->closed = false;
        state->appends = 0;
        auto reader = runTask(RecordingReader::open(std::make_unique<MemoryRecordingFile>(state)));
        ASSERT_TRUE(reader->footer()) << topics;
        EXPECT_EQ(*reader->footer(), written);
    }
}

TEST(RecordingReader, EntriesAreReadOnlyAsTheConsumerAsks) {
    // About 6 MiB of records: six read-ahead pieces for a whole scan.
    auto state = std::make_shared<MemoryFileState>();
    auto writer = runTask(RecordingWriter::start(std::make_unique<MemoryRecordingFile>(state), sampleHeader()));
    // Each record takes 1030 bytes: 1000 of payload, 21 fixed and 9 of frame. That is about 6.2
    // million bytes in all.
    for (int i = 0; i < 6000; ++i) writer->addMessage(message(i, QStringLiteral("t"), QByteArray(1000, char('a' + i % 26))));
    runTask(writer->finish(0, QStringLiteral("r")));
    state->closed = false;
    auto reader = runTask(RecordingReader::open(std::make_unique<MemoryRecordingFile>(state)));
    const int readsToOpen = state->reads;

    // Stops after two entries and drops the generator while it is suspended, which has to end it
    // without reading on.
    auto firstTwo = [](const RecordingReader& r) -> QCoro::Task<int> {
        auto gen = r.entries();
        int seen = 0;
        auto it = co_await gen.begin();
        while (it != gen.end() && seen < 2) {
            ++seen;
            co_await ++it;
        }
        co_return seen;  // the generator is dropped here, mid-way
    };
    // Making the generator reads nothing; the work starts when begin() is awaited.
    auto gen = reader->entries();
    EXPECT_EQ(state->reads, readsToOpen);  // nothing before the first entry is asked for
    EXPECT_EQ(runTask(firstTwo(*reader)), 2);
    EXPECT_EQ(state->reads, readsToOpen + 1);  // one read-ahead piece
    EXPECT_EQ(entries(*reader).size(), 6000u);
    // A whole pass may take seven reads, one more than the six pieces, for a last short one.
    EXPECT_LE(state->reads, readsToOpen + 1 + 7);

    // The cursor has to find the same number of entries as the generator.
    RecordingCursor cursor = reader->cursor();
    int count = 0;
    while (runTask(cursor.next())) ++count;
    EXPECT_EQ(count, 6000);
    EXPECT_FALSE(runTask(cursor.next()));  // stays at the end
}

// Reading a whole recording keeps the stack flat: the consumer's loop is a
// plain loop over what the read-ahead holds, never one nested resumption per
// entry (which overflows the stack of an unoptimised build). The count is
// OMBRIX_LARGE_RECORDING_MESSAGES (e.g. 10000000 under scripts/asan),
// 200,000 by default.
TEST(RecordingReader, ReadsAWholeLargeRecordingWithAFlatStack) {
    const qint64 count = qEnvironmentVariableIsSet("OMBRIX_LARGE_RECORDING_MESSAGES")
                             ? qEnvironmentVariable("OMBRIX_LARGE_RECORDING_MESSAGES").toLongLong()
                             : 200'000;
    // toLongLong gives 0 for text that is no number, so a mistyped variable fails here instead of
    // passing over an empty recording.
    ASSERT_GT(count, 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.mqttrec"));
    {
        // The writer lives in this block only and is gone before the file is opened for reading.
        auto writer = runTask(RecordingWriter::start(IoRecordingFile::create(path, QStringLiteral("large")), sampleHeader()));
        const QString topics[] = {QStringLiteral("plant/a"), QStringLiteral("plant/b"), QStringLiteral("plant/c")};
        // The offset equals the index, which lets the scan check the order without keeping any
        // messages.
        for (qint64 i = 0; i < count; ++i) {
            writer->addMessage(message(i, topics[i % 3], QByteArray::number(i)));
            // Flushing on request keeps the memory for pending messages bounded, which matters
            // with millions of them.
            if (writer->needsFlush()) runTask(writer->flush());  // as the recorder does
        }
        runTask(writer->finish(count, QStringLiteral("r")));
    }
    auto reader = runTask(RecordingReader::open(IoRecordingFile::open(path, QStringLiteral("large"))));

    struct Seen {
        qint64 messages = 0;
        qint64 ordered = 0;
        std::uintptr_t firstFrame = 0;
        std::uintptr_t deepest = 0;
    };
    // Walks the entries as a consumer would and notes the frame address at each one. It captures
    // nothing and takes the reader as a parameter, so the coroutine does not depend on the lambda
    // object.
    auto scan = [](const RecordingReader& r) -> QCoro::Task<Seen> {
        Seen seen;
        auto entries = r.entries();
        for (auto it = co_await entries.begin(); it != entries.end(); co_await ++it) {
            // The stack grows downwards: the lowest frame address is the deepest.
            const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            if (seen.firstFrame == 0) seen.firstFrame = seen.deepest = frame;
            seen.deepest = std::min(seen.deepest, frame);
            if (const auto* m = std::get_if<MessageEntry>(&*it)) {
                // True if the offset equals the number of messages seen so far; one lost, doubled
                // or misplaced message makes ordered fall behind the count.
                if (m->message.offsetMicros == seen.messages) ++seen.ordered;
                ++seen.messages;
            }
        }
        co_return seen;
    };
    const Seen seen = runTask(scan(*reader), 1'800'000);
    EXPECT_EQ(seen.messages, count);
    EXPECT_EQ(seen.ordered, count);
    // 64 KiB spread over 200,000 messages is less than one byte each, so even the smallest growth
    // of the stack per entry would go past it.
    EXPECT_LT(seen.firstFrame - seen.deepest, 64u * 1024u) << "the stack grew while reading";
    runTask(reader->close());
}

}  // namespace recording_reader_test

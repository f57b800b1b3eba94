/*
 * Checks the recording writer byte for byte and by round trip, entirely in memory. Each test
 * builds a fixture whose writer has already put the start record into a shared byte buffer, adds
 * messages or markers, then ends with flush, finish or abandon. Results are judged from the
 * returned footer, from the shared file state, or by opening a copy of the bytes with the reader
 * and collecting its entries. Time comes from a number the test advances by hand, so nothing waits
 * on a real clock.
 */
#include "app/recorder/format/record_codec.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_writer.h"
#include "recording_test_files.h"
#include "run_task.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace recording_writer_test {

using namespace recording_test;
using test_support::runTask;

// The state is shared with the file object that the writer owns, so a test can inspect bytes,
// touches and the closed flag, or switch on failures, while the writer is in use.
struct Fixture {
    std::shared_ptr<MemoryFileState> state = std::make_shared<MemoryFileState>();
    // Clock value in microseconds. The writer reads it through a lambda holding this fixture's
    // address, so the fixture must not be moved while the writer is alive.
    qint64 now = 0;
    std::unique_ptr<RecordingWriter> writer;

    Fixture() {
        writer = runTask(RecordingWriter::start(std::make_unique<MemoryRecordingFile>(state), sampleHeader(),
                                                [this] { return now; }));
    }

    // Reads from a fresh state because finish and abandon set the closed flag on the original,
    // after which its file calls throw. Only the bytes are carried over, so simulated failures
    // don't affect the reader.
    std::unique_ptr<RecordingReader> read() {
        auto copy = std::make_shared<MemoryFileState>();
        copy->bytes = state->bytes;
        return runTask(RecordingReader::open(std::make_unique<MemoryRecordingFile>(copy)));
    }
};

std::vector<RecordingEntry> allEntries(const RecordingReader& reader) {
    // The lambda captures nothing and takes the reader as a parameter, so the coroutine doesn't
    // depend on the closure's lifetime. The generator is asynchronous: both begin and the
    // increment must be awaited before the iterator is compared or dereferenced.
    return runTask([](const RecordingReader& r) -> QCoro::Task<std::vector<RecordingEntry>> {
        std::vector<RecordingEntry> out;
        auto gen = r.entries();
        auto it = co_await gen.begin();
        while (it != gen.end()) {
            out.push_back(*it);
            co_await ++it;
        }
        co_return out;
    }(reader));
}

TEST(RecordingWriter, EmptyRecordingHoldsStartFooterAndTrailerOnly) {
    Fixture f;
    const RecordingFooter footer = runTask(f.writer->finish(77, QStringLiteral("empty")));
    EXPECT_EQ(footer.durationMicros, 77);
    const QByteArray start = RecordCodec::encodeStart(sampleHeader().toJson());
    // With no messages the footer directly follows the start record, so the position stored in the
    // trailer equals the start record's size.
    const QByteArray expected = start + RecordCodec::encodeFooter(footer.toJson()) + RecordCodec::encodeTrailer(start.size());
    EXPECT_EQ(f.state->bytes, expected);
    EXPECT_TRUE(f.state->closed);
    auto reader = f.read();
    ASSERT_TRUE(reader->footer());
    EXPECT_EQ(*reader->footer(), footer);
    EXPECT_TRUE(allEntries(*reader).empty());
}

TEST(RecordingWriter, TopicRecordsAndSeekEntries) {
    struct Case {
        int messages;
        qsizetype seekEntries;
    };
    // One seek entry is due for every started block of 1000 messages: 1000 messages need only
    // index 0, 1001 add index 1000, and 2500 give 0, 1000 and 2000.
    for (const Case c : {Case{1, 1}, Case{1000, 1}, Case{1001, 2}, Case{2500, 3}}) {
        Fixture f;
        for (int i = 0; i < c.messages; ++i) {
            // A new topic for message 1000 puts its topic record before the seek position.
            const QString topic = i == 1000 ? QStringLiteral("late/topic") : QStringLiteral("t/%1").arg(i % 3);
            f.writer->addMessage(message(i * 10, topic, QByteArray::number(i)));
        }
        const RecordingFooter footer = runTask(f.writer->finish(0, QStringLiteral("r")));
        ASSERT_EQ(footer.seekIndex.size(), c.seekEntries) << c.messages;
        auto reader = f.read();
        const auto entries = allEntries(*reader);
        ASSERT_EQ(qsizetype(entries.size()), c.messages);
        for (const SeekEntry& seek : footer.seekIndex) {
            // The seek index counts messages. It can be used directly on the entries here because
            // no markers are added. The position must be that of the message record itself, not of
            // a topic record written just before it.
            const auto& entry = std::get<MessageEntry>(entries[size_t(seek.index)]);
            EXPECT_EQ(seek.position, entry.position) << seek.index;
            EXPECT_EQ(seek.offsetMicros, entry.message.offsetMicros);
            EXPECT_EQ(seek.index % 1000, 0);
        }
        EXPECT_EQ(footer.topics.indexOf(QStringLiteral("t/0")), 0);
        if (c.messages > 1000) {
            EXPECT_EQ(footer.topics.last(), QStringLiteral("late/topic"));
        }
        // A given duration of 0 is raised to the offset of the last message, for example 10,000
        // for 1001 messages spaced 10 apart.
        EXPECT_EQ(footer.durationMicros, (c.messages - 1) * 10);
    }
}

TEST(RecordingWriter, NeedsFlushAtTheThreshold) {
    // A record of a P-byte payload without properties takes P + 30 bytes; the
    // first message also brings its topic record (9 + 4 + 1 bytes).
    for (const auto& [buffered, expected] : {std::pair{262'143, false}, std::pair{262'144, true}}) {
        Fixture f;
        const int firstRecord = 14;
        // For 262,144 buffered bytes the payload is 262,144 - 14 - 30 = 262,100 bytes. The
        // threshold is inclusive: one byte less doesn't ask for a flush.
        f.writer->addMessage(message(0, QStringLiteral("t"), QByteArray(buffered - firstRecord - 30, 'x')));
        // The writer's length includes bytes still in its buffer, so subtracting the start record
        // leaves exactly what is waiting to be flushed.
        EXPECT_EQ(f.writer->length() - RecordCodec::encodeStart(sampleHeader().toJson()).size(), buffered);
        EXPECT_EQ(f.writer->needsFlush(), expected) << buffered;
    }
}

TEST(RecordingWriter, TouchesAnIdleFileAfterFiveSeconds) {
    struct Case {
        qint64 idleMicros;
        int touches;
    };
    for (const Case c : {Case{4'900'000, 0}, Case{5'000'000, 1}}) {
        Fixture f;
        f.writer->addMessage(message(0, QStringLiteral("t"), "x"));
        runTask(f.writer->flush());
        f.now += c.idleMicros;
        // Nothing is buffered at this second flush, so it can only touch the file, and does so
        // from exactly 5,000,000 microseconds after the first.
        runTask(f.writer->flush());
        EXPECT_EQ(f.state->touches, c.touches) << c.idleMicros;
    }
}

TEST(RecordingWriter, MarkersDoNotLengthenTheDuration) {
    struct Case {
        qint64 given;
        qint64 expected;
    };
    // The duration is the larger of the given value and the last message offset. The marker at
    // 8,000 lies beyond the message at 500, yet finishing with 0 still yields 500.
    for (const Case c : {Case{0, 500}, Case{9'000, 9'000}}) {
        Fixture f;
        f.writer->addMessage(message(500, QStringLiteral("t"), "x"));
        f.writer->addMarker({8'000, QStringLiteral("connectionLost")});
        const RecordingFooter footer = runTask(f.writer->finish(c.given, QStringLiteral("r")));
        EXPECT_EQ(footer.durationMicros, c.expected);
        EXPECT_EQ(footer.summary.markers.value(QStringLiteral("connectionLost")), 1);
    }
}

TEST(RecordingWriter, FailedAppendLeavesTheRealLengthAndFinishRefuses) {
    for (const bool lengthFails : {false, true}) {
        Fixture f;
        const qint64 startLength = f.state->bytes.size();
        // The topic and message records take 14 + 530 = 544 bytes, so the append stops partway,
        // with 100 of them in the file.
        f.state->appendLimit = startLength + 100;
        f.state->lengthFails = lengthFails;
        f.writer->addMessage(message(0, QStringLiteral("t"), QByteArray(500, 'x')));
        EXPECT_THROW(runTask(f.writer->flush()), FileSystemError);
        EXPECT_TRUE(f.writer->isFailed());
        // After a failure the writer asks the file for its real length. If that fails too, it
        // keeps the last length known to be good, which is the start record's.
        EXPECT_EQ(f.writer->length(), lengthFails ? startLength : startLength + 100);
        // Still counted, never written.
        f.writer->addMessage(message(1, QStringLiteral("t"), "y"));
        EXPECT_EQ(f.writer->summaryBuilder().summary().messages, 2);
        // Once failed, a flush does nothing and reports no further error; finish is where the
        // failure surfaces again.
        EXPECT_NO_THROW(runTask(f.writer->flush()));
        EXPECT_EQ(f.state->bytes.size(), startLength + 100);
        try {
            runTask(f.writer->finish(0, QStringLiteral("r")));
            ADD_FAILURE() << "finish succeeded";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The recording test.mqttrec could not be written"));
        }
        f.state->lengthFails = false;
        // The append limit is still in force and already reached, so abandon has to close the file
        // without writing the pending message.
        runTask(f.writer->abandon());
        EXPECT_TRUE(f.state->closed);
    }
}

TEST(RecordingWriter, FinishTwiceAndAddAfterFinish) {
    Fixture f;
    runTask(f.writer->finish(0, QStringLiteral("r")));
    const QString finished = QStringLiteral("The recording test.mqttrec is already finished");
    try {
        runTask(f.writer->finish(0, QStringLiteral("r")));
        ADD_FAILURE();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), finished);
    }
    // Unlike a failed writer, which still accepts and counts messages, a finished one rejects both
    // messages and markers.
    EXPECT_THROW(f.writer->addMessage(message(0, QStringLiteral("t"), "x")), StateError);
    EXPECT_THROW(f.writer->addMarker({0, QStringLiteral("k")}), StateError);
}

TEST(RecordingWriter, AbandonWritesWhatIsBufferedWithoutFooter) {
    Fixture f;
    f.writer->addMessage(message(0, QStringLiteral("t"), "x"));
    runTask(f.writer->abandon());
    EXPECT_TRUE(f.state->closed);
    auto reader = f.read();
    EXPECT_FALSE(reader->footer());
    // The topic record written ahead of the message isn't reported as an entry, hence one and not
    // two.
    EXPECT_EQ(allEntries(*reader).size(), 1u);
}

TEST(RecordingWriter, PayloadsBeyondTheRecordBoundAreCutToFit) {
    MqttMessageProperties props;
    props.contentType = QStringLiteral("application/octet-stream");
    struct Case {
        const char* what;
        qint64 payload;
        bool withProperties;
        bool cut;
    };
    // A body has 21 fixed bytes besides payload and properties, so a payload of the bound minus 21
    // just fits and one byte more loses its last byte.
    const Case cases[] = {
        {"body exactly at the bound", RecordCodec::kMaxBodyLength - 21, false, false},
        {"one byte over", RecordCodec::kMaxBodyLength - 20, false, true},
        {"65 MiB with properties", 65ll * 1024 * 1024, true, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        RecordedMessage big = message(1, QStringLiteral("big"), QByteArray(qsizetype(c.payload), 'b'));
        if (c.withProperties) big.properties = props;
        f.writer->addMessage(big);
        // A second message after the large one shows that the cut record's stored length is
        // consistent, since the reader must find the next record right behind it.
        f.writer->addMessage(message(2, QStringLiteral("after"), "next"));
        runTask(f.writer->finish(0, QStringLiteral("r")));
        auto reader = f.read();
        const auto entries = allEntries(*reader);
        ASSERT_EQ(entries.size(), 2u) << c.what;
        const RecordedMessage& stored = std::get<MessageEntry>(entries[0]).message;
        EXPECT_EQ(stored.truncated, c.cut) << c.what;
        // The stored length stays that of the original payload even when the bytes are cut, so a
        // reader can tell how much is missing.
        EXPECT_EQ(stored.payloadLength, c.payload) << c.what;
        EXPECT_EQ(stored.properties.has_value(), c.withProperties) << c.what;
        // These properties cost a 4-byte length plus 42 bytes of content; changing the content
        // type changes the 42. Properties are kept whole and only the payload gives way, leaving
        // the bound minus 67 bytes of it.
        const qint64 body = 21 + stored.payload.size() + (c.withProperties ? 4 + 42 : 0);
        EXPECT_LE(body, RecordCodec::kMaxBodyLength) << c.what;
        if (c.cut) {
            // A cut must use all the available room, not merely stay below the bound.
            EXPECT_EQ(body, RecordCodec::kMaxBodyLength) << c.what;
        }
        EXPECT_EQ(std::get<MessageEntry>(entries[1]).message.payload, "next") << c.what;
        EXPECT_EQ(reader->footer()->summary.perTopic.find(QStringLiteral("big"))->truncatedCount, c.cut ? 1 : 0);
    }
}

}  // namespace recording_writer_test

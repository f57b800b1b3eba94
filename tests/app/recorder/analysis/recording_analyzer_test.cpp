/*
 * Checks the scan that turns a recording into an analysis. Most tests build a recording in memory
 * from messages and markers, run the whole scan over it and inspect the resulting topics; a few
 * call the per-topic setup or the per-message step directly to reach states that are awkward to
 * record. The scan looks up each topic's median interval in the recording's summary to set the
 * shortest gap worth keeping, then updates counts, gaps, repeats and JSON samples message by
 * message. Markers are gathered along the way and decide which gaps count as connection losses.
 * The scan needs the footer, reports progress at intervals and can be cancelled.
 */
#include "analysis_fixtures.h"
#include "app/recorder/analysis/recording_analyzer.h"
#include "app/recorder/format/recording_summary.h"

#include <gtest/gtest.h>

namespace recording_analyzer_test {

using namespace analysis_test;

// The two empty arguments are the cancel and progress callbacks. A failed expectation does not
// stop the helper, so it returns an empty analysis instead of reading an absent result.
RecordingAnalysis analyse(const Recording& recording, qint64 exactOffsetLimit = RecordingAnalyzer::kExactOffsetLimit) {
    auto result = test_support::runTask(RecordingAnalyzer::analyze(*recording.reader, {}, {}, exactOffsetLimit));
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : RecordingAnalysis{};
}

// A copy: the analysis may be a temporary.
TopicAnalysis topicOf(const RecordingAnalysis& analysis, const char* topic) {
    const TopicAnalysis* data = analysis.topics.find(QString::fromLatin1(topic));
    // Throwing makes the test fail here, where returning an empty topic could satisfy expectations
    // of zero.
    if (data == nullptr) throw std::runtime_error(std::string("no topic ") + topic);
    return *data;
}

TEST(RecordingAnalyzer, RecordingWithoutMessagesKeepsItsMarkers) {
    const Recording recording({marker(5, QStringLiteral("connectionLost")), marker(9, QStringLiteral("reconnected"))}, 1000);
    const RecordingAnalysis analysis = analyse(recording);
    EXPECT_TRUE(analysis.topics.isEmpty());
    // With no topics at all nothing lacks its offsets, so the analysis still counts as exact.
    EXPECT_TRUE(analysis.hasExactOffsets());
    EXPECT_EQ(analysis.durationMicros, 1000);
    ASSERT_EQ(analysis.markers.size(), 2);
    EXPECT_EQ(analysis.markers[0], marker(5, QStringLiteral("connectionLost")));
    EXPECT_EQ(analysis.markers[1].kind, QStringLiteral("reconnected"));
}

TEST(RecordingAnalyzer, DurationZeroIsRaisedToOne) {
    const Recording recording({msg(0, QStringLiteral("a"))}, 0);
    const RecordingAnalysis analysis = analyse(recording);
    // Bucket positions are shares of the duration, so a duration of zero would leave nothing to
    // divide by.
    EXPECT_EQ(analysis.durationMicros, 1);
    EXPECT_EQ(topicOf(analysis, "a").buckets[0], 1);
    // Offsets at or beyond the duration land in the last bucket, those below
    // 0 in the first.
    RecordingAnalysis one;
    TopicAnalysis data;
    // Going straight to the per-message step allows offsets a proper recording would not hold. 0
    // and -5 end up in bucket 0, 1 and 7,000,000 in bucket 2047; none may index outside the array.
    for (qint64 t : {qint64(0), qint64(1), qint64(7'000'000), qint64(-5)}) RecordingAnalyzer::_add(one, data, msg(t, QStringLiteral("a")));
    EXPECT_EQ(data.buckets[0], 2);
    EXPECT_EQ(data.buckets[2047], 2);
}

TEST(RecordingAnalyzer, BucketsTopicsInFileOrderAndOffsets) {
    // Duration 2,048,000 µs: bucket k spans 1000 k to 1000 (k + 1).
    const Recording recording({msg(0, QStringLiteral("b")), msg(999, QStringLiteral("a")), msg(1000, QStringLiteral("b")),
                               msg(2'047'999, QStringLiteral("b"))},
                              2'048'000);
    const RecordingAnalysis analysis = analyse(recording);
    ASSERT_EQ(analysis.topics.size(), 2);
    // Topics keep the order of their first message, not the alphabet: b appears at 0, a only at
    // 999.
    EXPECT_EQ(analysis.topics.entryAt(0).first, QStringLiteral("b"));
    EXPECT_EQ(analysis.topics.entryAt(1).first, QStringLiteral("a"));
    const TopicAnalysis b = topicOf(analysis, "b");
    EXPECT_EQ(b.buckets[0], 1);
    // The message at 1000 opens bucket 1, since a bucket includes its start and excludes its end;
    // 999 of topic a still belongs to bucket 0.
    EXPECT_EQ(b.buckets[1], 1);
    EXPECT_EQ(b.buckets[2047], 1);
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(*b.offsets, (std::vector<double>{0, 1000, 2'047'999}));
    EXPECT_EQ(topicOf(analysis, "a").buckets[0], 1);
}

TEST(RecordingAnalyzer, ExactOffsetsOnlyUpToTheLimit) {
    // The limit is lowered for the test: 4 messages against limits 4 and 3
    // stand for 4,000,000 and 4,000,001 messages against 4,000,000.
    const Recording recording({msg(0, QStringLiteral("a")), msg(1, QStringLiteral("b")), msg(2, QStringLiteral("a")),
                               msg(3, QStringLiteral("b"))});
    struct Case {
        qint64 limit;
        bool exact;
    };
    // The limit is compared with the messages of the whole recording. Each topic has only two, yet
    // a limit of 3 drops the offsets of both, so a recording is either exact throughout or not at
    // all.
    for (const Case& c : {Case{4, true}, Case{3, false}, Case{RecordingAnalyzer::kExactOffsetLimit, true}}) {
        const RecordingAnalysis analysis = analyse(recording, c.limit);
        EXPECT_EQ(analysis.hasExactOffsets(), c.exact) << c.limit;
        EXPECT_EQ(topicOf(analysis, "a").offsets.has_value(), c.exact) << c.limit;
        EXPECT_EQ(topicOf(analysis, "b").offsets.has_value(), c.exact) << c.limit;
    }
}

TEST(RecordingAnalyzer, MinGapFromTheMedianInterval) {
    struct Case {
        std::optional<qint64> median;
        qint64 minGap;
    };
    // The shortest recorded gap is twice the median, but at least 1 s. A median of 500,000 µs just
    // meets that floor, and 3,000,000 gives 6,000,000. A topic missing from the summary gets the
    // floor too.
    for (const Case& c : {Case{std::nullopt, 1'000'000}, Case{200'000, 1'000'000}, Case{500'000, 1'000'000},
                          Case{3'000'000, 6'000'000}}) {
        RecordingSummary summary;
        if (c.median) summary.perTopic.insert(QStringLiteral("t"), summaryWithMedian(*c.median));
        const TopicAnalysis data = RecordingAnalyzer::_newTopic(summary, QStringLiteral("t"), true);
        EXPECT_EQ(data.minGap, c.minGap) << c.median.value_or(-1);
        // The starting value must differ from 0, which is a valid offset for a first message.
        EXPECT_EQ(data.lastOffset, -1);
        EXPECT_TRUE(data.offsets.has_value());
    }
    // A single message has no median.
    RecordingSummary single;
    TopicSummary one;
    one.count = 1;
    single.perTopic.insert(QStringLiteral("t"), one);
    EXPECT_EQ(RecordingAnalyzer::_newTopic(single, QStringLiteral("t"), false).minGap, 1'000'000);
    // The last argument alone decides whether offsets are collected; the summary has no part in
    // it.
    EXPECT_FALSE(RecordingAnalyzer::_newTopic(single, QStringLiteral("t"), false).offsets.has_value());
}

TEST(RecordingAnalyzer, AGapOfExactlyMinGapIsRecorded) {
    // Messages every 100 ms give a median far below 500 ms: minGap is 1 s.
    struct Case {
        qint64 silence;
        int gaps;
    };
    for (const Case& c : {Case{1'000'000, 1}, Case{999'999, 0}, Case{2'500'000, 1}}) {
        // The first run ends with the message at 1,000,000, so a silence of 999,999 resumes at
        // 1,999,999 and stays just under the limit.
        const qint64 resume = 1'000'000 + c.silence;
        const Recording recording(steady(QStringLiteral("a"), 100'000, 1'000'001, 100'000) +
                                  steady(QStringLiteral("a"), resume, resume + 1'000'000, 100'000));
        const RecordingAnalysis analysis = analyse(recording);
        const TopicAnalysis a = topicOf(analysis, "a");
        EXPECT_EQ(a.minGap, 1'000'000);
        ASSERT_EQ(a.gaps.size(), c.gaps) << c.silence;
        if (c.gaps == 1) {
            // A gap starts at the last message before the silence, and its length reaches to the
            // first message after it.
            EXPECT_EQ(a.gaps[0], (RecordingGap{QStringLiteral("a"), 1'000'000, c.silence, false}));
        }
    }
}

TEST(RecordingAnalyzer, RepeatsWithin100msOfTheSameTopic) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        qint64 repeatsOfA;
    };
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    // A repeat has the same topic, payload and full length as a message at most 100,000 µs
    // earlier. In the chain, 60,000 repeats 0 and 120,000 repeats 60,000, which gives 2 although
    // the outer two are too far apart.
    const std::vector<Case> cases = {
        {"exactly 100 ms", {msg(0, a, "p"), msg(100'000, a, "p")}, 1},
        {"100 ms and 1 µs", {msg(0, a, "p"), msg(100'001, a, "p")}, 0},
        {"other topic", {msg(0, b, "p"), msg(10, a, "p")}, 0},
        {"other payload", {msg(0, a, "p"), msg(10, a, "q")}, 0},
        {"same stored bytes, other full length", {msg(0, a, "p"), truncatedMsg(10, a, "p")}, 0},
        // The front is dropped by offset, so an older equal payload is still
        // found through a younger one.
        {"chain", {msg(0, a, "p"), msg(60'000, a, "p"), msg(120'000, a, "p")}, 2},
    };
    for (const Case& c : cases) {
        const Recording recording(c.items);
        const RecordingAnalysis analysis = analyse(recording);
        EXPECT_EQ(topicOf(analysis, "a").within100ms, c.repeatsOfA) << c.name;
    }
}

TEST(RecordingAnalyzer, SeventyEqualPayloadsWithin100ms) {
    std::vector<Item> items;
    for (int i = 0; i < 70; ++i) items.emplace_back(msg(i * 1000, QStringLiteral("a"), "same"));
    const Recording recording(items);
    const TopicAnalysis a = topicOf(analyse(recording), "a");
    // All 70 messages span 69,000 µs, so each but the first repeats an earlier one.
    EXPECT_EQ(a.within100ms, 69);
    // The list of recent payloads is capped and has lost its oldest entries by now. The count
    // above does not suffer, because the younger entries hold the same payload.
    EXPECT_EQ(a.recent.size(), TopicAnalysis::kMaxRecent);
}

TEST(RecordingAnalyzer, ConnectionLossAtTheGapsEndsInclusive) {
    // Topic a: every 100 ms up to 1 s, silent until 3 s, then every 100 ms.
    // Only the marker's offset matters, so it is written last.
    struct Case {
        qint64 at;
        const char* kind;
        bool loss;
    };
    // A gap from 1,000,000 to 3,000,000 counts as a connection loss when a connectionLost marker
    // lies between its ends or exactly on one. One microsecond outside is too far, and a marker of
    // another kind has no effect.
    for (const Case& c : {Case{1'000'000, "connectionLost", true}, Case{3'000'000, "connectionLost", true},
                          Case{2'000'000, "connectionLost", true}, Case{999'999, "connectionLost", false},
                          Case{3'000'001, "connectionLost", false}, Case{2'000'000, "reconnected", false}}) {
        std::vector<Item> items = steady(QStringLiteral("a"), 0, 1'000'001, 100'000) +
                                  steady(QStringLiteral("a"), 3'000'000, 4'000'000, 100'000);
        // The gap is already closed when the scan meets this marker, so losses cannot be settled
        // for good while the messages are still being read.
        items.emplace_back(marker(c.at, QString::fromLatin1(c.kind)));
        const Recording recording(items);
        const TopicAnalysis a = topicOf(analyse(recording), "a");
        ASSERT_EQ(a.gaps.size(), 1) << c.at;
        EXPECT_EQ(a.gaps[0].startMicros, 1'000'000);
        EXPECT_EQ(a.gaps[0].lengthMicros, 2'000'000);
        EXPECT_EQ(a.gaps[0].connectionLoss, c.loss) << c.at << " " << c.kind;
    }
}

TEST(RecordingAnalyzer, JsonPayloadsThatAreNeverSampled) {
    const QString a = QStringLiteral("a");
    // One byte decides the cases below. The text is cut to 65,534 bytes and the closing quote and
    // brace bring it to 65,536, still valid JSON.
    QByteArray big = "{\"v\":1,\"pad\":\"" + QByteArray(65'537, 'x');
    big.truncate(65'536 - 2);
    big += "\"}";
    ASSERT_EQ(big.size(), 65'536);
    QByteArray tooBig = big;
    // The space falls inside the key pad, so the JSON stays valid and only the length of 65,537
    // bytes can rule it out.
    tooBig.insert(10, ' ');
    struct Case {
        const char* name;
        RecordedMessage message;
        qint64 samples;
        qsizetype paths;
    };
    // Samples count attempts at parsing, paths what they yield. Broken JSON and invalid UTF-8 use
    // up a sample without giving a path, while truncated, empty, oversized or space-led payloads
    // are passed over before parsing. In the array only 1 and 2.5 are numbers, hence two paths.
    const std::vector<Case> cases = {
        {"truncated", truncatedMsg(0, a, "{\"v\":1}"), 0, 0},
        {"empty", msg(0, a, ""), 0, 0},
        {"65,537 bytes", msg(0, a, tooBig), 0, 0},
        {"65,536 bytes", msg(0, a, big), 1, 1},
        {"leading space", msg(0, a, " {\"v\":1}"), 0, 0},
        {"not JSON", msg(0, a, "{\"v\":"), 1, 0},
        {"not UTF-8", msg(0, a, "{\"s\":\"\xff\",\"v\":1}"), 1, 0},
        {"array", msg(0, a, "[1,{\"x\":2.5},\"s\",true]"), 1, 2},
    };
    for (const Case& c : cases) {
        const Recording recording({c.message});
        const TopicAnalysis data = topicOf(analyse(recording), "a");
        EXPECT_EQ(data.jsonSamples, c.samples) << c.name;
        EXPECT_EQ(qsizetype(data.numericPaths.size()), c.paths) << c.name;
    }
}

TEST(RecordingAnalyzer, JsonSamplesTheFirstTwentyAndEveryThousandth) {
    std::vector<Item> items;
    const QString a = QStringLiteral("a");
    items.emplace_back(msg(0, a, "plain"));  // not JSON-looking: no sample
    for (int i = 1; i <= 20; ++i) items.emplace_back(msg(i, a, "{\"first\":1}"));
    for (int i = 21; i < 999; ++i) items.emplace_back(msg(i, a, "{\"skipped\":1}"));
    // This is the thousandth message of the topic, counting the plain one at offset 0, so it is
    // sampled long after the first twenty are used up. The next one is skipped again.
    items.emplace_back(msg(999, a, "{\"thousandth\":{\"x\":2,\"y\":[3]},\"first\":4}"));
    items.emplace_back(msg(1000, a, "{\"after\":1}"));
    const Recording recording(items);
    const TopicAnalysis data = topicOf(analyse(recording), "a");
    EXPECT_EQ(data.jsonSamples, 21);
    std::vector<QString> paths;
    for (const JsonPath& p : data.numericPaths) paths.push_back(p.toString());
    // Paths stand in the order they were first found, and first is not listed again although the
    // thousandth message repeats it.
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("$.first"), QStringLiteral("$.thousandth.x"),
                                           QStringLiteral("$.thousandth.y[0]")}));
}

TEST(RecordingAnalyzer, AtMostFiftyNumericPaths) {
    QByteArray wide = "{";
    for (int i = 0; i < 60; ++i) wide += (i ? "," : "") + QByteArray("\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    wide += "}";
    // The first message alone fills the list, so the path late of the second finds no room.
    const Recording recording({msg(0, QStringLiteral("a"), wide), msg(1, QStringLiteral("a"), "{\"late\":1}")});
    const TopicAnalysis data = topicOf(analyse(recording), "a");
    ASSERT_EQ(data.numericPaths.size(), 50u);
    EXPECT_EQ(data.numericPaths.front().toString(), QStringLiteral("$.k0"));
    // Ending at k49 also shows that fields are taken in the order of the text; sorted keys would
    // put k10 directly after k1.
    EXPECT_EQ(data.numericPaths.back().toString(), QStringLiteral("$.k49"));
}

TEST(RecordingAnalyzer, AtMostTenThousandGapsPerTopic) {
    RecordingAnalysis analysis;
    TopicAnalysis data;
    // Set by hand, because the topic is not created from a summary here.
    data.minGap = 1'000'000;
    // 10,003 messages 2 s apart leave 10,002 gaps. The first 10,000 are kept, so the last one
    // starts at message 9,999, while the message count goes on to the end.
    for (qint64 i = 0; i < 10'003; ++i) RecordingAnalyzer::_add(analysis, data, msg(i * 2'000'000, QStringLiteral("a")));
    EXPECT_EQ(data.gaps.size(), TopicAnalysis::kMaxGaps);
    EXPECT_EQ(data.gaps.last().startMicros, 9'999LL * 2'000'000);
    EXPECT_EQ(data.count, 10'003);
}

TEST(RecordingAnalyzer, ProgressAndCancelEvery2000Entries) {
    std::vector<Item> items;
    for (int i = 0; i < 4500; ++i) items.emplace_back(msg(i, QStringLiteral("a")));
    // Together this makes 5,500 entries, enough to pass 2,000 and 4,000 but not 6,000.
    items.emplace_back(marker(4500, QStringLiteral("m")));  // markers count as entries too
    for (int i = 0; i < 999; ++i) items.emplace_back(msg(4501 + i, QStringLiteral("a")));
    const Recording recording(items);

    std::vector<double> progress;
    auto done = test_support::runTask(
        RecordingAnalyzer::analyze(*recording.reader, {}, [&](double f) { progress.push_back(f); }));
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(progress.size(), 3u);  // after 2,000 and 4,000 entries, and at the end
    // 2,000 of 5,500 entries is about 0.36; the wide bounds do not tie the test to an exact
    // measure of progress.
    EXPECT_GT(progress[0], 0.3);
    EXPECT_LT(progress[0], 0.5);
    EXPECT_GT(progress[1], progress[0]);
    EXPECT_EQ(progress[2], 1.0);

    int asked = 0;
    // Cancelling at the second question ends the scan with no result, and the callback is not
    // asked again.
    auto cancelled = test_support::runTask(RecordingAnalyzer::analyze(*recording.reader, [&] { return ++asked == 2; }));
    EXPECT_FALSE(cancelled.has_value());
    EXPECT_EQ(asked, 2);
}

TEST(RecordingAnalyzer, AReaderWithoutFooterCannotBeAnalysed) {
    auto state = std::make_shared<recording_test::MemoryFileState>();
    auto writer = test_support::runTask(RecordingWriter::start(std::make_unique<recording_test::MemoryRecordingFile>(state),
                                                               recording_test::sampleHeader()));
    writer->addMessage(msg(0, QStringLiteral("a")));
    test_support::runTask(writer->abandon());
    // The same memory is opened a second time, so its closed mark from the abandoned writer has to
    // be cleared first.
    state->closed = false;
    auto reader = test_support::runTask(RecordingReader::open(std::make_unique<recording_test::MemoryRecordingFile>(state)));
    ASSERT_FALSE(reader->footer().has_value());
    // This must throw, because an empty result already means cancelled.
    EXPECT_THROW(test_support::runTask(RecordingAnalyzer::analyze(*reader)), StateError);
}

}  // namespace recording_analyzer_test

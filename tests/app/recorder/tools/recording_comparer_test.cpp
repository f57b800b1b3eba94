/*
 * Checks how RecordingComparer matches two recordings topic by topic and reports differences in
 * count, timing and payload. The first tests call its static helpers directly with tables of
 * values. The others write recordings A and B with a TempLibrary, run compare() and look at the
 * CompareResult, which holds one TopicComparison per topic. Offsets and intervals are in
 * microseconds throughout, and most tests start from allOptions() and change what they need.
 */
#include "app/recorder/tools/recording_comparer.h"

#include "app/common/utils/json_path.h"
#include "editor_fixtures.h"

#include <gtest/gtest.h>

namespace recording_comparer_test {

using editor_test::Content;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::runTask;

// Turns on all three comparisons. The timing may differ by 10 percent, while the tolerances for
// counts and numbers keep their default of zero.
CompareOptions allOptions() {
    CompareOptions o;
    o.counts = true;
    o.payloads = true;
    o.timing = true;
    o.timingTolerance = 10;
    return o;
}

// Messages on one topic at the given interval with the given payloads.
std::vector<RecordingEntry> series(const QString& topic, const QList<QByteArray>& payloads, qint64 interval = 1000,
                                   qint64 start = 0) {
    std::vector<RecordingEntry> out;
    // Message i lies at start + i * interval: with a start of 500 and an interval of 1000 the
    // first two are at 500 and 1500.
    for (qsizetype i = 0; i < payloads.size(); ++i) out.push_back(msgEntry(start + i * interval, topic, payloads[i]));
    return out;
}

// The duration is one second unless given and is not worked out from the entries.
Content contentOf(std::vector<RecordingEntry> entries, qint64 duration = 1'000'000) {
    Content c;
    c.entries = std::move(entries);
    c.durationMicros = duration;
    return c;
}

// Returns a reference into the result, so the result must outlive it and cannot be a temporary.
const TopicComparison& topicOf(const CompareResult& result, const QString& topic) {
    for (const TopicComparison& t : result.topics) {
        if (t.topic == topic) return t;
    }
    // Gives the function something to return after a failure, so that the test reports the missing
    // topic instead of crashing.
    static TopicComparison none;
    ADD_FAILURE() << "no topic " << topic.toStdString();
    return none;
}

// Payloads are compared as numbers or JSON where both can be read so, and otherwise as bytes. That
// makes 1 equal to 1.0, also inside an object, and lets spaces around a number go unnoticed.
TEST(RecordingComparerDiffers, PayloadsAsNumbersJsonAndBytes) {
    struct Case {
        QByteArray a, b;
        // An absolute difference, not a percentage: with 0.5, 1 and 1.4 are equal but 1 and 2 are
        // not. It applies to numbers inside JSON as well.
        double tolerance;
        // The two ways of writing a path, $.ts and $['ts'], mean the same. Ignoring $.a covers
        // everything below it, but ignoring $.a[2] does not hide that one array is longer than the
        // other.
        QStringList ignore;
        // Nothing if the payloads count as equal, an empty text if they differ without a place to
        // point to, and otherwise the path of the first difference. A key or element that only one
        // side has is reported by its own path.
        std::optional<QString> expected;
    };
    // The two 19-digit integers differ by one and would be the same number as doubles, so they
    // show that integers are compared exactly.
    const std::vector<Case> cases = {
        {"same", "same", 0, {}, std::nullopt},
        {"1", "1.0", 0, {}, std::nullopt},
        {" 1\n", "1", 0, {}, std::nullopt},
        {"1", "1.4", 0.5, {}, std::nullopt},
        {"1", "2", 0.5, {}, QString()},
        {"9223372036854775807", "9223372036854775806", 0, {}, QString()},
        {R"({"a":1,"ts":5})", R"({"a":1,"ts":6})", 0, {"$.ts"}, std::nullopt},
        {R"({"a":1,"ts":5})", R"({"a":1,"ts":6})", 0, {"$['ts']"}, std::nullopt},
        {R"({"a":1,"ts":5})", R"({"a":1,"ts":6})", 0, {}, "$.ts"},
        {R"({"a":1})", R"({"b":1})", 0, {}, "$.a"},
        {R"({"a":1})", R"({"a":1,"b":1})", 0, {}, "$.b"},
        {R"({"a":[1,2]})", R"({"a":[1,2,3]})", 0, {}, "$.a[2]"},
        {R"({"a":[1,2]})", R"({"a":[1,2,3]})", 0, {"$.a[2]"}, "$.a[2]"},
        {R"({"a":[1,2]})", R"({"a":[1,2,3]})", 0, {"$.a"}, std::nullopt},
        {R"({"a":{"b":1.0}})", R"({"a":{"b":1}})", 0, {}, std::nullopt},
        {R"({"a":{"b":1.2}})", R"({"a":{"b":1}})", 0.25, {}, std::nullopt},
        {R"({"a":"x"})", R"({"a":1})", 0, {}, "$.a"},
        {"true", "false", 0, {}, "$"},
        {"[null]", "[false]", 0, {}, "$[0]"},
        {"not json", "not json either", 0, {}, QString()},
        {QByteArray("\xff\x01", 2), QByteArray("\xff\x02", 2), 0, {}, QString()},
        {"{\"a\":1}", QByteArray("\xff", 1), 0, {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(RecordingComparer::_differs(c.a, c.b, c.tolerance, RecordingComparer::_ignoreSetOf(c.ignore)), c.expected);
    }
}

TEST(RecordingComparerDiffers, MediansAndPayloadTexts) {
    EXPECT_EQ(RecordingComparer::_median({}), std::nullopt);
    EXPECT_EQ(RecordingComparer::_median({7}), 7);
    // With an even number of values the upper of the two middle ones is taken, not their mean: 1,
    // 2, 3, 4 gives 3.
    EXPECT_EQ(RecordingComparer::_median({4, 1, 3, 2}), 3);
    EXPECT_EQ(RecordingComparer::_median({5, 1, 9}), 5);
    EXPECT_EQ(RecordingComparer::_payloadText("héllo"), QStringLiteral("héllo"));
    // Bytes that are not valid UTF-8 are shown as Base64, since they have no readable text.
    EXPECT_EQ(RecordingComparer::_payloadText(QByteArray("\xff\x00", 2)), QStringLiteral("/wA="));
}

TEST(RecordingComparer, EmptyRecordingsAreEqual) {
    TempLibrary lib;
    const RecordingInfo a = lib.write("a", Content{});
    const RecordingInfo b = lib.write("b", Content{});
    QList<double> progress;
    const CompareResult r = runTask(RecordingComparer(*lib.library, [&](double f) { progress << f; }).compare(a, b, allOptions()));
    EXPECT_TRUE(r.topics.isEmpty());
    EXPECT_TRUE(r.isEqual());
    EXPECT_EQ(r.recordingA, "a");
    EXPECT_EQ(r.recordingB, "b");
    ASSERT_FALSE(progress.isEmpty());
    // Progress has to end at 1.0 even with no messages to count, or a progress display would never
    // be complete.
    EXPECT_EQ(progress.last(), 1.0);
    // Both recordings have been closed again.
    EXPECT_EQ(*lib.store->openReaders, 0);
}

// The entries are written topic after topic, so their offsets start again at zero within each
// recording.
TEST(RecordingComparer, TopicsOnlyOnOneSideAndRemaps) {
    TempLibrary lib;
    std::vector<RecordingEntry> ea = series("new/x", {"1", "2"});
    const auto onlyA = series("a/only", {"1"});
    ea.insert(ea.end(), onlyA.begin(), onlyA.end());
    std::vector<RecordingEntry> eb = series("old/x", {"1", "2"});
    const auto onlyB = series("b/only", {"1", "2", "3"});
    eb.insert(eb.end(), onlyB.begin(), onlyB.end());
    const RecordingInfo a = lib.write("a", contentOf(ea));
    const RecordingInfo b = lib.write("b", contentOf(eb));
    CompareOptions options = allOptions();
    // Applied to the topics of B: its old/x is compared with new/x of A and appears under that
    // name.
    options.remaps = {TopicRemap{"old/", "new/"}};
    const CompareResult r = runTask(RecordingComparer(*lib.library).compare(a, b, options));

    // Four topics were written, but the remapped pair counts as one. The result is sorted by
    // topic, not by first appearance.
    ASSERT_EQ(r.topics.size(), 3);
    EXPECT_EQ(r.topics[0].topic, "a/only");
    EXPECT_EQ(r.topics[1].topic, "b/only");
    EXPECT_EQ(r.topics[2].topic, "new/x");
    EXPECT_EQ(r.topics[0].status, TopicCompareStatus::onlyInA);
    EXPECT_EQ(r.topics[0].countB, 0);
    const TopicComparison& b1 = r.topics[1];
    EXPECT_EQ(b1.status, TopicCompareStatus::onlyInB);
    EXPECT_EQ(b1.countA, 0);
    EXPECT_EQ(b1.countB, 3);
    // A topic found on one side only is told by its status. The flags stay false although the
    // counts are 0 and 3.
    EXPECT_FALSE(b1.countDiffers || b1.timingDiffers || b1.payloadsDiffer);
    // A has no messages on this topic and so no median, while the three in B are 1000 apart.
    EXPECT_TRUE(b1.toJson()["medianIntervalAMicros"].is_null());
    EXPECT_EQ(b1.toJson()["medianIntervalBMicros"], 1000);
    EXPECT_EQ(r.topics[2].status, TopicCompareStatus::equal);
    EXPECT_FALSE(r.isEqual());
    EXPECT_EQ(r.countOf(TopicCompareStatus::onlyInA), 1);
    EXPECT_EQ(r.countOf(TopicCompareStatus::onlyInB), 1);
    EXPECT_EQ(r.countOf(TopicCompareStatus::equal), 1);
    EXPECT_EQ(r.countOf(TopicCompareStatus::different), 0);
    EXPECT_EQ(toString(TopicCompareStatus::onlyInB), "TopicCompareStatus.onlyInB");
}

// Both tolerances are percentages of A, and the bound itself still passes. With 100 messages in A,
// 110 and 90 are within 10 percent and 111 is not; with a median of 1000, 1100 passes and 1101
// does not.
TEST(RecordingComparer, CountAndTimingTolerances) {
    struct Case {
        int countA, countB;
        qint64 intervalA, intervalB;
        bool countDiffers, timingDiffers;
    };
    const std::vector<Case> cases = {
        {100, 110, 1000, 1000, false, false},
        {100, 111, 1000, 1000, true, false},
        {100, 90, 1000, 1100, false, false},
        {100, 100, 1000, 1101, false, true},
        {1, 1, 1000, 5000, false, false},  // a single message has no median
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countB);
        TempLibrary lib;
        const RecordingInfo a = lib.write("a", contentOf(series("t", QList<QByteArray>(c.countA, "p"), c.intervalA), 10'000'000));
        const RecordingInfo b = lib.write("b", contentOf(series("t", QList<QByteArray>(c.countB, "p"), c.intervalB), 10'000'000));
        CompareOptions options;
        options.counts = true;
        options.countTolerance = 10;
        options.timing = true;
        options.timingTolerance = 10;
        const CompareResult r = runTask(RecordingComparer(*lib.library).compare(a, b, options));
        ASSERT_EQ(r.topics.size(), 1);
        const TopicComparison& t = r.topics[0];
        EXPECT_EQ(t.countDiffers, c.countDiffers);
        EXPECT_EQ(t.timingDiffers, c.timingDiffers);
        EXPECT_FALSE(t.payloadsDiffer);
        EXPECT_EQ(t.status, c.countDiffers || c.timingDiffers ? TopicCompareStatus::different : TopicCompareStatus::equal);
        // One message has no interval, so the timing is not compared, however far apart the given
        // intervals are.
        if (c.countA == 1) EXPECT_EQ(t.medianIntervalAMicros, std::nullopt);
    }
}

// Three of the four pairs differ, but only the first of them is reported.
TEST(RecordingComparer, FirstPayloadDifferenceOnly) {
    TempLibrary lib;
    const RecordingInfo a = lib.write("a", contentOf(series("t", {"1", R"({"v":1})", "x", "y"}, 1000, 500)));
    const RecordingInfo b = lib.write("b", contentOf(series("t", {"1", R"({"v":2})", "z", "w"}, 2000, 100)));
    const CompareResult r = runTask(RecordingComparer(*lib.library).compare(a, b, allOptions()));
    const TopicComparison& t = topicOf(r, "t");
    EXPECT_TRUE(t.payloadsDiffer);
    // The medians are 1000 and 2000, far beyond 10 percent.
    EXPECT_TRUE(t.timingDiffers);
    ASSERT_TRUE(t.firstDifference);
    // The index counts from zero within the topic. The offsets are those of the second message on
    // each side: 500 + 1000 and 100 + 2000.
    EXPECT_EQ(*t.firstDifference, (PayloadDifference{1, 1500, 2100, R"({"v":1})", R"({"v":2})", "$.v"}));
}

TEST(RecordingComparer, OneMessageShortOrLongerOnB) {
    TempLibrary lib;
    const RecordingInfo a = lib.write("a", contentOf(series("t", {"1", "2", "3"})));
    const RecordingInfo shorter = lib.write("short", contentOf(series("t", {"1", "2"})));
    const RecordingInfo longer = lib.write("long", contentOf(series("t", {"1", "2", "3", QByteArray("\xfe", 1)})));
    RecordingComparer comparer(*lib.library);

    // A copy and not a reference, because the result it comes from is gone at the end of this
    // statement.
    const TopicComparison s = runTask(comparer.compare(a, shorter, allOptions())).topics.at(0);
    ASSERT_TRUE(s.firstDifference);
    // A has a third message and B does not, so B's offset is -1 and its payload is unset. There is
    // no path either, as there are no two payloads to compare.
    EXPECT_EQ(*s.firstDifference, (PayloadDifference{2, 2000, -1, "3", std::nullopt, std::nullopt}));
    EXPECT_TRUE(s.toJson()["firstDifference"]["payloadB"].is_null());

    const TopicComparison l = runTask(comparer.compare(a, longer, allOptions())).topics.at(0);
    ASSERT_TRUE(l.firstDifference);
    // The same with the sides exchanged. The extra byte 0xfe is not valid UTF-8 and is shown as
    // Base64.
    EXPECT_EQ(*l.firstDifference, (PayloadDifference{3, -1, 3000, std::nullopt, "/g==", std::nullopt}));
    // The count tolerance is zero here, so 3 against 4 is already a difference.
    EXPECT_TRUE(l.countDiffers);
    EXPECT_EQ(l.status, TopicCompareStatus::different);
}

TEST(RecordingComparer, RangeOfALimitsItsMessages) {
    TempLibrary lib;
    std::vector<RecordingEntry> ea;
    // Each payload is its own number, so a range that is off by one message would show as a
    // payload difference too.
    for (int i = 0; i < 5000; ++i) ea.push_back(msgEntry(i * 1000, "t", QByteArray::number(i)));
    const RecordingInfo a = lib.write("a", contentOf(ea, 5'000'000));
    std::vector<RecordingEntry> eb;
    // Includes both ends, which makes 1001 messages and not 1000.
    for (int i = 2000; i <= 3000; ++i) eb.push_back(msgEntry(i * 1000, "t", QByteArray::number(i)));
    const RecordingInfo b = lib.write("b", contentOf(eb, 5'000'000));
    CompareOptions options = allOptions();
    // The bounds fall exactly on the offsets of messages 2000 and 3000, and both messages belong
    // to the range.
    options.rangeAFromMicros = 2'000'000;
    options.rangeAToMicros = 3'000'000;
    QList<double> progress;
    const CompareResult r = runTask(RecordingComparer(*lib.library, [&](double f) { progress << f; }).compare(a, b, options));
    EXPECT_EQ(topicOf(r, "t").countA, 1001);
    EXPECT_EQ(topicOf(r, "t").status, TopicCompareStatus::equal) << r.toJson().dump();
    ASSERT_FALSE(progress.isEmpty());
    // Progress must never go back, even though much of A lies outside the range.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), 1.0);
}

TEST(RecordingComparer, ReportHasEveryKeyInOrderWithTolerancesAsReals) {
    TempLibrary lib;
    const RecordingInfo a = lib.write("a", contentOf(series("t", {"1", "2"})));
    const RecordingInfo b = lib.write("b", contentOf(series("t", {"1", "3"})));
    CompareOptions options = allOptions();
    options.ignorePaths = {"$['ts']"};
    options.remaps = {TopicRemap{"x/", "y/"}};
    options.rangeBToMicros = 5;
    const CompareResult r = runTask(RecordingComparer(*lib.library).compare(a, b, options));
    // Compared as text, because the order of the keys and the form of the numbers matter here:
    // tolerances are written as 0.0 and 10.0, unset range bounds as null. The ignored path appears
    // as it was given, and the path of the difference is null because 2 and 3 are plain numbers.
    EXPECT_EQ(r.toJson().dump(),
              R"({"recordingA":"a","recordingB":"b","options":{"remaps":[{"from":"x/","to":"y/"}],"counts":true,)"
              R"("countTolerance":0.0,"payloads":true,"ignorePaths":["$['ts']"],"numberTolerance":0.0,"timing":true,)"
              R"("timingTolerance":10.0,"rangeAFromMicros":null,"rangeAToMicros":null,"rangeBFromMicros":null,"rangeBToMicros":5},)"
              R"("topics":[{"topic":"t","status":"different","countA":2,"countB":2,"medianIntervalAMicros":1000,)"
              R"("medianIntervalBMicros":1000,"countDiffers":false,"timingDiffers":false,"payloadsDiffer":true,)"
              R"("firstDifference":{"index":1,"offsetAMicros":1000,"offsetBMicros":1000,"payloadA":"2","payloadB":"3","path":null}}]})");
}

TEST(RecordingComparer, ARecordingThatCannotBeOpenedFailsTheComparison) {
    TempLibrary lib;
    const RecordingInfo a = lib.write("a", contentOf(series("t", {"1", "2"})));
    const RecordingInfo b = lib.write("b", contentOf(series("t", {"1", "2"})));
    // Set after both recordings are written, since write() reads each one back through the
    // library.
    lib.store->unopenable.insert(b.file);
    EXPECT_THROW(runTask(RecordingComparer(*lib.library).compare(a, b, allOptions())), FileSystemError);
    // Whatever was opened before the failure must be closed again, including A if it came first.
    EXPECT_EQ(*lib.store->openReaders, 0);
}

}  // namespace recording_comparer_test

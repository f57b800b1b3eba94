/*
 * Feeds hand-made messages through SummaryBuilder and checks the resulting per-topic statistics,
 * then checks how those statistics and the recording's header and footer read back from JSON.
 * Messages go in by ascending offset, because intervals and duplicates come from comparing a
 * message with its predecessor on the same topic. The interval histogram is checked by itself
 * first, since the median is estimated from its buckets. The tests share no mutable state; most
 * are tables whose `what` text names the failing row.
 */
#include "app/recorder/format/interval_histogram.h"
#include "app/recorder/format/recording_footer.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/format/summary_builder.h"
#include "recording_test_files.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace summary_builder_test {

using namespace recording_test;

// Adds the messages in the given order and returns the finished statistics. The order matters:
// swapping two messages changes intervals and duplicate counts.
RecordingSummary summarize(const std::vector<RecordedMessage>& messages) {
    SummaryBuilder builder;
    for (const RecordedMessage& m : messages) builder.add(m);
    return builder.summary();
}

const QString kT = QStringLiteral("t");

// The expected values fit bucket edges that grow by a factor of about 1.722 (395.8 / 229.8).
// Bucket 1 then starts near 1,722.4 µs, which is why 1,722 is still in bucket 0 and 1,723 is not.
// Anything past the last edge is held in bucket 31, as 40,000 s shows.
TEST(IntervalHistogram, Buckets) {
    struct Case {
        qint64 micros;
        int bucket;
    };
    const Case cases[] = {{0, 0}, {1'000, 0}, {1'722, 0}, {1'723, 1}, {250'000, 10}, {6'001'000, 16},
                          {20'902'000'000, 31}, {40'000'000'000, 31}};
    for (const Case& c : cases) EXPECT_EQ(IntervalHistogram::bucketOf(c.micros), c.bucket) << c.micros;
    EXPECT_NEAR(IntervalHistogram::lowerBoundMs(10), 229.8, 0.1);
    EXPECT_NEAR(IntervalHistogram::upperBoundMs(10), 395.8, 0.1);
    // Bucket 0 reaches down to exactly zero, so two messages at the same offset still have a
    // bucket.
    EXPECT_EQ(IntervalHistogram::lowerBoundMs(0), 0.0);
}

TEST(SummaryBuilder, TopicStatisticsTable) {
    // The two stored bytes look like a number, but the full payload had five. A cut number would
    // give a wrong value, so it has to count as text.
    RecordedMessage cutNumber = message(0, kT, "42");
    cutNumber.truncated = true;
    cutNumber.payloadLength = 5;
    // Nothing was stored of ten bytes: this must not be mistaken for a message that was empty when
    // sent.
    RecordedMessage fullyCut = message(0, kT, "");
    fullyCut.truncated = true;
    fullyCut.payloadLength = 10;

    struct Case {
        const char* what;
        std::vector<RecordedMessage> messages;
        std::optional<qint64> median;  // µs
        qint64 peak;
        QString kind;
    };
    // Peaks count by whole second of the offset, not in a sliding window: 999,999 and 1,000,000 µs
    // are 1 µs apart, yet each second holds one message. The median is an estimate: for intervals
    // of 1,000,000 and 500 µs, the value 928 is the geometric mean of the shortest interval, 500,
    // and the upper edge of bucket 0, about 1,722. With a single interval the result is exact.
    const Case cases[] = {
        {"one message", {message(5, kT, "abc")}, std::nullopt, 1, "Text"},
        {"250 ms apart", {message(0, kT, "a"), message(250'000, kT, "b")}, 250'000, 2, "Text"},
        {"three with a short last interval",
         {message(0, kT, "a"), message(1'000'000, kT, "b"), message(1'000'500, kT, "c")}, 928, 2, "Text"},
        {"either side of a whole second", {message(999'999, kT, "a"), message(1'000'000, kT, "b")}, 1, 1, "Text"},
        {"a number", {message(0, kT, "42")}, std::nullopt, 1, "Number"},
        {"a truncated number", {cutNumber}, std::nullopt, 1, "Text"},
        {"65,536 bytes are classified", {message(0, kT, QByteArray(65'536, '7'))}, std::nullopt, 1, "Number"},
        {"65,537 bytes are text", {message(0, kT, QByteArray(65'537, '7'))}, std::nullopt, 1, "Text"},
        {"empty", {message(0, kT, "")}, std::nullopt, 1, "Empty"},
        {"fully truncated", {fullyCut}, std::nullopt, 1, "Text"},
        {"png", {message(0, kT, QByteArray("\x89PNG", 4))}, std::nullopt, 1, "Image"},
    };
    for (const Case& c : cases) {
        const RecordingSummary s = summarize(c.messages);
        const TopicSummary& t = *s.perTopic.find(kT);
        if (c.median) {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(t.medianInterval()) << c.what;
            EXPECT_EQ(t.medianInterval()->count(), *c.median) << c.what;
        } else if (c.messages.size() < 2) {
            EXPECT_FALSE(t.medianInterval()) << c.what;
        }
        EXPECT_EQ(s.peakRatePerSecond, c.peak) << c.what;
        ASSERT_EQ(t.kinds.size(), 1) << c.what;
        EXPECT_EQ(t.kinds.entryAt(0).first, c.kind) << c.what;
    }
}

TEST(SummaryBuilder, OneMessageAndTwoMessageDetails) {
    const RecordingSummary one = summarize({message(5, kT, "abc")});
    const TopicSummary& t1 = *one.perTopic.find(kT);
    EXPECT_FALSE(t1.intervalMinMicros);
    EXPECT_FALSE(t1.intervalMaxMicros);
    // The histogram has its 32 buckets even when no interval was counted, so readers can index it
    // without a check.
    EXPECT_EQ(t1.histogram, QList<qint64>(32, 0));
    EXPECT_EQ(t1.payloadMin, 3);
    EXPECT_EQ(t1.payloadMax, 3);

    const RecordingSummary two = summarize({message(0, kT, "a"), message(250'000, kT, "bb")});
    const TopicSummary& t2 = *two.perTopic.find(kT);
    EXPECT_EQ(t2.intervalMinMicros, 250'000);
    EXPECT_EQ(t2.intervalMaxMicros, 250'000);
    EXPECT_EQ(t2.intervalSumMicros, 250'000);
    EXPECT_EQ(t2.histogram[10], 1);
    EXPECT_EQ(two.payloadBytes, 3);
}

// A duplicate is a message equal to the one directly before it on its own topic. Messages on other
// topics do not count, and x, y, x gives none.
TEST(SummaryBuilder, ConsecutiveDuplicatesPerTopic) {
    struct Case {
        const char* what;
        std::vector<RecordedMessage> messages;
        qint64 duplicatesOfA;
    };
    // Stores the same "x" as its predecessor but stands for nine bytes, so the two full payloads
    // differed.
    RecordedMessage cutX = message(2, QStringLiteral("a"), "x");
    cutX.payloadLength = 9;
    cutX.truncated = true;
    const Case cases[] = {
        {"same topic", {message(0, QStringLiteral("a"), "x"), message(1, QStringLiteral("a"), "x")}, 1},
        {"different topics", {message(0, QStringLiteral("a"), "x"), message(1, QStringLiteral("b"), "x")}, 0},
        {"another in between", {message(0, QStringLiteral("a"), "x"), message(1, QStringLiteral("a"), "y"), message(2, QStringLiteral("a"), "x")}, 0},
        {"same stored bytes, other full length", {message(0, QStringLiteral("a"), "x"), cutX}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(summarize(c.messages).perTopic.find(QStringLiteral("a"))->consecutiveDuplicates, c.duplicatesOfA) << c.what;
}

// One non-finite value would spoil the running sum for good, so such payloads are left out of both
// the sum and the count.
TEST(SummaryBuilder, NonFiniteNumbersStayOutAndTheFooterReadsBack) {
    struct Case {
        const char* what;
        std::vector<QByteArray> payloads;
        qint64 numericCount;
        double sum;
    };
    // In the third row each number is finite, but 1e308 + 1e308 exceeds the largest double (about
    // 1.8e308). The second is therefore not added and the count stays at 1. Blanks around a number
    // are accepted, as " 1.5 " shows.
    const Case cases[] = {
        {"NaN", {"NaN", "1"}, 1, 1},
        {"infinities", {"Infinity", "-Infinity", "2"}, 1, 2},
        {"a sum past the largest double", {"1e308", "1e308"}, 1, 1e308},
        {"plain", {" 1.5 ", "2"}, 2, 3.5},
    };
    for (const Case& c : cases) {
        SummaryBuilder builder;
        qint64 at = 0;
        for (const QByteArray& p : c.payloads) builder.add(message(at++, kT, p));
        const TopicSummary& t = *builder.summary().perTopic.find(kT);
        EXPECT_EQ(t.numericCount, c.numericCount) << c.what;
        EXPECT_EQ(t.numericSum, c.sum) << c.what;
        RecordingFooter footer(10, QStringLiteral("n"), false);
        footer.summary = builder.summary();
        // Goes through text on purpose: JSON has no NaN or infinity, and the library's dump writes
        // them as null, so a non-finite sum would not compare equal after reading.
        const ordered_json json = ordered_json::parse(footer.toJson().dump());
        EXPECT_EQ(RecordingFooter::fromJson(json), footer) << c.what;
    }
}

TEST(RecordingSummary, ReadingTable) {
    ordered_json topic = TopicSummary().toJson();
    struct Case {
        const char* what;
        std::function<void(ordered_json&)> change;
        bool reads;
    };
    // Each row changes one member of a valid summary. 18446744073709551616 is 2^64 and
    // 9223372036854775808 is 2^63, one more than a qint64 holds; both must fail instead of
    // wrapping to a wrong count. Counts inside `kinds` are read more strictly than the plain
    // members: 1.5 fails there, while 3.7 as `count` passes.
    const Case cases[] = {
        {"as written", [](ordered_json&) {}, true},
        {"null sum reads as 0", [](ordered_json& j) { j["numericSum"] = nullptr; }, true},
        {"null count reads as 0", [](ordered_json& j) { j["count"] = nullptr; }, true},
        {"a fraction is dropped", [](ordered_json& j) { j["count"] = 3.7; }, true},
        {"missing count", [](ordered_json& j) { j.erase("count"); }, false},
        {"count beyond 64 bits", [](ordered_json& j) { j["count"] = ordered_json::parse("18446744073709551616"); }, false},
        {"count above the signed range", [](ordered_json& j) { j["count"] = ordered_json::parse("9223372036854775808"); }, false},
        {"a fractional kind count", [](ordered_json& j) { j["kinds"] = {{"Text", 1.5}}; }, false},
        {"a short histogram", [](ordered_json& j) { j["histogram"] = {1, 2}; }, true},
        {"text for a number", [](ordered_json& j) { j["payloadMin"] = "1"; }, false},
    };
    for (const Case& c : cases) {
        ordered_json j = topic;
        c.change(j);
        if (c.reads) {
            EXPECT_NO_THROW(TopicSummary::fromJson(j)) << c.what;
        } else {
            EXPECT_THROW(TopicSummary::fromJson(j), TypeError) << c.what;
        }
    }
    // Pins the value and not just the absence of an error: 3.7 is cut to 3, not rounded to 4. The
    // text also has no shortest or longest interval, which are optional.
    EXPECT_EQ(TopicSummary::fromJson(ordered_json::parse(R"({"count":3.7,"firstOffsetMicros":0,"lastOffsetMicros":0,
        "retainedCount":0,"snapshotCount":0,"truncatedCount":0,"payloadMin":0,"payloadMax":0,"payloadTotal":0,"kinds":{},
        "intervalSumMicros":0,"histogram":[],"numericSum":null,"numericCount":0,"consecutiveDuplicates":0,
        "peakRatePerSecond":0})")).count, 3);
}

// Each topic summary is read in one walk over its members: any order and
// members this version does not know read as the written order does.
TEST(RecordingSummary, MembersInAnyOrderReadAsWritten) {
    SummaryBuilder builder;
    qint64 at = 0;
    // Offsets run 1,500, 3,000, 4,500 and 6,000 µs, so three intervals land in bucket 0 and the
    // numeric sum is 1 + 2.5 + 2.5 = 6.
    for (const QByteArray p : {"1", "2.5", "{\"a\":1}", "2.5"}) builder.add(message(at += 1500, kT, p));
    const TopicSummary topic = *builder.summary().perTopic.find(kT);
    const ordered_json written = topic.toJson();
    ordered_json reversed = ordered_json::object();
    // This relies on ordered_json keeping insertion order; the plain json type sorts its keys and
    // would make this copy equal to the written one.
    for (auto it = written.rbegin(); it != written.rend(); ++it) reversed[it.key()] = it.value();
    ordered_json extended = ordered_json::object();
    extended["comesLater"] = 1;
    for (auto it = written.begin(); it != written.end(); ++it) {
        extended[it.key()] = it.value();
        // The extra names begin with a known name, so a reader that matched only a prefix would be
        // caught here.
        extended[it.key() + "Extra"] = "x";
    }
    EXPECT_EQ(TopicSummary::fromJson(written), topic);
    EXPECT_EQ(TopicSummary::fromJson(reversed), topic);
    EXPECT_EQ(TopicSummary::fromJson(extended), topic);
    ordered_json noKinds = reversed;
    noKinds.erase("kinds");
    EXPECT_THROW(TopicSummary::fromJson(noKinds), TypeError);
    ordered_json textBucket = written;
    textBucket["histogram"][0] = "1";
    EXPECT_THROW(TopicSummary::fromJson(textBucket), TypeError);
    ordered_json nullBucket = written;
    // Bucket 0 held 3 before, so the 0 read back comes from the null.
    nullBucket["histogram"][0] = nullptr;
    EXPECT_EQ(TopicSummary::fromJson(nullBucket).histogram.first(), 0);
}

TEST(RecordingHeaderFooter, JsonForms) {
    const RecordingHeader header = sampleHeader();
    const ordered_json json = header.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "startedAt", "filters", "broker", "protocol", "clientId", "projectName",
                                              "appVersion", "origin", "sourceRecordingIds"}));
    EXPECT_EQ(json["startedAt"], "2024-05-01T08:30:00.000Z");
    EXPECT_EQ(RecordingHeader::fromJson(json), header);

    // Only a missing origin has a fallback. An origin that is present but unknown is an error and
    // does not quietly become live.
    ordered_json noOrigin = json;
    noOrigin.erase("origin");
    EXPECT_EQ(RecordingHeader::fromJson(noOrigin).origin, RecordingOrigin::live);
    ordered_json badOrigin = json;
    badOrigin["origin"] = "radio";
    EXPECT_THROW(RecordingHeader::fromJson(badOrigin), ArgumentError);
    ordered_json noProtocol = json;
    noProtocol.erase("protocol");
    EXPECT_THROW(RecordingHeader::fromJson(noProtocol), ArgumentError);
    ordered_json noBroker = json;
    noBroker.erase("broker");
    EXPECT_THROW(RecordingHeader::fromJson(noBroker), TypeError);

    // Name and duration are the two members given here; notes, seek index and the rest take their
    // defaults. Without the duration, reading fails.
    const RecordingFooter minimal = RecordingFooter::fromJson(ordered_json::parse(R"({"name":"n","durationMicros":5})"));
    EXPECT_EQ(minimal, RecordingFooter(5, QStringLiteral("n"), false));
    EXPECT_EQ(minimal.notes, QString());
    EXPECT_TRUE(minimal.seekIndex.isEmpty());
    EXPECT_THROW(RecordingFooter::fromJson(ordered_json::parse(R"({"name":"n"})")), TypeError);
}

}  // namespace summary_builder_test

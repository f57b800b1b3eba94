/*
 * Checks how numbers and map positions are read out of recorded payloads. A selector takes a
 * number from one message, either from the whole payload or at a JSON path; loading a series
 * applies it to every message of a topic in a time range and thins the points to a lowest and a
 * highest per time bucket. A track reads positions from every so many messages instead. Both scans
 * run on in-memory recordings, and the single-message steps are also tested on their own with
 * tables of payloads.
 */
#include "analysis_fixtures.h"
#include "app/recorder/analysis/recording_values.h"

#include <QSet>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace recording_values_test {

using namespace analysis_test;

const QString kTopic = QStringLiteral("v");

JsonPath path(const char* text) { return JsonPath::parse(QString::fromLatin1(text)); }

// Leaving out from and to asks for the whole recording. As the series is expected to load, an
// absent result fails the test and an empty series stands in so that the caller can go on.
ValueSeries series(const Recording& recording, const ValueSelector& selector = ValueSelector::payload(),
                   std::optional<qint64> from = std::nullopt, std::optional<qint64> to = std::nullopt) {
    auto result = test_support::runTask(RecordingValues::load(*recording.reader, kTopic, selector, from, to));
    EXPECT_TRUE(result.has_value());
    return result.value_or(ValueSeries{});
}

TEST(ValueSelector, EqualityTextAndHash) {
    const ValueSelector a = ValueSelector::json(path("$.sensor.value"));
    // Two spellings of one path must compare equal and hash alike, or a set would keep both.
    const ValueSelector b = ValueSelector::json(path("$['sensor'].value"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, ValueSelector::payload());
    EXPECT_EQ(ValueSelector(), ValueSelector::payload());
    EXPECT_EQ(a.toString(), QStringLiteral("$.sensor.value"));
    EXPECT_EQ(ValueSelector::payload().toString(), QStringLiteral("payload"));
    QSet<ValueSelector> set{a, b, ValueSelector()};
    // The set holds the JSON path once and the payload selector once.
    EXPECT_EQ(set.size(), 2);
}

TEST(ValueSelector, ValueOfOneMessage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* payload;
        std::optional<const char*> path;
        std::optional<double> value;
    };
    // Space around a number is ignored, and a number inside a JSON string counts as one. Booleans,
    // null, arrays, missing fields and broken JSON give no value. Infinity and NaN do pass at this
    // level; it is the series that rejects them.
    const std::vector<Case> cases = {
        {"42", std::nullopt, 42},
        {"  3.5 \n", std::nullopt, 3.5},
        {"abc", std::nullopt, std::nullopt},
        {"-Infinity", std::nullopt, -INFINITY},
        {"NaN", std::nullopt, nan},
        {"{\"v\":7}", "$.v", 7},
        {"{\"v\":\" 8.5 \"}", "$.v", 8.5},
        {"{\"v\":true}", "$.v", std::nullopt},
        {"{\"v\":null}", "$.v", std::nullopt},
        {"{\"v\":[1]}", "$.v", std::nullopt},
        {"{\"w\":1}", "$.v", std::nullopt},
        {"not json", "$.v", std::nullopt},
        {"{\"a\":[0,{\"b\":-2e3}]}", "$.a[1].b", -2000},
    };
    for (const Case& c : cases) {
        const ValueSelector selector = c.path ? ValueSelector::json(path(*c.path)) : ValueSelector::payload();
        const std::optional<double> v = selector.valueOf(msg(0, kTopic, c.payload));
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.payload;
        if (!v) continue;
        // NaN is not equal to itself, so a plain comparison would fail even for the right result.
        if (std::isnan(*c.value)) {
            EXPECT_TRUE(std::isnan(*v)) << c.payload;
        } else {
            EXPECT_EQ(*v, *c.value) << c.payload;
        }
    }
    // The stored 42 may be just the beginning of a longer number, so a truncated payload has no
    // value.
    EXPECT_FALSE(ValueSelector::payload().valueOf(truncatedMsg(0, kTopic, "42")).has_value());
}

TEST(RecordingValues, SeriesFiguresAndInvalidValues) {
    const Recording recording({msg(0, kTopic, "42"), msg(1, kTopic, " 3.5 "), msg(2, kTopic, "abc"), msg(3, kTopic, "NaN"),
                               msg(4, kTopic, "Infinity"), msg(5, QStringLiteral("other"), "1000")},
                              1000);
    const ValueSeries s = series(recording);
    EXPECT_EQ(s.count, 2);
    // The invalid ones are abc, NaN and Infinity. A single NaN or infinity would spoil the sum and
    // the mean, so they are counted apart. The message of the other topic is in neither count.
    EXPECT_EQ(s.invalid, 3);
    EXPECT_EQ(s.sum, 45.5);
    EXPECT_EQ(s.min, 3.5);
    EXPECT_EQ(s.max, 42);
    EXPECT_EQ(s.mean(), 22.75);
    // Width 1 µs: one bucket per offset.
    EXPECT_EQ(s.points, (QList<ValuePoint>{{0, 42}, {1, 3.5}}));
}

TEST(RecordingValues, EmptyRange) {
    const Recording recording({msg(0, kTopic, "1"), msg(5000, kTopic, "2")}, 10'000);
    // The range lies between the two messages, so nothing is counted. Minimum, maximum and mean
    // then have no value rather than 0, which could be mistaken for a measurement.
    const ValueSeries s = series(recording, ValueSelector::payload(), 1000, 2000);
    EXPECT_EQ(s, ValueSeries{});
    EXPECT_FALSE(s.min.has_value());
    EXPECT_FALSE(s.mean().has_value());
}

TEST(RecordingValues, LowestAndHighestPointOfABucketInTimeOrder) {
    // Duration 1,000,000: buckets of 1000 µs.
    struct Case {
        const char* name;
        std::vector<std::pair<qint64, const char*>> values;
        QList<ValuePoint> points;
    };
    // Each bucket keeps its lowest and highest value, ordered by time and not by size: from 5, 9,
    // 1 the points 9 and 1 remain. Of equal values the earlier wins, and where lowest and highest
    // are the same message there is one point. In the last case 1500 and 1600 share the second
    // bucket.
    const std::vector<Case> cases = {
        {"5, 9, 1", {{10, "5"}, {20, "9"}, {30, "1"}}, {{20, 9}, {30, 1}}},
        {"1, 9, 5", {{10, "1"}, {20, "9"}, {30, "5"}}, {{10, 1}, {20, 9}}},
        {"9 before 1", {{10, "9"}, {20, "1"}}, {{10, 9}, {20, 1}}},
        {"equal highest keep the earlier", {{10, "9"}, {20, "1"}, {30, "9"}}, {{10, 9}, {20, 1}}},
        {"single", {{10, "4"}}, {{10, 4}}},
        {"all equal", {{10, "4"}, {20, "4"}}, {{10, 4}}},
        {"two buckets", {{10, "4"}, {1500, "6"}, {1600, "2"}}, {{10, 4}, {1500, 6}, {1600, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<Item> items;
        for (const auto& [offset, text] : c.values) items.emplace_back(msg(offset, kTopic, text));
        const Recording recording(items, 1'000'000);
        EXPECT_EQ(series(recording).points, c.points) << c.name;
    }
}

TEST(RecordingValues, RangeEndsAreIncludedAndTheFirstMessageBeyondEndsTheScan) {
    std::vector<Item> items;
    // Each payload repeats its offset, so the minimum and maximum tell which messages were taken:
    // 3000, 4000 and 5000.
    for (qint64 t = 0; t <= 10'000; t += 1000) items.emplace_back(msg(t, kTopic, QByteArray::number(t)));
    const Recording recording(items, 10'000);
    const ValueSeries s = series(recording, ValueSelector::payload(), 3000, 5000);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.min, 3000);
    EXPECT_EQ(s.max, 5000);
    // A range of zero length puts every message at that offset into bucket 0.
    const ValueSeries zero = series(recording, ValueSelector::payload(), 4000, 4000);
    // The bucket width must not become zero here, and the message at 4000 still has to appear.
    EXPECT_EQ(zero.points, (QList<ValuePoint>{{4000, 4000}}));
}

TEST(RecordingValues, SeriesFromASeekPointAcrossManyMessages) {
    // 2,500 messages of two topics: the seek index has entries every 1000
    // messages, and the scan yields at 2000 entries.
    std::vector<Item> items;
    // Message i lies at offset 10 i and carries i as its value; odd ones belong to the topic. The
    // range starts at 1500, which is the other topic's, and its end at 24,990 includes message
    // 2499.
    for (qint64 i = 0; i < 2500; ++i) items.emplace_back(msg(i * 10, i % 2 ? kTopic : QStringLiteral("o"), QByteArray::number(i)));
    const Recording recording(items, 25'000);
    const ValueSeries s = series(recording, ValueSelector::payload(), 15'000, 24'990);
    EXPECT_EQ(s.count, 500);  // odd i from 1501 to 2499
    EXPECT_EQ(s.min, 1501);
    EXPECT_EQ(s.max, 2499);

    int asked = 0;
    // The callback agrees to cancel at once, and the 2,500 entries reach the point of asking only
    // once, at 2,000. No partial series comes back.
    const auto cancelled = test_support::runTask(
        RecordingValues::load(*recording.reader, kTopic, ValueSelector::payload(), std::nullopt, std::nullopt, [&] { return ++asked > 0; }));
    EXPECT_FALSE(cancelled.has_value());
    EXPECT_EQ(asked, 1);
}

TEST(RecordingValues, TrackTakesEveryStepthMessage) {
    // 12,000 messages of the topic: step 3. The message at index 3 is
    // truncated: skipped, and the next taken index is still 6.
    std::vector<Item> items;
    for (qint64 i = 0; i < 12'000; ++i) {
        // The latitude is the index divided by 1000, so a position shows which message it came
        // from; at most 11.999, it stays within the valid range.
        const QByteArray text = QByteArray::number(double(i) / 1000, 'f', 3) + ",11.5";
        items.emplace_back(i == 3 ? truncatedMsg(i, kTopic, text) : msg(i, kTopic, text));
    }
    const Recording recording(items);
    const auto track = test_support::runTask(RecordingValues::track(*recording.reader, kTopic));
    ASSERT_TRUE(track.has_value());
    // Indices 0, 3, 6 and so on up to 11,997 are 4,000 messages, less the truncated one.
    ASSERT_EQ(track->size(), 3999);
    EXPECT_EQ(track->at(0), (MapPosition{0, 11.5}));
    EXPECT_EQ(track->at(1), (MapPosition{0.006, 11.5}));
    EXPECT_EQ(track->at(2), (MapPosition{0.009, 11.5}));

    // From offset 100 on: the first message of the range is taken first.
    const auto later = test_support::runTask(RecordingValues::track(*recording.reader, kTopic, 100, 106));
    ASSERT_TRUE(later.has_value());
    // The step stays 3 although the range holds only seven messages, so it follows the topic's
    // size in the recording, not the range. Counting begins at the first message in the range,
    // which gives 100, 103 and 106.
    EXPECT_EQ(*later, (QList<MapPosition>{{0.1, 11.5}, {0.103, 11.5}, {0.106, 11.5}}));
}

TEST(RecordingValues, PositionOfOneMessage) {
    const std::optional<JsonPath> lat = path("$.lat");
    const std::optional<JsonPath> lon = path("$.lon");
    struct Case {
        const char* payload;
        bool paths;
        std::optional<MapPosition> position;
    };
    // Latitude may reach 90 and longitude 180 in either direction, ends included. Both must be
    // finite and present, otherwise there is no position at all. Without paths the payload is read
    // as latitude and longitude separated by a comma; a semicolon is not accepted.
    const std::vector<Case> cases = {
        {"{\"lat\":95,\"lon\":10}", true, std::nullopt},
        {"{\"lat\":10,\"lon\":190}", true, std::nullopt},
        {"{\"lat\":90,\"lon\":180}", true, MapPosition{90, 180}},
        {"{\"lat\":-90,\"lon\":-180}", true, MapPosition{-90, -180}},
        {"{\"lat\":\"48.1\",\"lon\":11.6}", true, MapPosition{48.1, 11.6}},
        // NaN passes "greater than 90" and would reach the map.
        {"{\"lat\":\"NaN\",\"lon\":10}", true, std::nullopt},
        {"{\"lat\":10,\"lon\":\"NaN\"}", true, std::nullopt},
        {"{\"lat\":\"Infinity\",\"lon\":10}", true, std::nullopt},
        {"{\"lat\":10}", true, std::nullopt},
        {"48.1,11.6", false, MapPosition{48.1, 11.6}},
        {"48.1;11.6", false, std::nullopt},
        {"NaN,11.6", false, std::nullopt},
        {"95,10", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const RecordedMessage m = msg(0, kTopic, c.payload);
        // The second form passes only the longitude path: one path missing is enough to fall back
        // to the comma-separated text.
        const auto position = c.paths ? RecordingValues::_positionOf(m, lat, lon) : RecordingValues::_positionOf(m, std::nullopt, lon);
        EXPECT_EQ(position, c.position) << c.payload;
    }
}

TEST(RecordingValues, ScansNeedAFooter) {
    // Abandoning the writer leaves a recording that can be opened and read but has no footer.
    auto state = std::make_shared<recording_test::MemoryFileState>();
    auto writer = test_support::runTask(RecordingWriter::start(std::make_unique<recording_test::MemoryRecordingFile>(state),
                                                               recording_test::sampleHeader()));
    writer->addMessage(msg(0, kTopic, "1"));
    test_support::runTask(writer->abandon());
    // Clears the closed mark so that the same memory can be opened for reading.
    state->closed = false;
    auto reader = test_support::runTask(RecordingReader::open(std::make_unique<recording_test::MemoryRecordingFile>(state)));
    EXPECT_THROW(test_support::runTask(RecordingValues::track(*reader, kTopic)), StateError);
    // Neither call gives the ends of its range, and without a footer nothing supplies them.
    EXPECT_THROW(test_support::runTask(RecordingValues::load(*reader, kTopic)), StateError);
    // With both ends given, the series needs no footer.
    const auto s = test_support::runTask(RecordingValues::load(*reader, kTopic, ValueSelector::payload(), 0, 10));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->count, 1);
}

}  // namespace recording_values_test

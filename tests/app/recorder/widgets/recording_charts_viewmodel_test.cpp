/*
 * Checks the logic behind the recording charts without any QML: the choice of topic, value path
 * and coordinate paths, when data is loaded again, number texts and the interval histogram. The
 * fixture writes small recordings into a temporary library and runs the viewmodel on them.
 * Analysis arrives asynchronously, so a test either waits for it before showing the recording or
 * shows first and polls until it is cached. The histogram's bars are also tested directly, from
 * exact offsets and from the summary's buckets.
 */
#include "app/recorder/widgets/recording_charts_viewmodel.h"
#include "recorder_views_fixtures.h"

#include <QSet>
#include <gtest/gtest.h>

namespace recording_charts_viewmodel_test {

using namespace recorder_views_test;
using editor_test::Content;
using editor_test::msgEntry;

// Microseconds in a second, the unit of offsets and ranges here.
constexpr qint64 kS = 1'000'000;

// The viewmodel belongs to the derived fixture, so it is built after the library and the analysis
// service it points to and destroyed before them.
struct ChartsFixture : ViewsFixture {
    RecordingChartsViewmodel vm{RecordingChartsViewmodel::Dependencies{&library, &analysis}};
    void TearDown() override { vm.dispose(); }

    // Topics by name, each with its payloads one second apart.
    RecordingInfo recording(const QString& name, const QList<std::pair<QString, QList<QByteArray>>>& topics) {
        // One clock runs through all topics: with two payloads in the first topic, the second
        // topic starts at 3 s. The first message is at 1 s and not at 0, and the duration equals
        // the last offset, or 0 without messages.
        Content content;
        qint64 t = 0;
        for (const auto& [topic, payloads] : topics) {
            for (const QByteArray& p : payloads) content.entries.push_back(msgEntry(t += kS, topic, p));
        }
        content.durationMicros = t;
        return write(name, content);
    }
    QString selectorText() const { return vm.selector().toString(); }
};

// First means first by name, not first recorded: "text only" writes z before y and expects y. JSON
// in b wins over text in a, and the number in c wins over both. Without topics there is no default
// at all.
TEST_F(ChartsFixture, TheDefaultTopicIsTheFirstWithNumbersElseWithJsonElseTheFirst) {
    struct Case {
        const char* name;
        QList<std::pair<QString, QList<QByteArray>>> topics;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"json before text", {{"b", {"{\"v\":1}"}}, {"a", {"hello"}}}, QStringLiteral("b")},
        {"numbers first", {{"b", {"{\"v\":1}"}}, {"a", {"hello"}}, {"c", {"42"}}}, QStringLiteral("c")},
        {"text only", {{"z", {"x"}}, {"y", {"w"}}}, QStringLiteral("y")},
        {"no topics", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new viewmodel for each case, so that no topic chosen for an earlier recording is
        // carried over.
        RecordingChartsViewmodel one{RecordingChartsViewmodel::Dependencies{&library, &analysis}};
        runTask(one.show(recording(QString::fromLatin1(c.name), c.topics), std::nullopt, std::nullopt));
        EXPECT_EQ(one.topic(), c.expected) << c.name;
        one.dispose();
    }
}

TEST_F(ChartsFixture, TheArrivingAnalysisSwitchesAPayloadSelectorToTheFirstPathAndLoadsAgain) {
    QList<QByteArray> payloads;
    // Gives temp 20 to 24 with a constant lat, hence the minimum of 20 and the average of 22
    // below.
    for (int i = 0; i < 5; ++i) payloads << QByteArray("{\"temp\":2") + QByteArray::number(i) + ",\"lat\":48.1}";
    const RecordingInfo info = recording("json", {{"s/t", payloads}});
    // The analysis service is busy with no analysis of it yet: show loads the whole payloads.
    ASSERT_EQ(analysis.cached(info), nullptr);
    runTask(vm.show(info, std::nullopt, std::nullopt));
    // Both conditions are needed: the arriving analysis changes the selector and starts another
    // load, so the cached analysis alone doesn't mean that the series is the new one.
    ASSERT_TRUE(test_support::waitUntil([&] { return analysis.cached(info) != nullptr && !vm.loading(); }));
    EXPECT_EQ(selectorText(), "$.temp");
    ASSERT_TRUE(vm.series().has_value());
    EXPECT_EQ(vm.series()->count, 5);
    EXPECT_EQ(vm.series()->min, 20);
    // The paths keep the order of the members in the payload, which is why temp and not lat
    // becomes the default.
    EXPECT_EQ(vm.selectorTexts(), (QStringList{"$.temp", "$.lat"}));
    const QVariantMap figures = vm.figures();
    EXPECT_EQ(figures.value("avg").toString(), "22");
    // The latitude alone gives no track.
    EXPECT_EQ(vm.latitudePath()->toString(), "$.lat");
    EXPECT_FALSE(vm.longitudePath().has_value());
    EXPECT_FALSE(vm.canShowTrack());

    // A typed path that is no JSON path changes nothing.
    const int loads = vm.loadsStarted();
    // The leading "$." is missing, so the form shows an error, the selector stays and no load
    // starts.
    vm.form()->control("path")->setValue(QStringLiteral("temp"));
    runTask(vm.applyPath());
    EXPECT_EQ(selectorText(), "$.temp");
    EXPECT_EQ(vm.form()->control("path")->errorText(), "Not a JSON path");
    // Only the range changing loads again; the same choices do not.
    runTask(vm.show(info, std::nullopt, std::nullopt));
    EXPECT_EQ(vm.loadsStarted(), loads);
    // The payloads lie at 1 to 5 s. Both ends of the range count, so those at 2, 3 and 4 s remain,
    // and the chosen path survives the change.
    runTask(vm.show(info, 2 * kS, 4 * kS));
    EXPECT_EQ(vm.loadsStarted(), loads + 1);
    EXPECT_EQ(selectorText(), "$.temp");
    EXPECT_EQ(vm.series()->count, 3);
}

TEST_F(ChartsFixture, LatitudeAndLongitudeDefaultsComeFromMemberNamesNeverFromIndexes) {
    const RecordingInfo info = recording(
        "positions", {{"p", {"{\"pos\":{\"latitude\":48.1,\"lng\":11.5}}", "{\"pos\":{\"latitude\":48.2,\"lng\":11.6}}"}},
                      {"q", {"{\"lat\":[1.5,2.5],\"lon\":[3.5]}"}},
                      {"r", {"48.1,11.5", "48.2,11.7", "48.3,11.9"}}});
    // With the analysis already there, each topic's paths are known as soon as it is chosen.
    runTask(analysis.analysisOf(info));
    runTask(vm.show(info, std::nullopt, std::nullopt));
    runTask(vm.setTopic("p"));
    EXPECT_EQ(vm.latitudePath()->toString(), "$.pos.latitude");
    EXPECT_EQ(vm.longitudePath()->toString(), "$.pos.lng");
    runTask(vm.setMode(RecordingChartsViewmodel::ChartMode::positions));
    ASSERT_TRUE(vm.track().has_value());
    EXPECT_EQ(vm.track()->size(), 2);

    // Here the numbers sit inside arrays, so their paths end in an index. The names lat and lon of
    // the arrays are not enough to make a default.
    runTask(vm.setTopic("q"));
    EXPECT_FALSE(vm.latitudePath().has_value());
    EXPECT_FALSE(vm.longitudePath().has_value());
    EXPECT_FALSE(vm.canShowTrack());

    // Coordinate text draws its track whatever paths are set.
    runTask(vm.setTopic("r"));
    EXPECT_TRUE(vm.topicHasCoordinates());
    // The positions mode was chosen for topic p and outlasts the two changes of topic, so the
    // track is loaded without setting it again.
    ASSERT_TRUE(vm.track().has_value());
    EXPECT_EQ(vm.track()->size(), 3);
    // Topic, number of positions and first position. The latitude is written with 17 significant
    // digits, which is how 48.1 gets its trailing 1; 11.5 is exact in binary and stays short.
    EXPECT_EQ(vm.trackKey(), "r|3|48.100000000000001,11.5");
}

TEST_F(ChartsFixture, NumbersTextAndHistogramLabels) {
    // Thousands are grouped and at most three decimals are kept, with no trailing zeros.
    EXPECT_EQ(RecordingChartsViewmodel::numberText(1234567.891234), "1,234,567.891");
    EXPECT_EQ(RecordingChartsViewmodel::numberText(-2.5), "-2.5");
    EXPECT_EQ(RecordingChartsViewmodel::numberText(20), "20");
    QList<QByteArray> numbers;
    for (int i = 0; i < 4; ++i) numbers << QByteArray::number(i);
    const RecordingInfo info = recording("numbers", {{"n", numbers}});
    runTask(vm.show(info, std::nullopt, std::nullopt));
    const QVariantList bars = vm.histogramBars();
    // Four messages one second apart have three intervals, all alike, so they share a single bar.
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0].toMap().value("count").toDouble(), 3);
    EXPECT_FALSE(bars[0].toMap().value("label").toString().isEmpty());
}

}  // namespace recording_charts_viewmodel_test

namespace recording_charts_viewmodel_test {

// Offsets in microseconds whose intervals are the given ones.
std::vector<double> offsetsOf(const std::vector<qint64>& intervals) {
    // Starts at 0 and adds up, so n intervals give n + 1 offsets: 2000 and 2500 become 0, 2000 and
    // 4500.
    std::vector<double> offsets{0};
    for (const qint64 d : intervals) offsets.push_back(offsets.back() + double(d));
    return offsets;
}

// Sum over the bars, used to show that no interval is lost or counted twice.
qint64 total(const QList<IntervalBin>& bins) {
    qint64 sum = 0;
    for (const IntervalBin& b : bins) sum += b.count;
    return sum;
}

QStringList labelsOf(const QList<IntervalBin>& bins) {
    QStringList out;
    for (const IntervalBin& b : bins) out << b.label;
    return out;
}

// Sixty intervals of 459 to 558 ms once made one bar labelled "681 ms": the
// summary's bucket from 396 to 682 ms. The bars now cover what occurs.
TEST(IntervalBins, TheBarsCoverTheIntervalsThatOccurAndTheirLabelsDiffer) {
    std::vector<qint64> around500;
    // Multiplying by 37 modulo 100 scatters the values over 459 to 558 ms out of order: 459, 496,
    // 533, then 470. The bars can't rely on sorted input.
    for (int i = 0; i < 60; ++i) around500.push_back(459'000 + (i * 37 % 100) * 1000);
    // Pins the largest interval at 558 ms, whatever the formula gives.
    around500.back() = 558'000;
    std::vector<qint64> wide(100, 1'000'000);
    wide.push_back(90'000'000);
    std::vector<qint64> withZeros{0, 0, 2'000, 2'500, 3'000};
    std::vector<qint64> nearOneSecond;
    // Sixteen intervals from 1.000 to 1.060 s. With one decimal several bars would read alike, so
    // the labels need a second one, as in "1.06 s".
    for (int i = 0; i < 16; ++i) nearOneSecond.push_back(1'000'000 + i * 4'000);
    const struct {
        const char* name;
        std::vector<qint64> intervals;
        int bins;
        qint64 from;
        qint64 to;
        QString lastLabel;
    } cases[] = {
        {"459 to 558 ms", around500, 8, 459'000, 558'000, "558 ms"},
        {"every interval alike", std::vector<qint64>(10, 2'000'000), 1, 2'000'000, 2'000'000, "2.0 s"},
        {"a long gap among seconds", wide, 11, 1'000'000, 90'000'000, "1m 30s"},
        {"intervals of 0 join the first bar", withZeros, 3, 0, 3'000, "3.0 ms"},
        {"near one second", nearOneSecond, 4, 1'000'000, 1'060'000, "1.06 s"},
    };
    for (const auto& c : cases) {
        const QList<IntervalBin> bins = IntervalBins::ofOffsets(offsetsOf(c.intervals));
        ASSERT_EQ(bins.size(), c.bins) << c.name;
        // Together with the ends and the contiguity below, this shows that the bars divide up the
        // intervals completely.
        EXPECT_EQ(total(bins), qint64(c.intervals.size())) << c.name;
        EXPECT_EQ(bins.first().fromMicros, c.from) << c.name;
        EXPECT_EQ(bins.last().toMicros, c.to) << c.name;
        // The outer bars must hold something, otherwise the chart would begin or end with empty
        // space.
        EXPECT_GT(bins.first().count, 0) << c.name;
        EXPECT_GT(bins.last().count, 0) << c.name;
        EXPECT_EQ(bins.last().label, c.lastLabel) << c.name;
        const QStringList labels = labelsOf(bins);
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << c.name << ": " << labels.join(", ").toStdString();
        // Each bar starts where the one before it ends, so there is neither a hole nor an overlap.
        for (qsizetype i = 1; i < bins.size(); ++i) EXPECT_EQ(bins[i].fromMicros, bins[i - 1].toMicros) << c.name;
    }
    // The long gap stands alone in the last bar, the seconds in the first.
    const QList<IntervalBin> gap = IntervalBins::ofOffsets(offsetsOf(wide));
    EXPECT_EQ(gap.first().count, 100);
    EXPECT_EQ(gap.last().count, 1);
    // An interval needs two offsets, so none or one gives no bars.
    EXPECT_TRUE(IntervalBins::ofOffsets({}).isEmpty());
    EXPECT_TRUE(IntervalBins::ofOffsets({5.0}).isEmpty());
}

// Without the exact offsets the summary's buckets stand, their outer ends
// narrowed to the smallest and largest interval.
TEST(IntervalBins, TheSummaryBucketsEndWhereTheIntervalsDo) {
    QList<qint64> counts(32, 0);
    // Bucket 11 is the one from 396 to 682 ms. As the only one filled it is both first and last,
    // so both of its ends are narrowed.
    counts[11] = 60;
    QList<IntervalBin> bins = IntervalBins::ofHistogram(counts, 459'000, 558'000);
    ASSERT_EQ(bins.size(), 1);
    EXPECT_EQ(bins[0].fromMicros, 459'000);
    EXPECT_EQ(bins[0].toMicros, 558'000);
    EXPECT_EQ(bins[0].label, "558 ms");
    EXPECT_EQ(bins[0].span, "459 ms – 558 ms");

    counts[11] = 0;
    counts[9] = 4;
    counts[12] = 2;
    bins = IntervalBins::ofHistogram(counts, 150'000, 700'000);
    // Buckets 9 to 12 give four bars, although 10 and 11 are empty. Dropping those would hide the
    // distance between the filled ones.
    ASSERT_EQ(bins.size(), 4) << "empty buckets between stay as bars of 0";
    EXPECT_EQ(bins[1].count, 0);
    EXPECT_EQ(bins[0].fromMicros, 150'000);
    EXPECT_EQ(bins[3].toMicros, 700'000);

    // The last bucket takes every longer interval.
    QList<qint64> long_(32, 0);
    long_[31] = 1;
    // The smallest and largest interval are equal here, and the bar ends at that value and not at
    // a limit of the bucket.
    bins = IntervalBins::ofHistogram(long_, 40'000'000'000LL, 40'000'000'000LL);
    ASSERT_EQ(bins.size(), 1);
    EXPECT_EQ(bins[0].toMicros, 40'000'000'000LL);
    // Without intervals there is no smallest or largest either, and the result is empty.
    EXPECT_TRUE(IntervalBins::ofHistogram(QList<qint64>(32, 0), std::nullopt, std::nullopt).isEmpty());
}

// The charts show the exact bars once the analysis is there: a temperature
// every 2 s with a silence of 92 s.
TEST_F(ChartsFixture, TheHistogramIsOfTheExactIntervalsOnceTheAnalysisIsThere) {
    Content content;
    qint64 t = 0;
    // The step before message 25 is 92 s, all others 2 s. Fifty messages have 49 intervals: 48 of
    // 2 s and one of 92 s. The 2 s before the first message are no interval.
    for (int i = 0; i < 50; ++i) content.entries.push_back(msgEntry(t += (i == 25 ? 92 : 2) * kS, "plant/t", "21.5"));
    content.durationMicros = t;
    const RecordingInfo info = write("silence", content);
    runTask(vm.show(info, std::nullopt, std::nullopt));
    // Until the analysis is cached the bars may still come from the summary's buckets, so the
    // exact ends are checked only after this wait.
    ASSERT_TRUE(test_support::waitUntil([&] { return analysis.cached(info) != nullptr; }));
    const QList<IntervalBin> bins = vm.intervalBins();
    ASSERT_GE(bins.size(), 2);
    EXPECT_EQ(total(bins), 49);
    EXPECT_EQ(bins.first().fromMicros, 2 * kS);
    EXPECT_EQ(bins.first().count, 48);
    EXPECT_EQ(bins.last().toMicros, 92 * kS);
    EXPECT_EQ(bins.last().count, 1);
    // The highest count among the bars, here the 48 regular intervals in the first one.
    EXPECT_EQ(vm.histogramMax(), 48);
    EXPECT_EQ(vm.histogramCaption(), "49 intervals from 2.0 s to 1m 32s");
    EXPECT_EQ(vm.histogramBars().size(), bins.size());
}

}  // namespace recording_charts_viewmodel_test

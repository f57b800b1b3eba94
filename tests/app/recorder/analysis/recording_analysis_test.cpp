/*
 * Checks the queries of a finished analysis on hand-built data, without reading a recording.
 * Density counts come from exact message offsets where a topic has them and otherwise from its
 * fixed row of coarse counts, so one helper builds each kind. The remaining tests cover the binary
 * search over offsets, the filtering of gaps by a threshold and the default threshold derived from
 * a topic's median interval.
 */
#include "analysis_fixtures.h"
#include "app/recorder/analysis/recording_analysis.h"
#include "app/recorder/format/recording_summary.h"

#include <gtest/gtest.h>

namespace recording_analysis_test {

using namespace analysis_test;
using namespace std::chrono_literals;

// Fills in the offsets but leaves the bucket counts at zero, so a density taken from the buckets
// by mistake would show up as zeros.
RecordingAnalysis withOffsets(const std::vector<double>& offsets, qint64 duration) {
    RecordingAnalysis analysis;
    analysis.durationMicros = duration;
    TopicAnalysis data;
    data.offsets = offsets;
    analysis.topics.insert(QStringLiteral("t"), data);
    return analysis;
}

// Coarse counts only: count k holds k + 1 messages.
RecordingAnalysis coarse(qint64 duration) {
    RecordingAnalysis analysis;
    analysis.durationMicros = duration;
    TopicAnalysis data;
    // Every count differs from its neighbours, so a wrongly included or omitted bucket changes the
    // sum.
    for (int k = 0; k < TopicAnalysis::kBuckets; ++k) data.buckets[std::size_t(k)] = k + 1;
    analysis.topics.insert(QStringLiteral("t"), data);
    return analysis;
}

TEST(RecordingAnalysis, ExactDensity) {
    const RecordingAnalysis analysis = withOffsets({0, 500'000, 1'000'000}, 1'000'000);
    struct Case {
        QString topic;
        qint64 start;
        qint64 end;
        int n;
        QList<qint64> counts;
    };
    const QString t = QStringLiteral("t");
    // The start is included and the end is not: 0 to 1,000,000 in two parts leaves out the message
    // at 1,000,000. One microsecond more makes each part 500,000.5 wide, so 500,000 moves into the
    // first part and gives 2 and 1. An empty or reversed range and an unknown topic give zeros,
    // while a part count of zero or less gives an empty list.
    const std::vector<Case> cases = {
        {t, 0, 1'000'000, 2, {1, 1}},
        {t, 0, 1'000'001, 2, {2, 1}},
        {t, 0, 1'000'001, 1, {3}},
        {t, 1, 1'000'000, 1, {1}},
        {t, 500'000, 500'000, 3, {0, 0, 0}},
        {t, 600'000, 500'000, 2, {0, 0}},
        {t, 0, 1'000'000, 0, {}},
        {t, 0, 1'000'000, -1, {}},
        {QStringLiteral("other"), 0, 1'000'000, 2, {0, 0}},
        {t, -1'000'000, 3'000'000, 4, {0, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(analysis.density(c.topic, c.start, c.end, c.n), c.counts) << c.start << ".." << c.end << " / " << c.n;
    }
}

TEST(RecordingAnalysis, CoarseDensityByBucketCentres) {
    // 2,048,000 µs: count k has its centre at 1000 k + 500.
    const RecordingAnalysis analysis = coarse(2'048'000);
    EXPECT_FALSE(analysis.hasExactOffsets());
    struct Case {
        qint64 start;
        qint64 end;
        int n;
        QList<qint64> counts;
    };
    // A coarse count goes undivided into the part that holds its centre. From 500 to 1501 in two
    // parts the border is 1000.5, so centre 500 falls left and 1500 right. The whole duration adds
    // up 1 to 2048, which is 2,098,176.
    const std::vector<Case> cases = {
        {0, 1000, 1, {1}},
        {0, 1500, 1, {1}},            // centre 1500 is the end: left out
        {500, 1501, 2, {1, 2}},       // centres 500 and 1500
        {501, 1501, 1, {2}},          // centre 500 lies before the start
        {2'047'000, 2'048'000, 1, {2048}},
        {0, 2'048'000, 1, {2048LL * 2049 / 2}},
        {100, 100, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(analysis.density(QStringLiteral("t"), c.start, c.end, c.n), c.counts) << c.start << ".." << c.end;
    }
}

TEST(RecordingAnalysis, LowerBound) {
    const std::vector<double> values{1, 3, 3, 5};
    struct Case {
        double value;
        std::size_t index;
    };
    // The result is the first index whose value is not below the one sought: 3 finds the earlier
    // of the two equal entries, 4 the index of 5, and 6 the size of the list.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 3}, Case{5, 3}, Case{6, 4}}) {
        EXPECT_EQ(RecordingAnalysis::_lowerBound(values, c.value), c.index) << c.value;
    }
    EXPECT_EQ(RecordingAnalysis::_lowerBound({}, 1), 0u);
}

TEST(RecordingAnalysis, GapsLongerThanTheThreshold) {
    RecordingAnalysis analysis;
    TopicAnalysis data;
    // The two lengths differ by one microsecond around 5 s, because a gap must be strictly longer
    // than the threshold to be listed.
    data.gaps = {RecordingGap{QStringLiteral("t"), 0, 5'000'000, false}, RecordingGap{QStringLiteral("t"), 9'000'000, 5'000'001, true}};
    analysis.topics.insert(QStringLiteral("t"), data);
    const QList<RecordingGap> gaps = analysis.gapsOf(QStringLiteral("t"), 5s);
    ASSERT_EQ(gaps.size(), 1);
    EXPECT_EQ(gaps[0].lengthMicros, 5'000'001);
    EXPECT_TRUE(gaps[0].connectionLoss);
    EXPECT_EQ(analysis.gapsOf(QStringLiteral("t"), 4'999'999us).size(), 2);
    EXPECT_TRUE(analysis.gapsOf(QStringLiteral("none"), 0s).isEmpty());
}

TEST(RecordingAnalysis, DefaultGapThreshold) {
    struct Case {
        std::optional<qint64> median;
        std::chrono::microseconds threshold;
    };
    // The default is ten times the median, but at least 5 s. A median of 500,000 µs just reaches
    // that floor, 501,000 gives 5.01 s and 2,000,000 gives 20 s.
    for (const Case& c : {Case{200'000, 5s}, Case{2'000'000, 20s}, Case{500'000, 5s}, Case{501'000, 5'010'000us}}) {
        const TopicSummary summary = summaryWithMedian(*c.median);
        EXPECT_EQ(RecordingAnalysis::defaultGapThreshold(&summary), c.threshold) << *c.median;
    }
    TopicSummary single;
    // One message has no interval and so no median; it gets the floor, as does a missing summary.
    single.count = 1;
    EXPECT_EQ(RecordingAnalysis::defaultGapThreshold(&single), 5s);
    EXPECT_EQ(RecordingAnalysis::defaultGapThreshold(nullptr), 5s);
}

}  // namespace recording_analysis_test

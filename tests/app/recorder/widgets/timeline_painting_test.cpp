/*
 * Checks the arithmetic and the drawing of the timeline: bar heights and bucket counts of the
 * lanes, the mapping between offsets and pixels, and the ticks and labels of the axis. The static
 * functions are called with plain numbers. The axis tests first show a phantom recording in a
 * TimelineViewmodel, hand that to a TimelineAxis and then read its labels or paint it into an
 * image. Those tests run in a fixed time zone, which the fixture sets for the whole process and
 * puts back afterwards.
 */
#include "app/recorder/widgets/timeline_axis.h"
#include "app/recorder/widgets/timeline_lanes.h"
#include "app/recorder/widgets/timeline_viewmodel.h"
#include "recorder_views_fixtures.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <ctime>

namespace timeline_painting_test {

using namespace recorder_views_test;

constexpr qint64 kMs = 1000;
// Offsets are in microseconds, so this is one second.
constexpr qint64 kS = 1'000'000;
constexpr qint64 kMin = 60 * kS;

TEST(TimelineLanes, BarsAreRelativeToTheLanesBusiestBucketAndAtLeastTwoPixels) {
    struct Case {
        qint64 count, busiest;
        double height;
    };
    // The heights fit 22 times the square root of count / busiest, with a floor of 2. For 25 of
    // 100 that is 22 * 0.5 = 11, for 1 of 100 it is 22 * 0.1 = 2.2, and for 1 of 10,000 it would
    // be 0.22, so the floor applies.
    for (const Case& c : {Case{1, 100, 2.2}, Case{1, 10'000, 2}, Case{100, 100, 22}, Case{25, 100, 11}}) {
        EXPECT_NEAR(TimelineLanes::barHeight(c.count, c.busiest), c.height, 1e-9) << c.count << " of " << c.busiest;
    }
    // One bucket per three pixels, rounded down: 1600 / 3 gives 533. A width of 2 would give none,
    // so the count is held at one.
    EXPECT_EQ(TimelineLanes::bucketCount(1600), 533);
    EXPECT_EQ(TimelineLanes::bucketCount(2), 1);
    // Four buckets over 12 pixels are 3 pixels each, so buckets 1 and 3 start at x 3 and 9. Empty
    // buckets yield no bar, which is why two bars come back.
    const QList<TimelineLanes::Bar> bars = TimelineLanes::barsOf({0, 1, 0, 100}, 12);
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0], (TimelineLanes::Bar{3, 2.5, 2.2}));
    EXPECT_EQ(bars[1].x, 9);
    EXPECT_NEAR(bars[1].height, 22, 1e-9);
    EXPECT_TRUE(TimelineLanes::barsOf({0, 0}, 6).isEmpty());
}

TEST(TimelinePaintedItem, OffsetsAndPixelsMapBothWays) {
    // 15 s lies halfway through the view from 10 s to 20 s, so it maps to 500 of 1000 pixels.
    EXPECT_DOUBLE_EQ(TimelinePaintedItem::xOf(15 * kS, 10 * kS, 20 * kS, 1000), 500);
    EXPECT_EQ(TimelinePaintedItem::offsetAt(250, 10 * kS, 20 * kS, 1000), 12'500'000);
    // Pixels outside the item are held to the ends of the view, so a drag that leaves it on either
    // side still gives a valid offset.
    EXPECT_EQ(TimelinePaintedItem::offsetAt(-40, 10 * kS, 20 * kS, 1000), 10 * kS);
    EXPECT_EQ(TimelinePaintedItem::offsetAt(4000, 10 * kS, 20 * kS, 1000), 20 * kS);
}

// The axis in a zone half an hour off whole hours, so that "whole multiples
// in local time" differs from UTC's.
struct AxisFixture : ViewsFixture {
    // qgetenv gives an empty array for an unset variable, so TearDown takes empty to mean that TZ
    // should be removed again.
    QByteArray oldZone = qgetenv("TZ");
    void SetUp() override {
        ViewsFixture::SetUp();
        qputenv("TZ", "Asia/Kolkata");
        // The C library keeps the zone it has read, so a change of TZ is made known with tzset,
        // here and in TearDown.
        tzset();
    }
    void TearDown() override {
        if (oldZone.isEmpty()) qunsetenv("TZ"); else qputenv("TZ", oldZone);
        tzset();
    }
};

TEST_F(AxisFixture, StepIsTheFirstOfTheTableThatIsAtLeast110PixelsWide) {
    // With 1100 pixels, a step must cover at least a tenth of the view to be 110 pixels wide: 1 ms
    // of 10 ms just does.
    EXPECT_EQ(TimelineAxis::tickStep(10 * kMs, 1100), 1 * kMs);
    EXPECT_EQ(TimelineAxis::tickStep(60 * kMin, 1100), 10 * kMin);
    EXPECT_EQ(TimelineAxis::tickStep(10 * kS, 1100), 1 * kS);
    // A day is 1.1 pixels wide here, far below 110. No step is wide enough, so the longest one is
    // used.
    EXPECT_EQ(TimelineAxis::tickStep(1000LL * 24 * 60 * kMin, 1100), 24 * 60 * kMin);
    EXPECT_EQ(TimelineAxis::tickFormat(1 * kMs), "HH:mm:ss.zzz");
    EXPECT_EQ(TimelineAxis::tickFormat(1 * kS), "HH:mm:ss");
}

TEST_F(AxisFixture, TicksFallOnWholeLocalMultiplesOfTheStep) {
    struct Case {
        const char* name;
        DateTime start;
        qint64 duration;
        QStringList firstLabels;
    };
    const std::vector<Case> cases{
        {"10 ms: 1-ms ticks with milliseconds", DateTime::local(2024, 6, 1, 10, 0, 0, 250), 10 * kMs,
         {"10:00:00.250", "10:00:00.251", "10:00:00.252"}},
        {"start at .250: the first tick is 10:00:01", DateTime::local(2024, 6, 1, 10, 0, 0, 250), 10 * kS,
         {"10:00:01", "10:00:02", "10:00:03"}},
        {"one hour: 10-min ticks on local whole ten minutes", DateTime::local(2024, 6, 1, 10, 3, 0), 60 * kMin,
         {"10:10:00", "10:20:00", "10:30:00"}},
    };
    for (const Case& c : cases) {
        // The first eight characters of the case names differ, so the phantoms get different
        // names.
        RecordingInfo info = phantom(c.duration, QString::fromLatin1(c.name).left(8).replace(' ', '_'));
        info.header.startedAt = c.start;
        TimelineViewmodel vm{TimelineViewmodel::Dependencies{&analysis, &library, nullptr}};
        runTask(vm.show(info, std::nullopt, std::nullopt));
        TimelineAxis axis;
        axis.setViewmodel(&vm);
        // At 1100 pixels the three durations give steps of 1 ms, 1 s and 10 minutes. Ticks fall on
        // clock multiples and not on the start: from 10:03 the first one is 10:10.
        const QStringList labels = axis.tickLabels(1100);
        ASSERT_GE(labels.size(), 3) << c.name;
        EXPECT_EQ(labels.mid(0, 3), c.firstLabels) << c.name;
        vm.dispose();
    }
}

TEST_F(AxisFixture, ALabelThatWouldEndPastTheEdgeIsLeftOutButItsTickIsDrawn) {
    // 10.3 s over 1200 pixels puts the last tick 35 pixels before the edge, enough for its line
    // but too little for its label.
    RecordingInfo info = phantom(10'300'000);
    info.header.startedAt = DateTime::local(2024, 6, 1, 10, 0, 0, 0);
    TimelineViewmodel vm{TimelineViewmodel::Dependencies{&analysis, &library, nullptr}};
    runTask(vm.show(info, std::nullopt, std::nullopt));
    TimelineAxis axis;
    axis.setViewmodel(&vm);
    axis.gridColor = Qt::black;
    axis.labelColor = Qt::black;
    axis.setSize(QSizeF(1200, TimelineAxis::kHeight));
    QImage image(1200, int(TimelineAxis::kHeight), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        axis.paint(&painter);
    }
    // Looks for a pixel darker than mid-grey in a half-open rectangle, so faint antialiased edges
    // do not count as ink.
    auto darkIn = [&](int x0, int x1, int y0, int y1) {
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                if (qGray(image.pixel(x, y)) < 128) return true;
        return false;
    };
    // 1-s ticks, 116.5 px apart: the one at 10 s (x 1165) keeps its line
    // but not its label; the one at 9 s (x 1048.5) has both.
    EXPECT_TRUE(darkIn(1164, 1167, 29, 36));
    EXPECT_FALSE(darkIn(1112, 1200, 2, 22));
    // Starts right of the tick line at 1048.5, so the ink found here belongs to the label and not
    // to the line.
    EXPECT_TRUE(darkIn(1052, 1095, 2, 22));
    vm.dispose();
}

}  // namespace timeline_painting_test

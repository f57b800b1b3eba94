// The topic chart: its time ticks and their labels, the colour of its line,
// the point a press picks with its label, and the QML chart offscreen with
// the chart kit drawing the series.

#include "app/ombrix_ui.h"
#include "app/widgets/topic_chart_controller.h"
#include "qt_print.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>

namespace topic_chart_test {

// Builds a time in May 2024 in local time, because the labels under test print the local clock:
// at(10, 0, 0) is expected to read "10:00:00" in whatever zone the test runs.
DateTime at(int hour, int minute, int second, int ms = 0, int day = 1) {
    return DateTime::local(2024, 5, day, hour, minute, second, ms);
}

// Gives the times the values 1, 2, 3 and so on in list order and leaves the times unsorted, so a
// test can pass a list that runs newest first.
std::vector<ChartPoint> pointsAt(std::initializer_list<DateTime> times) {
    std::vector<ChartPoint> out;
    double v = 1;
    for (const DateTime& t : times) out.emplace_back(t, v++);
    return out;
}

// Uses a fresh controller for each call, so no ticks or selection from an earlier list can reach
// the result.
std::vector<DateTime> ticksOf(std::vector<ChartPoint> values) {
    TopicChartController chart;
    chart.setValues(std::move(values));
    return chart.tickTimes();
}

TEST(TopicChartTicks, OneValuePutsAllThreeTicksOnItsTime) {
    const DateTime t = at(10, 15, 2, 345);
    // First and last are the same point here, so half the span is zero and the middle falls on it
    // too. The 345 ms must survive: tick times are not rounded to the second their label shows.
    EXPECT_EQ(ticksOf({{t, 12.0}}), (std::vector<DateTime>{t, t, t}));
}

TEST(TopicChartTicks, NoValuesLeaveTheTicksToTheKit) {
    TopicChartController chart;
    // An empty list gives no ticks at all, not three default ones. The chart then falls back to a
    // date-time axis, which WithoutValuesTheKitPlacesTheTicks checks on screen.
    EXPECT_TRUE(chart.tickTimes().empty());
    EXPECT_TRUE(chart.axisTicks().empty());
}

TEST(TopicChartTicks, MiddleTickIsHalfwayWhicheverWayTheListRuns) {
    const DateTime t = at(10, 0, 0);
    const DateTime minuteLater = t.addMicroseconds(60'000'000);
    // A point in between that is not halfway: the ticks follow the ends only.
    const DateTime between = t.addMicroseconds(10'000'000);
    // Half of the 60 s between the ends. A middle tick taken from the middle of the list would
    // land at 10 s instead.
    const DateTime middle = t.addMicroseconds(30'000'000);

    const auto oldestFirst = ticksOf(pointsAt({t, between, minuteLater}));
    EXPECT_EQ(oldestFirst, (std::vector<DateTime>{t, middle, minuteLater}));
    const auto newestFirst = ticksOf(pointsAt({minuteLater, between, t}));
    EXPECT_EQ(newestFirst, (std::vector<DateTime>{minuteLater, middle, t}));
    for (const auto& ticks : {oldestFirst, newestFirst}) {
        // The distance is negative in a newest-first list, so the size is compared without its
        // sign.
        EXPECT_EQ(std::abs(ticks[1].microsecondsSince(ticks[0])), 30'000'000);
        EXPECT_EQ(std::abs(ticks[2].microsecondsSince(ticks[1])), 30'000'000);
    }
}

// The middle tick is the first time plus half the signed span, cut to whole milliseconds. Cutting
// toward zero makes the result depend on direction: the ends 0 and 3'000 µs give 1'000 µs one way
// and 2'000 µs the other.
TEST(TopicChartTicks, HalfSpanIsCutTowardZeroToWholeMilliseconds) {
    const DateTime t = at(10, 0, 0);
    struct Case {
        qint64 firstUs, lastUs, middleUs;
    };
    // Offsets from t in microseconds.
    const Case cases[] = {
        {0, 3'000, 1'000},      // +1.5 ms → +1 ms
        {3'000, 0, 2'000},      // −1.5 ms → −1 ms, not −2
        {0, 1'999, 0},          // +0.9995 ms → 0
        {1'999, 0, 1'999},      // −0.9995 ms → 0
        {500, 10'500, 5'500},   // sub-millisecond start is kept
    };
    for (const auto& c : cases) {
        const auto ticks = ticksOf({{t.addMicroseconds(c.firstUs), 1.0}, {t.addMicroseconds(c.lastUs), 2.0}});
        // Stops the test before ticks[1] is read from a list that is too short.
        ASSERT_EQ(ticks.size(), 3u);
        // Measured from t and not from the first tick, so the start's own offset counts: 500 µs
        // plus half of 10 ms gives 5'500 µs.
        EXPECT_EQ(ticks[1].microsecondsSince(t), c.middleUs) << c.firstUs << " → " << c.lastUs;
    }
}

// The format depends on the gap between neighbouring ticks, not on the whole span. From 10:00:00
// to 11:59:58 the gap is 59 min 59 s, so seconds stay; two seconds more make it a full hour and
// they go.
TEST(TopicChartTicks, LabelFormatFollowsTheTickSpacing) {
    struct Case {
        DateTime first, last;
        QStringList labels;
    };
    const Case cases[] = {
        {at(10, 0, 0), at(10, 2, 0), {"10:00:00", "10:01:00", "10:02:00"}},
        // Newest first: labels in the list's order.
        {at(10, 2, 0), at(10, 0, 0), {"10:02:00", "10:01:00", "10:00:00"}},
        {at(10, 0, 0), at(11, 59, 58), {"10:00:00", "10:59:59", "11:59:58"}},
        {at(10, 0, 0), at(12, 0, 0), {"10:00", "11:00", "12:00"}},
        {at(10, 0, 0), at(14, 0, 0), {"10:00", "12:00", "14:00"}},
        {at(10, 0, 0, 0, 1), at(10, 0, 0, 0, 5), {"01.05.", "03.05.", "05.05."}},
        {at(10, 0, 0, 0, 5), at(10, 0, 0, 0, 1), {"05.05.", "03.05.", "01.05."}},
    };
    for (const auto& c : cases) {
        TopicChartController chart;
        // Two points are enough, since the ticks come from the ends of the list; the values play
        // no part in the labels.
        chart.setValues({{c.first, 1.0}, {c.last, 2.0}});
        EXPECT_EQ(chart.tickLabels(), c.labels) << c.labels.join(' ').toStdString();
    }
    // The thresholds, by the distance between neighbouring ticks.
    const std::pair<qint64, const char*> spacings[] = {
        {0, "HH:mm:ss"},           {3'599'999, "HH:mm:ss"}, {-3'599'999, "HH:mm:ss"}, {3'600'000, "HH:mm"},
        {-3'600'000, "HH:mm"},     {86'399'999, "HH:mm"},   {86'400'000, "dd.MM."},   {-400'000'000, "dd.MM."},
    };
    // Negative spacings come from newest-first lists and must choose the same format as positive
    // ones. The switches lie exactly at one hour (3'600'000 ms) and one day (86'400'000 ms), with
    // the limit itself already in the coarser format.
    for (const auto& [ms, format] : spacings) EXPECT_EQ(TopicChartController::tickFormatFor(ms), format) << ms;
}

// The chart's axis needs rising positions and a different text for each category, so axisTicks()
// sorts, merges and relabels what tickTimes() gives in list order.
TEST(TopicChartTicks, AxisGetsAscendingDistinctTicksWithDistinctLabels) {
    using Tick = TopicChartController::AxisTick;
    TopicChartController chart;
    const DateTime t = at(10, 0, 0);
    // Newest first on purpose: the axis ticks expected below still run from the oldest time to the
    // newest.
    chart.setValues(pointsAt({t.addMicroseconds(60'000'000), t}));
    const qint64 ms = t.millisecondsSinceEpoch();
    EXPECT_EQ(chart.axisTicks(),
              (std::vector<Tick>{{ms, "10:00:00"}, {ms + 30'000, "10:00:30"}, {ms + 60'000, "10:01:00"}}));
    // The range runs from the lower to the higher time, even though the list starts with the
    // higher one.
    EXPECT_EQ(chart.timeRange(), std::make_pair(ms, ms + 60'000));

    // Three ticks within one second: the same text, told apart invisibly.
    chart.setValues(pointsAt({t.addMicroseconds(200'000), t.addMicroseconds(1'200'000)}));
    // The ends are at 200 ms and 1'200 ms, so the middle is at 700 ms. The first two ticks both
    // read 10:00:00, and the third reads 10:00:01.
    const auto close = chart.axisTicks();
    ASSERT_EQ(close.size(), 3u);
    EXPECT_EQ(close[0].label, QStringLiteral("10:00:00"));
    // A category axis tells its categories apart by their text, so a repeated label gets a
    // zero-width space: a different string that looks the same when drawn.
    EXPECT_EQ(close[1].label, QStringLiteral("10:00:00") + QChar(0x200B));
    EXPECT_EQ(close[2].label, QStringLiteral("10:00:01"));

    // One value: one tick, and a span around it.
    chart.setValues(pointsAt({t}));
    // tickTimes() would give this time three times over; on the axis the equal ticks become one.
    EXPECT_EQ(chart.axisTicks(), (std::vector<Tick>{{ms, "10:00:00"}}));
    // A range from ms to ms would have no width to draw in, so one second is added on each side.
    EXPECT_EQ(chart.timeRange(), std::make_pair(ms - 1000, ms + 1000));
}

TEST(TopicChartValues, ValueRangeIsNotForcedToZero) {
    TopicChartController chart;
    chart.setValues({{at(10, 0, 0), 105.5}, {at(10, 0, 1), 101.0}, {at(10, 0, 2), 103.0}});
    // The lowest and highest value wherever they stand in the list, here the second and the first,
    // with no stretch down to zero.
    EXPECT_EQ(chart.valueRange(), std::make_pair(101.0, 105.5));
    chart.setValues({{at(10, 0, 0), -20.0}, {at(10, 0, 1), -30.0}});
    EXPECT_EQ(chart.valueRange(), std::make_pair(-30.0, -20.0));
    // A single level gets room around it.
    chart.setValues({{at(10, 0, 0), 50.0}, {at(10, 0, 1), 50.0}});
    // Equal values would give a range of no height. The level 50 is widened by 5 each way, and the
    // level 0 below by 1, so room remains even where a share of the level would be nothing.
    EXPECT_EQ(chart.valueRange(), std::make_pair(45.0, 55.0));
    chart.setValues({{at(10, 0, 0), 0.0}});
    EXPECT_EQ(chart.valueRange(), std::make_pair(-1.0, 1.0));
}

// Points whose value is NaN or infinite are dropped as the list is set, before the range is worked
// out. Otherwise an infinite value would leave the axis without a finite end, and NaN compares
// false with every number.
TEST(TopicChartValues, UndrawablePointsAreLeftOut) {
    TopicChartController chart;
    const double inf = std::numeric_limits<double>::infinity();
    chart.setValues({{at(10, 0, 0), std::nan("")}, {at(10, 0, 1), 4.0}, {at(10, 0, 2), inf}, {at(10, 0, 3), 5.0}});
    EXPECT_EQ(chart.values(), (std::vector<ChartPoint>{{at(10, 0, 1), 4.0}, {at(10, 0, 3), 5.0}}));
    EXPECT_EQ(chart.valueRange(), std::make_pair(4.0, 5.0));
}

TEST(TopicChartValues, QmlFormReadsDatesMillisecondsAndPairs) {
    const DateTime t = at(10, 15, 2, 345);
    // Three forms are accepted: a map with a date, a map with milliseconds since the epoch, and a
    // pair of time and value. A number written as text counts as a value. The last four entries
    // are skipped one by one without spoiling the rest.
    const QVariantList in{
        QVariantMap{{"time", t.toQDateTime()}, {"value", 12.5}},
        QVariantMap{{"time", double(t.millisecondsSinceEpoch() + 1000)}, {"value", "7"}},
        QVariantList{double(t.millisecondsSinceEpoch() + 2000), 3},
        QVariantMap{{"time", "not a time"}, {"value", 1}},
        QVariantMap{{"time", t.toQDateTime()}, {"value", "x"}},
        QVariantList{1.0},
        QVariant(5),
    };
    const auto points = TopicChartController::fromVariantList(in);
    ASSERT_EQ(points.size(), 3u);
    // Compared in microseconds to show that the 345 ms pass through the QDateTime form without
    // loss.
    EXPECT_EQ(points[0].first.microsecondsSinceEpoch(), t.microsecondsSinceEpoch());
    EXPECT_EQ(points[0].second, 12.5);
    EXPECT_EQ(points[1].first.microsecondsSince(t), 1'000'000);
    EXPECT_EQ(points[1].second, 7.0);
    EXPECT_EQ(points[2].first.microsecondsSince(t), 2'000'000);
    // And back: what the view model gives reaches QML as {time, value}.
    const auto again = TopicChartController::fromVariantList(TopicChartController::toVariantList(points));
    ASSERT_EQ(again.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again[i].first.microsecondsSinceEpoch(), points[i].first.microsecondsSinceEpoch());
        EXPECT_EQ(again[i].second, points[i].second);
    }
}

TEST(TopicChartColour, AlphaIsDropped) {
    struct Case {
        quint32 argb;
        QRgb line;
    };
    // The alpha byte is replaced by FF and the colour is not blended with anything: a fully
    // transparent 0x00FFFFFF becomes opaque white, and an opaque colour stays as it is.
    const Case cases[] = {{0x80123456u, 0xFF123456u}, {0x00FFFFFFu, 0xFFFFFFFFu}, {0xFF3F51B5u, 0xFF3F51B5u}};
    for (const auto& c : cases) {
        TopicChartController chart;
        chart.setTopicColor(TopicColor(c.argb));
        EXPECT_EQ(chart.lineColor().rgba(), c.line) << std::hex << c.argb;
    }
}

TEST(TopicChartSelection, LabelIsOneDecimalAndTheTime) {
    const std::pair<double, const char*> cases[] = {
        {12.345, "12.3 | 10:15:02"}, {7.0, "7.0 | 10:15:02"},       {-3.96, "-4.0 | 10:15:02"},
        {0.0, "0.0 | 10:15:02"},     {1234567.89, "1234567.9 | 10:15:02"},
    };
    // The value is rounded, so -3.96 reads -4.0, but the time is cut: 999 ms past 10:15:02 still
    // reads :02 and not :03.
    for (const auto& [value, label] : cases)
        EXPECT_EQ(TopicChartController::pointLabel({at(10, 15, 2, 999), value}), label) << value;

    TopicChartController chart;
    chart.setValues({{at(10, 15, 12), 1.0}, {at(10, 15, 2), 12.345}});
    // One second from the older point and nine from the newer, so the second entry in the list is
    // the one labelled.
    chart.selectNearest(at(10, 15, 3));
    EXPECT_EQ(chart.selectionLabels(), QStringList{"12.3 | 10:15:02"});
}

TEST(TopicChartSelection, PicksThePointNearestInTime) {
    // Newest first, as the detail view passes them.
    const std::vector<ChartPoint> values{
        {at(10, 0, 20), 3.0}, {at(10, 0, 10), 2.0}, {at(10, 0, 0), 1.0}};
    struct Case {
        DateTime pressed;
        std::size_t index;
    };
    // The midpoint between 10:00:00 and 10:00:10 is tried from both sides: at 4.999 s the older
    // point is nearer by 2 ms, at 5.001 s the newer one is.
    const Case cases[] = {
        {at(9, 0, 0), 2},          // before every point
        {at(10, 0, 4, 999), 2},    {at(10, 0, 5, 1), 1},
        {at(10, 0, 5), 1},         // as near to 10:00:00 as to 10:00:10: the first in the list
        {at(10, 0, 14), 1},        {at(10, 0, 16), 0},
        {at(11, 0, 0), 0},         // after every point
    };
    for (const auto& c : cases) {
        TopicChartController chart;
        chart.setValues(values);
        chart.selectNearest(c.pressed);
        EXPECT_EQ(chart.selectedIndexes(), std::vector<std::size_t>{c.index}) << c.pressed.toIso8601String().toStdString();
        // chartValues() holds the selected points and not the whole list of three.
        ASSERT_EQ(chart.chartValues().size(), 1u);
        EXPECT_EQ(chart.chartValues().values()[0], values[c.index]);
    }
}

// The selection is every point that shares the nearest time, not a single index. The two at
// 10:00:05 are picked together although the point at 10:00:09 stands between them in the list.
TEST(TopicChartSelection, PointsAtTheSameTimeAreSelectedTogetherAndLabelledInTurn) {
    TopicChartController chart;
    chart.setValues({{at(10, 0, 0), 1.0}, {at(10, 0, 5), 2.5}, {at(10, 0, 9), 9.0}, {at(10, 0, 5), 3.74}});
    int changes = 0;
    // The lambda runs directly inside the emitting call, so the count is up to date as soon as
    // selectNearest() returns.
    QObject::connect(&chart, &TopicChartController::selectionChanged, [&] { ++changes; });
    chart.selectNearest(at(10, 0, 6));
    EXPECT_EQ(chart.selectedIndexes(), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(chart.selectionLabels(), (QStringList{"2.5 | 10:00:05", "3.7 | 10:00:05"}));
    EXPECT_EQ(changes, 1);
    // The same pick again is no change.
    chart.selectNearest(at(10, 0, 4));
    // The press was at another time, 10:00:04 instead of 10:00:06, but it leads to the same two
    // points. What counts as a change is the selected points, not the pressed time.
    EXPECT_EQ(changes, 1);
    chart.selectNearest(at(10, 0, 8));
    EXPECT_EQ(chart.selectionLabels(), QStringList{"9.0 | 10:00:09"});
    EXPECT_EQ(chart.chartValues().values(), (std::vector<ChartPoint>{{at(10, 0, 9), 9.0}}));
    EXPECT_EQ(changes, 2);
}

// The selection belongs to the point and not to its index, so each new list has to be searched for
// it. Keeping the old index would move the label to another point whenever a newer value arrives
// in front.
TEST(TopicChartSelection, NewValuesKeepTheSelectedPointWhileItIsThere) {
    TopicChartController chart;
    chart.setValues({{at(10, 0, 2), 2.0}, {at(10, 0, 1), 1.0}});
    chart.selectNearest(at(10, 0, 1));
    // A newer point arrives in front: the selected one moved in the list.
    chart.setValues({{at(10, 0, 3), 3.0}, {at(10, 0, 2), 2.0}, {at(10, 0, 1), 1.0}});
    // The point was at index 1 and is now at 2, since one entry came in before it.
    EXPECT_EQ(chart.selectedIndexes(), std::vector<std::size_t>{2});
    EXPECT_EQ(chart.selectionLabels(), QStringList{"1.0 | 10:00:01"});
    // It falls out of the list: no label any more.
    chart.setValues({{at(10, 0, 3), 3.0}, {at(10, 0, 2), 2.0}});
    // A lost point leaves the selection empty; it does not jump to the nearest one that remains.
    EXPECT_TRUE(chart.selectedIndexes().empty());
    EXPECT_TRUE(chart.selectionLabels().isEmpty());
    EXPECT_TRUE(chart.chartValues().isEmpty());
    // Without values nothing can be picked.
    chart.setValues({});
    // With an empty list there is no nearest point, so the call must leave the selection empty and
    // not read a first element.
    chart.selectNearest(at(10, 0, 3));
    EXPECT_TRUE(chart.selectionLabels().isEmpty());
}

// The QML chart in an offscreen window, with the chart kit.
class TopicChartScreen : public ::testing::Test {
protected:
    // The engine is set up first, as the inline QML imports Ombrix. A failed ASSERT here ends
    // SetUp, and gtest then skips the test body, so the tests can use chart, view and controller
    // without checking them again.
    void SetUp() override {
        ombrixUiInitialise(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Ombrix\n"
                          "Window { width: 640; height: 320\n"
                          "  property alias chart: chart\n"
                          "  TopicChart { id: chart; anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/topic_chart_test.qml")));
        // create() hands the object to the caller, so the window is kept in the unique_ptr. The
        // chart, view and controller found through it are borrowed and live no longer than it
        // does.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        chart = qobject_cast<QQuickItem*>(window->property("chart").value<QObject*>());
        ASSERT_NE(chart, nullptr);
        controller = qobject_cast<TopicChartController*>(chart->property("controller").value<QObject*>());
        ASSERT_NE(controller, nullptr);
        view = qobject_cast<QQuickItem*>(chart->property("chartView").value<QObject*>());
        ASSERT_NE(view, nullptr);
        window->show();
        // Mouse events and screenshots need a window that is really exposed, and show() alone does
        // not wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Read from the property at each call instead of being stored, so it follows the series the
    // chart has now. It is null when there is none or it is not an XY series.
    QXYSeries* series() const { return qobject_cast<QXYSeries*>(chart->property("series").value<QObject*>()); }
    // Where the kit draws a point, in window coordinates.
    QPoint positionOf(const ChartPoint& p) const {
        QPointF inView;
        // The kit's QML view is reached by method name, as it has no public C++ class. Such a call
        // matches argument types by name, so the series is passed as a QAbstractSeries*; otherwise
        // the method would not be found.
        const bool mapped = QMetaObject::invokeMethod(
            view, "mapToPosition", Q_RETURN_ARG(QPointF, inView),
            Q_ARG(QPointF, QPointF(double(p.first.millisecondsSinceEpoch()), p.second)),
            Q_ARG(QAbstractSeries*, static_cast<QAbstractSeries*>(series())));
        EXPECT_TRUE(mapped);
        // The kit answers in the view's own coordinates, while QTest's mouse calls expect those of
        // the window.
        return view->mapToScene(inView).toPoint();
    }
    // The shown point labels, found through the item tree.
    QList<QQuickItem*> labels() const {
        QList<QQuickItem*> out;
        // A std::function, because the lambda has to call itself for the children. Hidden labels
        // are passed over, so an empty result means that no label is showing, not that none
        // exists.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QStringLiteral("topicChartLabel") && item->isVisible()) out << item;
            for (auto* child : item->childItems()) walk(child);
        };
        walk(chart);
        return out;
    }
    // Saves a picture for people to look at. Apart from checking that the file could be written,
    // nothing is compared with it.
    void shoot(const QString& name) {
        const QDir dir(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        dir.mkpath(QStringLiteral("."));
        // Gives the scene time to draw the latest changes before the window is grabbed.
        QTest::qWait(100);
        EXPECT_TRUE(window->grabWindow().save(dir.filePath(name + QStringLiteral(".png"))));
    }

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the QML objects in the window still need their engine while they are torn down.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* chart = nullptr;
    QQuickItem* view = nullptr;
    TopicChartController* controller = nullptr;
};

TEST_F(TopicChartScreen, DrawsOneSeriesOfThePointsWithThreeTimeTicks) {
    // Newest first, far from zero.
    std::vector<ChartPoint> values;
    // Twenty points 2 s apart reach back 38 s, from 10:15:40 to 10:15:02, with the middle at
    // 10:15:21. The values cycle through 100 to 104.
    for (int i = 0; i < 20; ++i) values.emplace_back(at(10, 15, 40).addMicroseconds(-i * 2'000'000LL), 100.0 + (i % 5));
    chart->setProperty("topicColor", QColor::fromRgba(0x603F51B5));
    chart->setProperty("values", TopicChartController::toVariantList(values));
    // Lets the event loop run, so the chart can take over the new properties before it is
    // inspected.
    QTest::qWait(50);

    EXPECT_EQ(view->property("count").toInt(), 1);
    QXYSeries* line = series();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->name(), QStringLiteral("1"));
    EXPECT_EQ(line->count(), 20);
    // The series keeps the order of the list, so the newest point is at index 0; its x is in
    // milliseconds since the epoch.
    EXPECT_EQ(line->at(0), QPointF(double(values[0].first.millisecondsSinceEpoch()), 100.0));
    // The colour was set with alpha 0x60, and the line must be drawn opaque all the same.
    EXPECT_EQ(line->color().rgba(), 0xFF3F51B5u);
    EXPECT_EQ(line->pen().widthF(), 2.0);
    // Zero means no animation, so points are at their final place at once and positions can be
    // measured without waiting for a movement to end.
    EXPECT_EQ(view->property("animationOptions").toInt(), 0);

    // Holds the axes of both directions, despite the name; the loop tells them apart by
    // orientation, as their order is not relied on.
    const auto horizontal = line->attachedAxes();
    QCategoryAxis* time = nullptr;
    QValueAxis* value = nullptr;
    for (auto* axis : horizontal) {
        if (axis->orientation() == Qt::Horizontal) time = qobject_cast<QCategoryAxis*>(axis);
        else value = qobject_cast<QValueAxis*>(axis);
    }
    ASSERT_NE(time, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(time->categoriesLabels(), (QStringList{"10:15:02", "10:15:21", "10:15:40"}));
    // A category is placed by its end value, so this is what puts the label at the exact time of
    // the tick.
    EXPECT_EQ(time->endValue(QStringLiteral("10:15:21")), double(at(10, 15, 21).millisecondsSinceEpoch()));
    // The value axis holds every value without reaching down to zero.
    EXPECT_LE(value->min(), 100.0);
    EXPECT_GE(value->max(), 104.0);
    EXPECT_GT(value->min(), 50.0);
    EXPECT_TRUE(labels().isEmpty());
    shoot(QStringLiteral("topic-chart"));
}

// The time labels show whole in a chart as narrow as the detail pane gets
// and as wide as a window: inside the chart, apart, the outer ones always.
TEST_F(TopicChartScreen, TimeLabelsShowWholeAtEveryWidth) {
    struct Span {
        qint64 stepMicros;
        QStringList labels;  // first, middle, last
    };
    // Twenty points make 19 steps. Steps of 10 min span 190 min, from 07:05 to 10:15 with the
    // middle at 08:40; steps of 4 h span 76 h, which reaches back over the month's end to 28.04.
    const std::vector<Span> spans{
        {2'000'000LL, {"10:14:42", "10:15:01", "10:15:20"}},
        {600'000'000LL, {"07:05", "08:40", "10:15"}},
        {14400'000'000LL, {"28.04.", "29.04.", "01.05."}},
    };
    for (const int width : {240, 300, 420, 640}) {
        for (const Span& span : spans) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(span.labels.join(' ')).toStdString());
            window->resize(width, 260);
            std::vector<ChartPoint> values;
            for (int i = 0; i < 20; ++i)
                values.emplace_back(at(10, 15, 20).addMicroseconds((i - 19) * span.stepMicros), 100.0 + (i % 5));
            chart->setProperty("values", TopicChartController::toVariantList(values));
            QTest::qWait(80);
            QList<QQuickItem*> shown;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (item->objectName() == QStringLiteral("topicChartTimeLabel") && item->isVisible()) shown << item;
                for (auto* child : item->childItems()) walk(child);
            };
            walk(chart);
            // The order in the item tree need not be the order on screen, and the checks below
            // compare each label with its left neighbour.
            std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
            // Two are enough in a narrow chart, where the middle label may give way; the first and
            // last must remain.
            ASSERT_GE(shown.size(), 2);
            EXPECT_EQ(shown.first()->property("text").toString(), span.labels.first());
            EXPECT_EQ(shown.last()->property("text").toString(), span.labels.last());
            if (width >= 420) {
                EXPECT_EQ(shown.size(), 3) << "the middle label has room";
            }
            for (qsizetype i = 0; i < shown.size(); ++i) {
                const QRectF r = shown[i]->mapRectToItem(chart, QRectF(0, 0, shown[i]->width(), shown[i]->height()));
                EXPECT_GE(r.left(), 0);
                EXPECT_LE(r.right(), chart->width());
                EXPECT_LE(r.bottom(), chart->height());
                // A label narrower than its implicit width would have its text cut or shortened.
                EXPECT_GE(shown[i]->width(), shown[i]->implicitWidth());
                if (i > 0) {
                    // At least 8 px must stay free between neighbouring labels, so merely not
                    // overlapping is too little.
                    EXPECT_GE(r.left(), shown[i - 1]->x() + shown[i - 1]->width() + 8) << "labels touch";
                }
            }
            if (width == 300 && span.stepMicros == 2'000'000LL) shoot(QStringLiteral("topic-chart-narrow"));
        }
    }
}

TEST_F(TopicChartScreen, PressAndDragPickTheNearestPointAndLabelIt) {
    const std::vector<ChartPoint> values{
        {at(10, 15, 12), 14.0}, {at(10, 15, 7), 9.5}, {at(10, 15, 2), 12.345}};
    chart->setProperty("values", TopicChartController::toVariantList(values));
    QTest::qWait(50);

    // A little to the right of 10:15:02, nearer to it than to 10:15:07.
    const QPoint first = positionOf(values[2]);
    // A third of the way across a 5 s gap is about 1.7 s from the first point and 3.3 s from the
    // second. The 5 px downwards show that the press need not hit the line, since the pick goes by
    // time.
    const QPoint towardSecond = first + QPoint((positionOf(values[1]).x() - first.x()) / 3, 5);
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, towardSecond);
    QTest::qWait(20);
    // Checked before first() is called, which must not be used on an empty list.
    ASSERT_EQ(labels().size(), 1);
    QQuickItem* label = labels().first();
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("12.3 | 10:15:02"));
    // Above the marker: its top 20 over the marker's top, its left at the marker's left.
    const QPointF topLeft = label->mapToScene(QPointF(0, 0));
    // The mapped position is the marker's centre and the marker reaches 4 px from it. A centre at
    // (100, 100) therefore puts the label's corner at (96, 76), give or take a pixel for rounding.
    EXPECT_NEAR(topLeft.x(), first.x() - 4, 1.0);
    EXPECT_NEAR(topLeft.y(), first.y() - 4 - 20, 1.0);
    shoot(QStringLiteral("topic-chart-selected"));

    // Dragging on to the newest point moves the selection with it.
    QTest::mouseMove(window.get(), positionOf(values[0]) + QPoint(-3, 10));
    QTest::qWait(20);
    ASSERT_EQ(labels().size(), 1);
    EXPECT_EQ(labels().first()->property("text").toString(), QStringLiteral("14.0 | 10:15:12"));
    // At the right edge the label stays inside the chart.
    QQuickItem* last = labels().first();
    // The chart fills the window, so a scene x can be compared with the chart's width; the half
    // pixel allows for rounding.
    EXPECT_LE(last->mapToScene(QPointF(last->width(), 0)).x(), chart->width() + 0.5);
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, positionOf(values[0]));
    // Letting go of the button keeps the selection; it does not clear it.
    EXPECT_EQ(controller->chartValues().values(), (std::vector<ChartPoint>{values[0]}));
}

TEST_F(TopicChartScreen, WithoutValuesTheKitPlacesTheTicks) {
    // Values are set first so that the chart has its own ticks, and then removed: this tests the
    // way back to the kit's axis and not just an empty start.
    chart->setProperty("values", TopicChartController::toVariantList({{at(10, 0, 0), 1.0}, {at(10, 1, 0), 2.0}}));
    QTest::qWait(20);
    chart->setProperty("values", QVariantList{});
    QTest::qWait(20);
    QXYSeries* line = series();
    ASSERT_NE(line, nullptr);
    // The series object stays in place with no points; it is the horizontal axis that changes.
    EXPECT_EQ(line->count(), 0);
    const auto axes = line->attachedAxes();
    bool dateTimeAxis = false;
    // With values the time axis was a category axis with fixed ticks; without them it has to be a
    // date-time axis, where the kit chooses the ticks.
    for (auto* axis : axes) dateTimeAxis |= axis->orientation() == Qt::Horizontal && axis->type() == QAbstractAxis::AxisTypeDateTime;
    EXPECT_TRUE(dateTimeAxis);
    shoot(QStringLiteral("topic-chart-empty"));
    // The middle of the 640 by 320 window, inside the plot. With no points there is nothing to
    // pick, so no label may appear.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(320, 160));
    EXPECT_TRUE(labels().isEmpty());
}

}  // namespace topic_chart_test

#pragma once

#include "app/messages/topic_color.h"
#include "app/widgets/chart_values.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <cstddef>
#include <utility>
#include <vector>

// The logic of the topic chart (TopicChart.qml): the points of one topic in
// the caller's order, the line colour, the three ticks of the time axis and
// their labels, the ranges of both axes, and the point the user picked with
// its label. The QML side only lays out the chart kit's view.
class TopicChartController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Each entry {time, value}: time a date or milliseconds since the epoch,
    // value a number. Entries whose time or value is unusable are left out.
    Q_PROPERTY(QVariantList values READ valuesAsVariantList WRITE setValuesFromVariantList NOTIFY valuesChanged)
    Q_PROPERTY(QColor topicColor READ topicColor WRITE setTopicColor NOTIFY colorChanged)
    // The topic colour without its alpha.
    Q_PROPERTY(QColor lineColor READ lineColor NOTIFY colorChanged)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY valuesChanged)
    Q_PROPERTY(QString tickFormat READ tickFormat NOTIFY valuesChanged)
    // The time axis' labels that the chart draws itself (the kit elides
    // its labels in a narrow chart), each {time (ms since the epoch), label}.
    Q_PROPERTY(QVariantList axisLabels READ axisLabelsAsVariantList NOTIFY valuesChanged)
    // The selected points, each {time (ms since the epoch), value, label}.
    Q_PROPERTY(QVariantList selection READ selectionAsVariantList NOTIFY selectionChanged)

public:
    // One tick of the time axis as the chart kit takes it: its position in
    // milliseconds since the epoch and its label.
    struct AxisTick {
        qint64 ms = 0;
        QString label;
        bool operator==(const AxisTick&) const = default;
    };

    explicit TopicChartController(QObject* parent = nullptr);

    const std::vector<ChartPoint>& values() const { return _values; }
    // Keeps a selected point selected when the new values still hold it.
    void setValues(std::vector<ChartPoint> values);
    QVariantList valuesAsVariantList() const { return toVariantList(_values); }
    void setValuesFromVariantList(const QVariantList& values) { setValues(fromVariantList(values)); }
    int pointCount() const { return int(_values.size()); }

    // Points as QML reads them: {time: date, value: number} (dates keep
    // milliseconds), and back.
    static QVariantList toVariantList(const std::vector<ChartPoint>& values);
    static std::vector<ChartPoint> fromVariantList(const QVariantList& values);

    QColor topicColor() const { return _topicColor; }
    void setTopicColor(const QColor& color);
    void setTopicColor(const TopicColor& color) { setTopicColor(QColor::fromRgba(color.color)); }
    QColor lineColor() const { return lineColorOf(_topicColor); }
    static QColor lineColorOf(const QColor& color);

    // With values: the time of the first point, that time plus half of the
    // signed time from the first to the last point (cut toward zero to
    // whole milliseconds) and the time of the last point, in this order.
    // Without values: none (the chart kit places its own ticks).
    std::vector<DateTime> tickTimes() const { return tickTimesOf(_values); }
    static std::vector<DateTime> tickTimesOf(const std::vector<ChartPoint>& values);
    // "HH:mm:ss" for ticks less than an hour apart, "HH:mm" for less than a
    // day, "dd.MM." beyond.
    static QString tickFormatFor(qint64 tickSpacingMs);
    QString tickFormat() const;
    // The labels of tickTimes() in their order, in local time.
    QStringList tickLabels() const;
    // The ticks for the chart kit's category axis: ascending, one per
    // distinct position, the labels made distinct (a repeated text gets
    // invisible zero-width spaces) because the kit keys categories by label.
    std::vector<AxisTick> axisTicks() const;
    QVariantList axisLabelsAsVariantList() const;
    // The shown span of the time axis in ms since the epoch: the points'
    // extent, widened by a second each way when it is a single instant.
    std::pair<qint64, qint64> timeRange() const;
    // The span of the values before the kit rounds it to nice numbers; not
    // widened to include zero.
    std::pair<double, double> valueRange() const;

    // "<value with one decimal> | HH:mm:ss" (local time).
    static QString pointLabel(const ChartPoint& point);

    // Selects the point nearest in time to `time` (the first in list order
    // of equally near ones) together with every point at the same time.
    void selectNearest(const DateTime& time);
    Q_INVOKABLE void selectNearest(double msSinceEpoch);
    Q_INVOKABLE void clearSelection();
    const std::vector<std::size_t>& selectedIndexes() const { return _selected; }
    const ChartValues& chartValues() const { return _chartValues; }
    QStringList selectionLabels() const;
    QVariantList selectionAsVariantList() const;

    // Draws the points into `series` (a line series) on the time axis
    // `tickAxis` (a category axis with its labels on the values) with the
    // three ticks, or, without points, on `autoAxis` whose ticks the chart
    // kit places; puts the value range, rounded to nice numbers, on
    // `valueAxis`.
    Q_INVOKABLE void applyTo(QObject* series, QObject* tickAxis, QObject* autoAxis, QObject* valueAxis) const;

Q_SIGNALS:
    void valuesChanged();
    void colorChanged();
    void selectionChanged();

private:
    void select(std::vector<std::size_t> indexes);

    std::vector<ChartPoint> _values;
    QColor _topicColor = Qt::black;
    std::vector<std::size_t> _selected;
    ChartValues _chartValues;
};

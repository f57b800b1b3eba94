#pragma once

#include "app/common/utils/date_time.h"
#include "app/recorder/widgets/timeline_painted_item.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <array>

// The timeline's time axis in the recording's local wall-clock time: ticks
// on whole multiples of the first of 27 steps that is at least 110 px wide,
// their labels, the overlays, and the bookmarks' labels.
class TimelineAxis : public TimelinePaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor labelColor MEMBER labelColor NOTIFY styleChanged)
    Q_PROPERTY(QFont labelFont MEMBER labelFont NOTIFY styleChanged)

public:
    static constexpr double kHeight = 36;
    static constexpr double kMinTickWidth = 110;
    // 1 ms … 24 h, in microseconds.
    static const std::array<qint64, 27> kSteps;

    explicit TimelineAxis(QQuickItem* parent = nullptr);

    // The first step at least 110 px wide on `width` px showing `span` µs,
    // else the last.
    static qint64 tickStep(qint64 spanMicros, double width);
    // The tick offsets within [viewStart, viewEnd] on whole multiples of
    // the step in local time, for a recording that started `startEpochMicros`
    // after the epoch in a zone `zoneOffsetMicros` ahead of UTC.
    static QList<qint64> tickOffsets(qint64 startEpochMicros, qint64 zoneOffsetMicros, qint64 viewStart, qint64 viewEnd,
                                     qint64 step);
    // "HH:mm:ss" from 1 s on, "HH:mm:ss.SSS" below.
    static QString tickFormat(qint64 step);
    // The local zone's offset from UTC at that instant, in microseconds.
    static qint64 zoneOffsetAt(const DateTime& time);
    // The labels of the ticks of the shown view on `width` px (for tests).
    QStringList tickLabels(double width) const;

    void paint(QPainter* painter) override;

    QColor labelColor{0x61, 0x61, 0x61};
    QFont labelFont;
};

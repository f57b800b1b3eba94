#pragma once

#include "app/recorder/widgets/timeline_painted_item.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

// The timeline's lanes, one 30-px lane per topic: the topic's gaps, then
// bars of its message density in 3-px buckets, then the overlays. The item
// is as high as the part of the lanes on screen: `scrollY` is the lanes'
// offset at its top, and only the lanes that reach into it are drawn.
class TimelineLanes : public TimelinePaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double scrollY READ scrollY WRITE setScrollY NOTIFY styleChanged)

public:
    static constexpr double kLaneHeight = 30;
    static constexpr double kBucketWidth = 3;
    static constexpr double kMaxBar = 22;
    static constexpr double kMinBar = 2;
    static constexpr double kBarBottomMargin = 4;

    // One bar of a lane.
    struct Bar {
        double x = 0;
        double width = 0;
        double height = 0;
        bool operator==(const Bar&) const = default;
    };

    explicit TimelineLanes(QQuickItem* parent = nullptr);

    double scrollY() const { return _scrollY; }
    void setScrollY(double y);

    // The number of buckets of an area `width` wide: width ÷ 3, at least 1.
    static int bucketCount(double width);
    // 22 × √(c ÷ m), at least 2 px.
    static double barHeight(qint64 count, qint64 busiest);
    // The bars of one lane's counts across `width`.
    static QList<Bar> barsOf(const QList<qint64>& counts, double width);

    void paint(QPainter* painter) override;
    // Paints the lanes of an area of `width` × `height` whose top lies at
    // `scrollY` of the lanes (also used to measure the painting).
    void paintArea(QPainter* painter, double width, double height) const;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    double _scrollY = 0;
};

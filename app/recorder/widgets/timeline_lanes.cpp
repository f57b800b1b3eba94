/*
 * Draws the visible topic lanes and turns wheel movement into zooming. Painting reads the view
 * model afresh each time: it picks the lanes in sight, fills their gaps, scales the density counts
 * to bars and leaves the shared overlays to the base class. The wheel handler changes the view
 * model instead of the item, and the view model's notification brings the repaint.
 */
#include "app/recorder/widgets/timeline_lanes.h"

#include "app/recorder/widgets/timeline_viewmodel.h"

#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

TimelineLanes::TimelineLanes(QQuickItem* parent) : TimelinePaintedItem(parent) {
    // Mouse presses pass through to other items, while wheel events still arrive here.
    setAcceptedMouseButtons(Qt::NoButton);
}

void TimelineLanes::setScrollY(double y) {
    if (_scrollY == y) return;
    _scrollY = y;
    Q_EMIT styleChanged();
}

int TimelineLanes::bucketCount(double width) { return std::max(1, int(std::floor(width / kBucketWidth))); }

double TimelineLanes::barHeight(qint64 count, qint64 busiest) {
    if (busiest <= 0 || count <= 0) return 0;
    // The square root lifts quiet buckets: 25 messages against a busiest 100 give 11 px instead of
    // 5.5. A count of 1 against 1000 would give about 0.7 px and is raised to 2.
    return std::max(kMaxBar * std::sqrt(double(count) / double(busiest)), kMinBar);
}

QList<TimelineLanes::Bar> TimelineLanes::barsOf(const QList<qint64>& counts, double width) {
    QList<Bar> bars;
    if (counts.isEmpty()) return bars;
    // The scale belongs to this one lane, so bars of equal height in two lanes can stand for
    // different counts.
    const qint64 busiest = *std::max_element(counts.begin(), counts.end());
    if (busiest <= 0) return bars;
    const double bucket = width / double(counts.size());
    // Half a pixel stays free between bars: 100 counts on 300 px give 3 px buckets with 2.5 px
    // bars.
    const double barWidth = std::max(1.0, bucket - 0.5);
    for (qsizetype j = 0; j < counts.size(); ++j) {
        if (counts[j] == 0) continue;
        bars.append(Bar{bucket * double(j), barWidth, barHeight(counts[j], busiest)});
    }
    return bars;
}

void TimelineLanes::paint(QPainter* painter) { paintArea(painter, width(), height()); }

void TimelineLanes::paintArea(QPainter* painter, double w, double h) const {
    TimelineViewmodel* vm = viewmodel();
    if (!vm || w <= 0 || h <= 0) return;
    painter->save();
    painter->setClipRect(QRectF(0, 0, w, h));
    const QStringList topics = vm->topics();
    const int buckets = bucketCount(w);
    const qint64 viewStart = vm->viewStartMicros();
    const qint64 viewEnd = vm->viewEndMicros();
    const std::shared_ptr<const RecordingAnalysis> analysis = vm->analysis();
    // At a scroll of 45 and a height of 60, lanes 1 to 3 are drawn. Without topics the last index
    // is -1 and the loop does not run.
    const int firstLane = std::max(0, int(std::floor(_scrollY / kLaneHeight)));
    const int lastLane = std::min(int(topics.size()) - 1, int(std::floor((_scrollY + h) / kLaneHeight)));
    for (int i = firstLane; i <= lastLane; ++i) {
        const QString& topic = topics[i];
        const double top = kLaneHeight * i - _scrollY;
        const double bottom = top + kLaneHeight;
        // Gaps first, so that the bars stand on them.
        for (const RecordingGap& gap : vm->gapsOf(topic)) {
            // Gaps outside the view must be skipped before clamping, or each would leave a 1 px
            // sliver at the edge.
            if (gap.startMicros + gap.lengthMicros < viewStart || gap.startMicros > viewEnd) continue;
            const double x1 = std::clamp(xOf(gap.startMicros, w), 0.0, w);
            const double x2 = std::clamp(xOf(gap.startMicros + gap.lengthMicros, w), 0.0, w);
            QColor color = gapColor;
            if (gap.connectionLoss) {
                color = lossColor;
                color.setAlphaF(0.18);
            }
            painter->fillRect(QRectF(x1, top + 1, std::max(x1 + 1, x2) - x1, kLaneHeight - 2), color);
        }
        // Until the analysis is there, a lane shows its gaps and its bottom line without bars.
        if (analysis) {
            const QList<qint64> counts = analysis->density(topic, viewStart, viewEnd, buckets);
            const QColor color = vm->colorOfTopic(topic);
            for (const Bar& bar : barsOf(counts, w)) {
                painter->fillRect(QRectF(bar.x, bottom - kBarBottomMargin - bar.height, bar.width, bar.height), color);
            }
        }
        painter->setPen(QPen(gridColor, 1));
        painter->drawLine(QPointF(0, bottom - 0.5), QPointF(w, bottom - 0.5));
    }
    paintOverlays(painter, w, h);
    painter->restore();
}

void TimelineLanes::wheelEvent(QWheelEvent* event) {
    TimelineViewmodel* vm = viewmodel();
    if (!vm) {
        event->ignore();
        return;
    }
    // The scroll distance in pixels, positive downwards: a wheel notch (120)
    // counts as 40 px.
    const double dy = !event->pixelDelta().isNull() ? -double(event->pixelDelta().y()) : -event->angleDelta().y() / 3.0;
    // Scrolling down (a positive distance) zooms out.
    const double factor = std::pow(1.2, dy / 40.0);
    // The offset under the pointer is the anchor, so it stays in place unless the view meets a
    // limit. One notch down gives a distance of 40 and a factor of 1.2, turning a 10 s span into
    // 12 s.
    vm->zoom(factor, offsetAt(event->position().x(), vm->viewStartMicros(), vm->viewEndMicros(), width()));
    event->accept();
}

/*
 * Turns the view model's visible span into clock ticks and paints them with their labels. A step
 * is chosen from the span and the width, the tick offsets are computed from that step, and the
 * base class maps each offset to x. tickLabels runs the same steps as paint without drawing, so a
 * change to one has to be made in the other.
 */
#include "app/recorder/widgets/timeline_axis.h"

#include "app/recorder/widgets/timeline_viewmodel.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr qint64 kAxisMs = 1000;
constexpr qint64 kAxisS = 1000 * kAxisMs;
constexpr qint64 kAxisMin = 60 * kAxisS;
constexpr qint64 kAxisH = 60 * kAxisMin;

}  // namespace

// The order must stay ascending, because tickStep takes the first step that fits and falls back to
// the last. Each step divides 24 hours evenly, which puts its multiples on round clock times.
const std::array<qint64, 27> TimelineAxis::kSteps{
    1 * kAxisMs,  2 * kAxisMs,  5 * kAxisMs,  10 * kAxisMs, 20 * kAxisMs, 50 * kAxisMs, 100 * kAxisMs, 200 * kAxisMs, 500 * kAxisMs,
    1 * kAxisS,   2 * kAxisS,   5 * kAxisS,   10 * kAxisS,  15 * kAxisS,  30 * kAxisS,  1 * kAxisMin,  2 * kAxisMin,  5 * kAxisMin,
    10 * kAxisMin, 15 * kAxisMin, 30 * kAxisMin, 1 * kAxisH, 2 * kAxisH,   3 * kAxisH,   6 * kAxisH,    12 * kAxisH,   24 * kAxisH,
};

TimelineAxis::TimelineAxis(QQuickItem* parent) : TimelinePaintedItem(parent) { labelFont.setPixelSize(12); }

qint64 TimelineAxis::tickStep(qint64 spanMicros, double width) {
    // The floor of 1 avoids dividing by zero. For 60 s on 600 px, a 10 s step is 100 px wide and
    // too narrow, so the 15 s step with 150 px is returned.
    const double span = double(std::max<qint64>(spanMicros, 1));
    for (qint64 step : kSteps) {
        if (double(step) / span * width >= kMinTickWidth) return step;
    }
    return kSteps.back();
}

QList<qint64> TimelineAxis::tickOffsets(qint64 startEpochMicros, qint64 zoneOffsetMicros, qint64 viewStart,
                                        qint64 viewEnd, qint64 step) {
    QList<qint64> out;
    // Rounds up to a multiple in local time, then shifts back to an offset. In seconds, with a
    // start at 7, no zone offset, a view from 0 and a step of 5, k is 2 and the first tick lies at
    // 10 - 7 = 3.
    const double k = std::ceil(double(startEpochMicros + zoneOffsetMicros + viewStart) / double(step));
    for (qint64 t = qint64(k) * step - startEpochMicros - zoneOffsetMicros; t <= viewEnd; t += step) out.append(t);
    return out;
}

QString TimelineAxis::tickFormat(qint64 step) {
    return step >= kAxisS ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm:ss.zzz");
}

qint64 TimelineAxis::zoneOffsetAt(const DateTime& time) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.microsecondsSinceEpoch() / 1000, Qt::LocalTime);
    return qint64(local.offsetFromUtc()) * kAxisS;
}

QStringList TimelineAxis::tickLabels(double w) const {
    QStringList out;
    TimelineViewmodel* vm = viewmodel();
    if (!vm || !vm->hasRecording()) return out;
    // timeAt throws when no recording is shown, so the check above has to come first.
    const DateTime start = vm->timeAt(0);
    const qint64 step = tickStep(vm->viewEndMicros() - vm->viewStartMicros(), w);
    for (qint64 t : tickOffsets(start.microsecondsSinceEpoch(), zoneOffsetAt(start), vm->viewStartMicros(),
                                vm->viewEndMicros(), step)) {
        out.append(vm->timeAt(t).toLocal().toQDateTime().toString(tickFormat(step)));
    }
    return out;
}

void TimelineAxis::paint(QPainter* painter) {
    TimelineViewmodel* vm = viewmodel();
    const double w = width();
    const double h = height();
    if (!vm || !vm->hasRecording() || w <= 0) return;
    painter->save();
    painter->setClipRect(QRectF(0, 0, w, h));
    painter->setPen(QPen(gridColor, 1));
    painter->drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));

    const DateTime start = vm->timeAt(0);
    const qint64 step = tickStep(vm->viewEndMicros() - vm->viewStartMicros(), w);
    const QString format = tickFormat(step);
    painter->setFont(labelFont);
    const QFontMetricsF metrics(painter->fontMetrics());
    for (qint64 t : tickOffsets(start.microsecondsSinceEpoch(), zoneOffsetAt(start), vm->viewStartMicros(),
                                vm->viewEndMicros(), step)) {
        const double x = xOf(t, w);
        painter->setPen(QPen(gridColor, 1));
        painter->drawLine(QPointF(x, h - 8), QPointF(x, h));
        const QString label = vm->timeAt(t).toLocal().toQDateTime().toString(format);
        const double labelWidth = metrics.horizontalAdvance(label);
        // A label that would run past the right edge is left out, but its tick is already drawn.
        // On 600 px, a 50 px label at x 560 would end at 613 and is skipped.
        if (x + 3 + labelWidth > w) continue;
        painter->setPen(labelColor);
        painter->drawText(QPointF(x + 3, 4 + metrics.ascent()), label);
    }
    // The overlays go over the ticks and time labels, and the bookmark labels follow so that the
    // selection band does not tint them.
    paintOverlays(painter, w, h);

    QFont bold = labelFont;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    painter->setPen(bookmarkColor);
    const QFontMetricsF boldMetrics(painter->fontMetrics());
    for (const Bookmark& b : vm->bookmarks()) {
        const double x = xOf(b.offsetMicros, w);
        if (x < 0 || x > w) continue;
        // Starting 18 px down instead of 4 keeps this text in a row below the time labels at the
        // default font size.
        painter->drawText(QPointF(x + 3, 18 + boldMetrics.ascent()), b.label);
    }
    painter->restore();
}

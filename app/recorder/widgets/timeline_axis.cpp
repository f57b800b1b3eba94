#include "app/recorder/widgets/timeline_axis.h"

#include "app/recorder/widgets/timeline_viewmodel.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr qint64 kMs = 1000;
constexpr qint64 kS = 1000 * kMs;
constexpr qint64 kMin = 60 * kS;
constexpr qint64 kH = 60 * kMin;

}  // namespace

const std::array<qint64, 27> TimelineAxis::kSteps{
    1 * kMs,  2 * kMs,  5 * kMs,  10 * kMs, 20 * kMs, 50 * kMs, 100 * kMs, 200 * kMs, 500 * kMs,
    1 * kS,   2 * kS,   5 * kS,   10 * kS,  15 * kS,  30 * kS,  1 * kMin,  2 * kMin,  5 * kMin,
    10 * kMin, 15 * kMin, 30 * kMin, 1 * kH, 2 * kH,   3 * kH,   6 * kH,    12 * kH,   24 * kH,
};

TimelineAxis::TimelineAxis(QQuickItem* parent) : TimelinePaintedItem(parent) { labelFont.setPixelSize(12); }

qint64 TimelineAxis::tickStep(qint64 spanMicros, double width) {
    const double span = double(std::max<qint64>(spanMicros, 1));
    for (qint64 step : kSteps) {
        if (double(step) / span * width >= kMinTickWidth) return step;
    }
    return kSteps.back();
}

QList<qint64> TimelineAxis::tickOffsets(qint64 startEpochMicros, qint64 zoneOffsetMicros, qint64 viewStart,
                                        qint64 viewEnd, qint64 step) {
    QList<qint64> out;
    const double k = std::ceil(double(startEpochMicros + zoneOffsetMicros + viewStart) / double(step));
    for (qint64 t = qint64(k) * step - startEpochMicros - zoneOffsetMicros; t <= viewEnd; t += step) out.append(t);
    return out;
}

QString TimelineAxis::tickFormat(qint64 step) {
    return step >= kS ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm:ss.zzz");
}

qint64 TimelineAxis::zoneOffsetAt(const DateTime& time) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.microsecondsSinceEpoch() / 1000, Qt::LocalTime);
    return qint64(local.offsetFromUtc()) * kS;
}

QStringList TimelineAxis::tickLabels(double w) const {
    QStringList out;
    TimelineViewmodel* vm = viewmodel();
    if (!vm || !vm->hasRecording()) return out;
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
        if (x + 3 + labelWidth > w) continue;
        painter->setPen(labelColor);
        painter->drawText(QPointF(x + 3, 4 + metrics.ascent()), label);
    }
    paintOverlays(painter, w, h);

    QFont bold = labelFont;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    painter->setPen(bookmarkColor);
    const QFontMetricsF boldMetrics(painter->fontMetrics());
    for (const Bookmark& b : vm->bookmarks()) {
        const double x = xOf(b.offsetMicros, w);
        if (x < 0 || x > w) continue;
        painter->drawText(QPointF(x + 3, 18 + boldMetrics.ascent()), b.label);
    }
    painter->restore();
}

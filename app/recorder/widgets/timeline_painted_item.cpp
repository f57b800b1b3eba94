/*
 * Maps recording offsets to pixels and back, and draws the overlays common to the items built on
 * it. The view model's notifications and the item's own style signal both end in update(), so a
 * setter only has to emit. Without a view model the mappings return 0 and no overlay is drawn.
 */
#include "app/recorder/widgets/timeline_painted_item.h"

#include "app/recorder/widgets/timeline_viewmodel.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

TimelinePaintedItem::TimelinePaintedItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    connect(this, &TimelinePaintedItem::styleChanged, this, [this] { update(); });
}

TimelinePaintedItem::~TimelinePaintedItem() = default;

void TimelinePaintedItem::setViewmodel(TimelineViewmodel* viewmodel) {
    if (_viewmodel == viewmodel) return;
    // The old connection goes first, or the item would keep repainting for a view model it no
    // longer shows.
    disconnect(_listener);
    _viewmodel = viewmodel;
    if (_viewmodel) _listener = connect(_viewmodel, &VlmChangeNotifier::changed, this, [this] { update(); });
    Q_EMIT viewmodelChanged();
    update();
}

void TimelinePaintedItem::setDragFromMicros(double micros) {
    if (_dragFrom == micros) return;
    _dragFrom = micros;
    Q_EMIT styleChanged();
}

void TimelinePaintedItem::setDragToMicros(double micros) {
    if (_dragTo == micros) return;
    _dragTo = micros;
    Q_EMIT styleChanged();
}

double TimelinePaintedItem::xOf(qint64 offset, qint64 viewStart, qint64 viewEnd, double width) {
    // The result is not held within the area, so callers clamp it or skip what lies outside. In a
    // view from 1000 to 3000 on 400 px, offset 2000 gives 200 and offset 500 gives -100. The floor
    // of 1 avoids dividing by zero.
    return double(offset - viewStart) / double(std::max<qint64>(viewEnd - viewStart, 1)) * width;
}

qint64 TimelinePaintedItem::offsetAt(double x, qint64 viewStart, qint64 viewEnd, double width) {
    // This check must precede the clamp and the division, which both need a positive width here.
    if (width <= 0) return viewStart;
    const double held = std::clamp(x, 0.0, width);
    return viewStart + std::llround(held / width * double(viewEnd - viewStart));
}

double TimelinePaintedItem::xOf(qint64 offset, double w) const {
    if (!_viewmodel) return 0;
    return xOf(offset, _viewmodel->viewStartMicros(), _viewmodel->viewEndMicros(), w);
}

double TimelinePaintedItem::offsetAtX(double x) const {
    if (!_viewmodel) return 0;
    return double(offsetAt(x, _viewmodel->viewStartMicros(), _viewmodel->viewEndMicros(), width()));
}

std::optional<std::pair<qint64, qint64>> TimelinePaintedItem::selection() const {
    // Both ends must be set for the dragged band to win over the stored range. Dragging leftwards
    // gives the ends in reverse, so they are put in order.
    if (_dragFrom >= 0 && _dragTo >= 0) {
        const qint64 a = std::llround(_dragFrom);
        const qint64 b = std::llround(_dragTo);
        return std::make_pair(std::min(a, b), std::max(a, b));
    }
    if (_viewmodel && _viewmodel->hasRange()) {
        // A side left open extends to the start or the end of the recording.
        return std::make_pair(_viewmodel->rangeStartMicros().value_or(0),
                              _viewmodel->rangeEndMicros().value_or(_viewmodel->duration()));
    }
    return std::nullopt;
}

void TimelinePaintedItem::paintOverlays(QPainter* painter, double w, double h) const {
    if (!_viewmodel) return;
    if (const auto band = selection()) {
        const double x1 = std::clamp(xOf(band->first, w), 0.0, w);
        // A band narrower than a pixel is widened to one so that it stays visible.
        const double x2 = std::max(x1 + 1, std::clamp(xOf(band->second, w), 0.0, w));
        painter->fillRect(QRectF(x1, 0, x2 - x1, h), selectionColor);
    }
    auto line = [&](double x, const QColor& color, double lineWidth) {
        painter->setPen(QPen(color, lineWidth));
        painter->drawLine(QPointF(x, 0), QPointF(x, h));
    };
    for (const RecordingMarker& m : _viewmodel->markers()) {
        const double x = xOf(m.offsetMicros, w);
        if (x < 0 || x > w) continue;
        // A marker of any other kind gets the neutral hint colour.
        const QColor color = m.kind == QStringLiteral("connectionLost") ? lossColor
                             : m.kind == QStringLiteral("reconnected")  ? reconnectColor
                                                                         : hintColor;
        line(x, color, 1.5);
    }
    for (const Bookmark& b : _viewmodel->bookmarks()) {
        const double x = xOf(b.offsetMicros, w);
        if (x >= 0 && x <= w) line(x, bookmarkColor, 1.5);
    }
    // The playhead is drawn last so that no marker or bookmark covers it.
    if (const auto playhead = _viewmodel->playheadMicros()) {
        const double x = xOf(*playhead, w);
        if (x >= 0 && x <= w) line(x, playheadColor, 2);
    }
}

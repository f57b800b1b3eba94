/*
 * Decides which part of the plan the canvas shows. While `_center` and `_scale` are unset, `view`
 * computes a fit on each call; `wheel` and the gesture methods set both, which freezes the view
 * until `fit` clears them. World y points up and pixel y down, so vertical shifts change sign.
 */
#include "app/protocol/widgets/fleet_viewport.h"

#include "app/protocol/widgets/fleet_painter.h"

#include <algorithm>
#include <cmath>

FleetView FleetViewport::fitted(const std::optional<QRectF>& bounds, const QSizeF& size, bool showLegend,
                                double legendHeight) {
    QRectF b(-5, -5, 10, 10);
    if (bounds && std::isfinite(bounds->left() + bounds->width() + bounds->top() + bounds->height())) b = *bounds;
    const double ew = std::max(b.width(), 10.0);
    const double eh = std::max(b.height(), 10.0);
    const double inset = showLegend && size.width() >= kLegendMinWidth ? kLegendInset : 0;
    // The 4 added metres leave a 2 m margin per side. Content of 20 by 10 m on 800 by 600 pixels
    // with the legend gives min(570 / 24, 600 / 14) = 23.75 pixels per metre.
    double scale = std::min((size.width() - inset) / (ew + 4), size.height() / (eh + 4));
    if (!std::isfinite(scale) || scale <= 0) scale = kDefaultScale;
    FleetView view{QPointF(b.left() + b.width() / 2 + inset / 2 / scale, b.top() + b.height() / 2), scale};
    if (showLegend && inset == 0 && std::isfinite(legendHeight) && legendHeight > 0) {
        const double leftOver = size.height() - (eh + 4) * scale;
        // A lower centre moves the content up on the screen.
        if (leftOver > 0) view.center.ry() -= std::min(legendHeight, leftOver) / 2 / scale;
    }
    return view;
}

FleetView FleetViewport::view(const std::optional<QRectF>& bounds, const QSizeF& size, bool showLegend) const {
    if (_center && _scale) return FleetView{*_center, *_scale};
    return fitted(bounds, size, showLegend, _legendHeight);
}

double FleetViewport::clampScale(double scale) { return std::clamp(scale, kMinScale, kMaxScale); }

void FleetViewport::wheel(double dy, const QPointF& pointer, const FleetView& current) {
    const double k = current.scale;
    const double next = clampScale(k * std::exp(-dy / 400));
    const QPointF w = FleetPainter::toWorld(pointer, _lastSize, current.center, k);
    _scale = next;
    // Keeps the world point under the pointer in place: from scale 20 to 40 the centre's distance
    // to it halves. At a scale limit the ratio is 1 and the centre stays.
    _center = w - (w - current.center) * (k / next);
}

void FleetViewport::gestureStart(const FleetView& current) {
    _center = current.center;
    _scale = current.scale;
    _gestureStartScale = current.scale;
}

void FleetViewport::gestureUpdate(double scaleFactor, const QPointF& focalDelta) {
    const double next = clampScale(_gestureStartScale * scaleFactor);
    _scale = next;
    // Dragging right moves the centre left, and dragging down moves it up in world terms.
    _center = _center.value_or(QPointF()) + QPointF(-focalDelta.x(), focalDelta.y()) / next;
}

void FleetViewport::fit() {
    _center.reset();
    _scale.reset();
}

/*
 * Draws one map of the fleet and turns wheel, drag, pinch and tap input into viewport changes or a
 * selection. The wheel and gesture handlers give the viewport the view of that moment, emit
 * viewChanged and ask for a repaint; paint() then takes centre and scale from the viewport and
 * hands them to a FleetPainter made for that frame. A gesture has an order: gestureStart() with
 * the current view comes first, and the updates build on it.
 */
#include "app/protocol/widgets/fleet_canvas.h"

#include "app/protocol/widgets/fleet_legend.h"
#include "app/protocol/widgets/fleet_painter.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace {

QFont labelFont() {
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

constexpr double kLegendMargin = 12;
// Compared with |dx| + |dy|, in pixels: a move of (2, 1) is 3 and still a tap, (2, 2) is 4 and
// starts a drag.
constexpr double kDragThreshold = 4;

}  // namespace

FleetCanvas::FleetCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setClip(true);
    setFillColor(Qt::white);
}

void FleetCanvas::setFleetView(FleetLiveView* fleetView) {
    if (_fleetView == fleetView) return;
    _fleetView = fleetView;
    _listener.listen(fleetView, this, [this] { update(); });
    Q_EMIT fleetViewChanged();
    update();
}

void FleetCanvas::setMapId(const QString& mapId) {
    if (_mapId == mapId) return;
    _mapId = mapId;
    // A view left by the user belongs to the old map's coordinates, so another map starts fitted.
    _viewport.fit();
    Q_EMIT mapIdChanged();
    Q_EMIT viewChanged();
    update();
}

void FleetCanvas::setShowZones(bool show) {
    if (_showZones == show) return;
    _showZones = show;
    Q_EMIT showZonesChanged();
    update();
}

void FleetCanvas::setShowLegend(bool show) {
    if (_showLegend == show) return;
    _showLegend = show;
    _viewport.fit();
    Q_EMIT showLegendChanged();
    Q_EMIT viewChanged();
    update();
}

void FleetCanvas::fit() {
    _viewport.fit();
    Q_EMIT viewChanged();
    update();
}

FleetView FleetCanvas::currentView() const {
    const QSizeF size(width(), height());
    std::optional<QRectF> bounds;
    // Asks hasFleetState() first because fleet() would build the whole fleet from the buffer,
    // which merely reading the scale must not cause. Without a fleet the viewport gets no bounds.
    if (_fleetView && _fleetView->hasFleetState()) bounds = _fleetView->fleet().boundsOf(_mapId);
    return _viewport.view(bounds, size, _showLegend);
}

void FleetCanvas::paint(QPainter* painter) {
    if (!_fleetView || _fleetView->disposed()) return;
    const QSizeF size(width(), height());
    _viewport.setLastSize(size);
    auto& fleet = _fleetView->fleet();
    const QFont font = labelFont();
    // Set before the view is taken, so that this frame is worked out with the legend height of the
    // current font and texts.
    _viewport.setLegendHeight(FleetLegend::size(font).height() + kLegendMargin);
    const FleetView view = _viewport.view(fleet.boundsOf(_mapId), size, _showLegend);
    const FleetPainterColors colors = FleetPainterColors::of();
    const FleetPainter fleetPainter(fleet, _mapId, _fleetView->selectedRobot(), _showZones, view.center, view.scale,
                                    colors, font, [](double step) {
                                        return VlmTranslator::instance().t(QStringLiteral("fleetview.grid.label"),
                                                                           QVariantList{FleetPainter::formatMeters(step)});
                                    });
    // The backdrop outlives the painter: it is a member, so the grid and zones of one frame are at
    // hand for the next.
    fleetPainter.paint(*painter, size, &_backdrop);
    if (_showLegend) {
        const QSizeF legend = FleetLegend::size(font);
        FleetLegend::paint(*painter,
                           QRectF(QPointF(size.width() - kLegendMargin - legend.width(),
                                          size.height() - kLegendMargin - legend.height()),
                                  legend),
                           colors, font);
    }
}

void FleetCanvas::tapAt(QPointF point) {
    if (!_fleetView) return;
    const QSizeF size(width(), height());
    auto& fleet = _fleetView->fleet();
    const FleetView view = _viewport.view(fleet.boundsOf(_mapId), size, _showLegend);
    // This painter only finds the robot and paints nothing, so it gets no selection, a default
    // font and no grid label function. Centre and scale must come from the viewport as in paint(),
    // or taps would miss the robots on screen.
    const FleetPainter fleetPainter(fleet, _mapId, std::nullopt, _showZones, view.center, view.scale,
                                    FleetPainterColors::of(), QFont(), {});
    if (const auto* robot = fleetPainter.robotAt(point, size)) _fleetView->selectRobot(*robot);
}

void FleetCanvas::pinchStarted() {
    _viewport.setLastSize(QSizeF(width(), height()));
    _viewport.gestureStart(currentView());
}

void FleetCanvas::pinchUpdated(double scale, QPointF centroidDelta) {
    // A zero, negative, infinite or NaN scale is dropped here, before it can reach the viewport
    // and spoil the view.
    if (!std::isfinite(scale) || scale <= 0) return;
    // With no explicit view there is nothing to scale from, as when an update comes without a
    // start or after fit(); the pinch then starts from the view now shown.
    if (!_viewport.hasExplicitView()) pinchStarted();
    _viewport.gestureUpdate(scale, centroidDelta);
    Q_EMIT viewChanged();
    update();
}

void FleetCanvas::wheelEvent(QWheelEvent* event) {
    // Scrolling down zooms out: a notch of the wheel counts as 100 pixels.
    const double dy = !event->pixelDelta().isNull() ? -event->pixelDelta().y() : -event->angleDelta().y() / 120.0 * 100;
    // A purely horizontal scroll gives 0 and leaves the view alone. One notch up has an angle
    // delta of 120, so dy is -120 / 120 * 100 = -100, which zooms in.
    if (dy == 0) return;
    _viewport.setLastSize(QSizeF(width(), height()));
    _viewport.wheel(dy, event->position(), currentView());
    event->accept();
    Q_EMIT viewChanged();
    update();
}

void FleetCanvas::mousePressEvent(QMouseEvent* event) {
    _pressed = true;
    _dragging = false;
    _pressAt = _lastMove = event->position();
    event->accept();
}

void FleetCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) return;
    const QPointF at = event->position();
    if (!_dragging) {
        if ((at - _pressAt).manhattanLength() < kDragThreshold) return;
        _dragging = true;
        _viewport.gestureStart(currentView());
        // The first step is measured from the press point, so the pixels moved before the
        // threshold was reached are not lost and the plan stays under the pointer.
        _lastMove = _pressAt;
    }
    // The scale counts from the start of the gesture, so 1 means no zoom, while the movement is
    // only the part since the last event.
    _viewport.gestureUpdate(1, at - _lastMove);
    _lastMove = at;
    event->accept();
    Q_EMIT viewChanged();
    update();
}

void FleetCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // A press that never became a drag is a tap.
    if (_pressed && !_dragging) tapAt(event->position());
    _pressed = _dragging = false;
    event->accept();
}

bool FleetCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::BeginNativeGesture) {
            _viewport.gestureStart(currentView());
            _gestureScale = 1;
        } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Each zoom event carries only its own change, but the viewport wants the scale since
            // the start, so the changes are multiplied up: two events of 0.1 give 1.1 * 1.1 =
            // 1.21.
            _gestureScale *= 1 + gesture->value();
            _viewport.gestureUpdate(_gestureScale, QPointF());
            Q_EMIT viewChanged();
            update();
        }
        // Native gestures end here, including the kinds that change nothing.
        return true;
    }
    return QQuickPaintedItem::event(event);
}

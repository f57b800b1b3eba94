#include "app/widgets/map_pinch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

MapPinch::MapPinch(const MapCamera& start, const QPointF& first, const QPointF& second)
    : _start(start), _anchor(start.positionAt((first + second) / 2)), _span(second - first) {}

MapCamera MapPinch::cameraAt(const QPointF& first, const QPointF& second, double minZoom, double maxZoom) const {
    MapCamera camera = _start;
    const QPointF span = second - first;
    const double from = std::hypot(_span.x(), _span.y());
    const double to = std::hypot(span.x(), span.y());
    if (from >= kMinSpan && to >= kMinSpan) {
        camera.zoom = std::clamp(_start.zoom + std::log2(to / from), minZoom, maxZoom);
        // The line through the fingers turned clockwise on screen by `turned`
        // degrees: the map turns with it, so the bearing goes back by as much.
        const double turned = (std::atan2(span.y(), span.x()) - std::atan2(_span.y(), _span.x())) * 180.0 / std::numbers::pi;
        camera.bearing = MapCamera::normalizeBearing(_start.bearing - turned);
    }
    camera.place(_anchor, (first + second) / 2);
    return camera;
}

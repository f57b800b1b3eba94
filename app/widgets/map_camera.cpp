#include "app/widgets/map_camera.h"

#include "app/widgets/web_mercator.h"

#include <cmath>
#include <numbers>

namespace {

struct BearingTurn {
    double cos = 1;
    double sin = 0;
};

// Exact at the quarter turns, so that a map turned back north is exactly as it was.
BearingTurn bearingTurn(double degrees) {
    if (degrees == 0) return {1, 0};
    if (degrees == 90) return {0, 1};
    if (degrees == 180) return {-1, 0};
    if (degrees == 270) return {0, -1};
    const double radians = degrees * std::numbers::pi / 180.0;
    return {std::cos(radians), std::sin(radians)};
}

}  // namespace

QPointF MapCamera::centerPixel() const { return WebMercator::project(center, zoom); }

// The view shows the world turned by -bearing about its middle (y grows down,
// so a positive angle turns clockwise on screen).
QPointF MapCamera::toWorld(const QPointF& v) const {
    const BearingTurn t = bearingTurn(bearing);
    return {v.x() * t.cos - v.y() * t.sin, v.x() * t.sin + v.y() * t.cos};
}

QPointF MapCamera::toView(const QPointF& w) const {
    const BearingTurn t = bearingTurn(bearing);
    return {w.x() * t.cos + w.y() * t.sin, -w.x() * t.sin + w.y() * t.cos};
}

QPointF MapCamera::pointOf(const MapPosition& position) const {
    QPointF d = WebMercator::project(position, zoom) - centerPixel();
    const double world = WebMercator::worldSize(zoom);
    d.rx() -= world * std::round(d.x() / world);
    return middle() + toView(d);
}

MapPosition MapCamera::positionAt(const QPointF& point) const {
    return WebMercator::unproject(centerPixel() + toWorld(point - middle()), zoom);
}

void MapCamera::panBy(const QPointF& delta) {
    center = WebMercator::unproject(centerPixel() - toWorld(delta), zoom);
}

void MapCamera::place(const MapPosition& position, const QPointF& point) {
    center = WebMercator::unproject(WebMercator::project(position, zoom) - toWorld(point - middle()), zoom);
}

QSizeF MapCamera::halfReach() const {
    const BearingTurn t = bearingTurn(bearing);
    const double w = size.width() / 2;
    const double h = size.height() / 2;
    return {std::abs(w * t.cos) + std::abs(h * t.sin), std::abs(w * t.sin) + std::abs(h * t.cos)};
}

double MapCamera::normalizeBearing(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    double b = std::fmod(degrees, 360.0);
    if (b < 0) b += 360.0;
    // A turn back by hand that lands within a hair of north is north.
    if (b < 1e-9 || 360.0 - b < 1e-9) return 0;
    return b;
}

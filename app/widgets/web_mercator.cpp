/*
 * Converts between geographic positions and pixels of a square world map, and finds the tile
 * holding a position. Both directions scale by worldSize, so a pixel from project has to go back
 * through unproject with the same zoom.
 */
#include "app/widgets/web_mercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace WebMercator {

double worldSize(double zoom) { return kTileSize * std::exp2(zoom); }

QPointF project(const MapPosition& position, double zoom) {
    const double size = worldSize(zoom);
    const double latitude = std::clamp(position.latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180.0;
    const double x = (position.longitude + 180.0) / 360.0 * size;
    // ln(tan φ + sec φ), written with the half-angle form that stays exact near the equator.
    const double y = (1.0 - std::log(std::tan(std::numbers::pi / 4 + latitude / 2)) / std::numbers::pi) / 2.0 * size;
    return {x, y};
}

MapPosition unproject(const QPointF& point, double zoom) {
    const double size = worldSize(zoom);
    const double longitude = normalizeLongitude(point.x() / size * 360.0 - 180.0);
    const double n = std::numbers::pi * (1.0 - 2.0 * point.y() / size);
    const double latitude = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {std::clamp(latitude, -kMaxLatitude, kMaxLatitude), longitude};
}

QPoint tileOf(const MapPosition& position, int zoom) {
    const QPointF pixel = project(position, zoom);
    const int count = 1 << zoom;
    // Longitude 180 projects onto the right edge: at zoom 1 that is 512 / 256 = 2, one past the
    // last column, and is clamped to 1.
    const auto clampIndex = [count](double v) { return std::clamp(static_cast<int>(std::floor(v / kTileSize)), 0, count - 1); };
    return {clampIndex(pixel.x()), clampIndex(pixel.y())};
}

double normalizeLongitude(double longitude) {
    if (!std::isfinite(longitude)) return 0;
    double l = std::fmod(longitude + 180.0, 360.0);
    // fmod keeps the sign of its input: -190 gives -10, is raised to 350 and ends as 170.
    if (l < 0) l += 360.0;
    return l - 180.0;
}

}  // namespace WebMercator

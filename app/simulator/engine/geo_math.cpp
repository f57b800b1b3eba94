/*
 * Treats the earth as locally flat: x points east and y north, both in radians of arc, with
 * longitude differences shrunk by the cosine of a latitude. distance and bearing take the mean
 * latitude of their two points, destination that of its start, so going out and back need not end
 * on exactly the same spot.
 */
#include "app/simulator/engine/geo_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kRadians = std::numbers::pi / 180.0;

}  // namespace

double GeoMath::distance(const GpsPoint& a, const GpsPoint& b) {
    const double x = (b.lon - a.lon) * kRadians * std::cos((a.lat + b.lat) / 2 * kRadians);
    const double y = (b.lat - a.lat) * kRadians;
    return std::sqrt(x * x + y * y) * kEarthRadius;
}

GpsPoint GeoMath::destination(const GpsPoint& p, double metres, double bearing) {
    const double lat = p.lat + std::cos(bearing) * metres / kEarthRadius / kRadians;
    const double lon = p.lon + metres * std::sin(bearing) / (std::cos(p.lat * kRadians) * kEarthRadius) / kRadians;
    return GpsPoint{std::clamp(lat, -kMaxLatitude, kMaxLatitude), wrapLongitude(lon)};
}

double GeoMath::bearing(const GpsPoint& a, const GpsPoint& b) {
    const double x = (b.lon - a.lon) * kRadians * std::cos((a.lat + b.lat) / 2 * kRadians);
    const double y = (b.lat - a.lat) * kRadians;
    // East goes in first so that the angle counts from north: due east, with x = 1 and y = 0,
    // gives π/2.
    return std::atan2(x, y);
}

double GeoMath::wrapLongitude(double lon) {
    if (!std::isfinite(lon)) return lon;
    if (lon >= -180.0 && lon < 180.0) return lon;
    // fmod keeps the sign of its first argument: for -190 it gives -10, which is lifted to 350 and
    // ends as 170.
    double wrapped = std::fmod(lon + 180.0, 360.0);
    if (wrapped < 0) wrapped += 360.0;
    return wrapped - 180.0;
}

/*
 * Produces a moving GPS position as text, plus separate lat and lon fields. The constructor picks
 * a random start, either inside the circle or along the closed route; each later next call
 * advances it by the elapsed time and formats the result. Wandering carries _position and _heading
 * from call to call, while a route carries the distance _along and derives the position from it.
 * The order of the random draws decides which track a seed gives, so adding or moving a draw
 * changes the track.
 */
#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/generator_number.h"
#include "app/simulator/engine/geo_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using generator_detail::seconds;
using generator_detail::uniform;

constexpr double kTwoPi = 2 * std::numbers::pi;

// A moving position: a wander within a circle around a centre, or a drive
// along a closed route of waypoints.
class GpsTrackInstance final : public GeneratorInstance {
public:
    GpsTrackInstance(std::shared_ptr<const GpsTrackGenerator> g, std::shared_ptr<RandomSource> random)
        : _g(std::move(g)), _random(std::move(random)) {
        // A centre at a pole would put the track where longitudes mean
        // nothing: it is kept just inside.
        _center = GpsPoint{std::clamp(_g->centerLat, -GeoMath::kMaxLatitude, GeoMath::kMaxLatitude), GeoMath::wrapLongitude(_g->centerLon)};
        if (_g->mode == GpsMode::wander) {
            // Three separate statements fix the order of the draws; inside the arguments of one
            // call, C++ would leave that order open.
            const double r1 = _random->real();
            const double r2 = _random->real();
            const double r3 = _random->real();
            // The square root spreads the start evenly over the circle's area: r1 = 0.25 gives
            // half the radius, within which a quarter of the area lies.
            _position = GeoMath::destination(_center, _g->radiusMeters * std::sqrt(r1), r2 * kTwoPi);
            _heading = r3 * kTwoPi;
            return;
        }
        const auto& points = _g->waypoints;
        if (points.size() < 2) throw GeneratorException(GeneratorError::routeTooShort, QString());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The modulo adds the segment from the last waypoint back to the first, so 3 waypoints
            // give 3 segments.
            const double length = GeoMath::distance(points[i], points[(i + 1) % points.size()]);
            _segmentLengths.push_back(length);
            _routeLength += length;
        }
        _along = _random->real() * _routeLength;
        _position = pointOnRoute(_along);
    }

    GeneratedValue next(const DateTime&, qint64 elapsedMicros) override {
        const double dt = elapsedMicros > 0 ? seconds(elapsedMicros) : 0.0;
        if (_g->mode == GpsMode::wander) {
            wander(dt);
        } else if (_routeLength > 0) {
            // Whole laps drop out here: on a 1000 m route, 990 m plus a step of 20 m gives 10 m. A
            // route of zero length never gets this far, as fmod by zero gives NaN; its position
            // stays as the constructor set it.
            _along = std::fmod(_along + _g->speedMps * dt, _routeLength);
            // fmod returns a negative rest for a negative sum, so one lap is added.
            if (_along < 0) _along += _routeLength;
            _position = pointOnRoute(_along);
        }
        const QString lat = GeneratorNumber::fixed(_g->decimals, _position.lat);
        const QString lon = GeneratorNumber::fixed(_g->decimals, _position.lon);
        GeneratedValue v;
        if (_g->format == GpsFormat::latLon) {
            v.text = lat + QLatin1Char(',') + lon;
        } else {
            v.text = QStringLiteral("{\"lat\":") + lat + QStringLiteral(",\"lon\":") + lon + QLatin1Char('}');
        }
        v.fields = {{QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon}};
        return v;
    }

private:
    void wander(double dt) {
        const double u = uniform(*_random);
        _heading += u * _g->turnRateDegPerSecond * std::numbers::pi / 180.0 * dt;
        const double step = _g->speedMps * dt;
        GpsPoint candidate = GeoMath::destination(_position, step, _heading);
        // A step that would leave the circle is tried again towards the centre, with a random
        // deviation. If that also ends outside, as when the step is longer than the circle is
        // wide, the point is put at 90 % of the radius in the direction of the failed candidate.
        if (GeoMath::distance(candidate, _center) > _g->radiusMeters) {
            _heading = GeoMath::bearing(_position, _center) + uniform(*_random) * std::numbers::pi / 6;
            candidate = GeoMath::destination(_position, step, _heading);
            if (GeoMath::distance(candidate, _center) > _g->radiusMeters) {
                candidate = GeoMath::destination(_center, 0.9 * _g->radiusMeters, GeoMath::bearing(_center, candidate));
            }
        }
        _position = candidate;
    }

    GpsPoint pointOnRoute(double s) const {
        const auto& points = _g->waypoints;
        for (std::size_t i = 0; i < _segmentLengths.size(); ++i) {
            const double length = _segmentLengths[i];
            // s is what remains after the segments already passed: with lengths 100 and 50, s =
            // 120 leaves 20 for the second, so t = 0.4. The last segment takes whatever is left,
            // so rounding in the sum cannot run past the end.
            if (s <= length || i + 1 == _segmentLengths.size()) {
                const double t = length > 0 ? std::clamp(s / length, 0.0, 1.0) : 0.0;
                const GpsPoint& a = points[i];
                const GpsPoint& b = points[(i + 1) % points.size()];
                return GpsPoint{a.lat + (b.lat - a.lat) * t, a.lon + (b.lon - a.lon) * t};
            }
            s -= length;
        }
        return points.front();
    }

    std::shared_ptr<const GpsTrackGenerator> _g;
    std::shared_ptr<RandomSource> _random;
    GpsPoint _center;
    GpsPoint _position;
    double _heading = 0;
    double _along = 0;
    std::vector<double> _segmentLengths;
    double _routeLength = 0;
};

}  // namespace

std::unique_ptr<GeneratorInstance> generator_detail::gpsTrackInstance(std::shared_ptr<const GpsTrackGenerator> generator,
                                                                       const GeneratorContext& context) {
    return std::make_unique<GpsTrackInstance>(std::move(generator), context.random);
}

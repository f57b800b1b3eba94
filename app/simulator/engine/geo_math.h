#pragma once

#include "app/model/simulation/payload_generator.h"

// Distances and bearings on a flat approximation of the earth, good for the
// few kilometres a simulated track covers.
class GeoMath {
public:
    static constexpr double kEarthRadius = 6.371e6;  // metres
    // The latitude a position is kept within: the longitude's scale
    // (1 / cos latitude) grows without bound towards the poles.
    static constexpr double kMaxLatitude = 89.999999;

    // Metres from a to b.
    static double distance(const GpsPoint& a, const GpsPoint& b);
    // The point `metres` from p on `bearing` (radians clockwise from north),
    // its latitude kept within ±89.999999° and its longitude in [-180, 180).
    static GpsPoint destination(const GpsPoint& p, double metres, double bearing);
    // Radians clockwise from north, from a towards b.
    static double bearing(const GpsPoint& a, const GpsPoint& b);
    // A longitude wrapped into [-180, 180).
    static double wrapLongitude(double lon);
};

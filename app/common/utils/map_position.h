#pragma once

// A position on the map in degrees.
struct MapPosition {
    double latitude = 0;
    double longitude = 0;

    bool operator==(const MapPosition&) const = default;
};

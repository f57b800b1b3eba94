#pragma once

#include "app/common/utils/map_position.h"

#include <QPoint>
#include <QPointF>

// The spherical Web Mercator projection (EPSG:3857) as slippy-map tiles use
// it: at zoom z the world is a square of 256·2^z pixels, x growing east from
// longitude -180 and y growing south from latitude +85.0511.
namespace WebMercator {

constexpr int kTileSize = 256;
// The latitude at which the projected world becomes square.
constexpr double kMaxLatitude = 85.05112877980659;

// The width (and height) of the world in pixels at `zoom`; zoom may be fractional.
double worldSize(double zoom);

// The pixel of `position` in the world at `zoom`. Latitudes beyond
// ±kMaxLatitude are drawn at the world's edge.
QPointF project(const MapPosition& position, double zoom);

// The position at world pixel `point`; the longitude is brought into
// [-180, 180), the latitude into ±kMaxLatitude.
MapPosition unproject(const QPointF& point, double zoom);

// The tile (column, row) that holds `position` at the whole zoom `zoom`.
QPoint tileOf(const MapPosition& position, int zoom);

// `longitude` brought into [-180, 180).
double normalizeLongitude(double longitude);

}  // namespace WebMercator

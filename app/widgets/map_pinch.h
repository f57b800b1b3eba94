#pragma once

#include "app/common/utils/map_position.h"
#include "app/widgets/map_camera.h"

#include <QPointF>

// Two fingers on a map. The place that lay between them when they came down
// stays between them; the zoom follows the distance between the fingers and
// the map turns as the line through them turns. Each step is measured from
// where the fingers came down, so that no error adds up along the way.
class MapPinch {
public:
    MapPinch(const MapCamera& start, const QPointF& first, const QPointF& second);

    // The camera for fingers now at `first` and `second`, its zoom within
    // `minZoom`…`maxZoom`.
    MapCamera cameraAt(const QPointF& first, const QPointF& second, double minZoom, double maxZoom) const;

    // How far apart two fingers must have come down for their distance and
    // angle to count; closer ones only move the map.
    static constexpr double kMinSpan = 8;

private:
    MapCamera _start;
    MapPosition _anchor;
    QPointF _span;
};

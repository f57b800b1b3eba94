#pragma once

#include "app/common/utils/map_position.h"

#include <QPointF>
#include <QSizeF>

// Where a map looks: the position in the middle of the view, the zoom, and
// the bearing, the compass direction (degrees clockwise from north) that
// points up the view; over a view of `size` item pixels. The world turns
// about the middle of the view: a bearing of 90 puts east at the top.
//
// Item points and world pixels (at the camera's zoom) are turned into one
// another here; at bearing 0 the two differ by a shift alone.
struct MapCamera {
    MapPosition center;
    double zoom = 0;
    double bearing = 0;
    QSizeF size;

    QPointF middle() const { return QPointF(size.width() / 2, size.height() / 2); }
    // The world pixel of the centre at the camera's zoom.
    QPointF centerPixel() const;
    // An offset in the view, in the world's axes; and back.
    QPointF toWorld(const QPointF& viewOffset) const;
    QPointF toView(const QPointF& worldOffset) const;
    // Where `position` is drawn (the world copy nearest the centre).
    QPointF pointOf(const MapPosition& position) const;
    // The position drawn at item point `point`.
    MapPosition positionAt(const QPointF& point) const;
    // Moves the centre so that what is drawn moves by `delta` item pixels.
    void panBy(const QPointF& delta);
    // Moves the centre so that `position` is drawn at item point `point`.
    void place(const MapPosition& position, const QPointF& point);
    // Half the width and height of the smallest rectangle along the world's
    // axes that holds the turned view.
    QSizeF halfReach() const;

    // `degrees` brought into [0, 360).
    static double normalizeBearing(double degrees);
};

#pragma once

#include "app/widgets/map_camera.h"
#include "app/widgets/map_pinch.h"

#include <QElapsedTimer>
#include <QPointF>
#include <optional>

class QTouchEvent;

// The fingers on a map's touch screen. Two fingers pinch (MapPinch: zoom
// and turn about the point between them), one drags the map along, and two
// taps close together in a short while ask to zoom in where the second one
// landed. A finger that stays when the other lifts drags on from where it
// is; a second finger that joins a dragging one pinches from there.
class MapTouch {
public:
    struct Outcome {
        // Where the map looks now, when the fingers moved it.
        std::optional<MapCamera> camera;
        // Where the second tap of a double tap landed.
        std::optional<QPointF> doubleTap;
    };

    // What `event` asks of a map that looks through `camera`, its zoom kept
    // within `minZoom`…`maxZoom`.
    Outcome follow(const QTouchEvent& event, const MapCamera& camera, double minZoom, double maxZoom);
    // Forgets the fingers (the touch was cancelled or taken away).
    void reset();

    // A tap moves less than this, and the second tap of a double tap lands
    // this close to the first.
    static constexpr double kTapSlop = 24;

private:
    std::optional<MapPinch> _pinch;
    int _pinchFirst = -1;
    int _pinchSecond = -1;
    // The one finger that drags, and where it was last.
    std::optional<QPointF> _dragFrom;
    int _dragId = -1;
    // The one finger of this touch may still be a tap, begun here.
    bool _tapPossible = false;
    QPointF _tapStart;
    QElapsedTimer _lastTap;
    QPointF _lastTapAt;
};

/*
 * Turns touch events into camera moves and double taps. Each event is taken in two steps: the
 * fingers tracked so far move the camera, then the fingers still down decide what is tracked for
 * the next event. Between events at most one of pinch and drag is held.
 */
#include "app/widgets/map_touch.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>
#include <vector>

// Leaves _lastTap and _lastTapAt alone: follow() calls this at the start of each touch, and
// clearing them here would make a double tap impossible.
void MapTouch::reset() {
    _pinch.reset();
    _pinchFirst = _pinchSecond = -1;
    _dragFrom.reset();
    _dragId = -1;
    _tapPossible = false;
}

MapTouch::Outcome MapTouch::follow(const QTouchEvent& event, const MapCamera& camera, double minZoom, double maxZoom) {
    Outcome outcome;
    const auto pointById = [&event](int id) -> const QEventPoint* {
        for (const QEventPoint& point : event.points())
            if (point.id() == id) return &point;
        return nullptr;
    };
    if (event.type() == QEvent::TouchBegin) {
        reset();
        if (event.points().size() == 1) {
            _tapPossible = true;
            _tapStart = event.points().front().position();
        }
    }

    // First the map follows the fingers as far as this event takes them
    // (lifted fingers included: they tell where they left the glass).
    const QEventPoint* first = _pinch ? pointById(_pinchFirst) : nullptr;
    const QEventPoint* second = _pinch ? pointById(_pinchSecond) : nullptr;
    if (first && second) {
        outcome.camera = _pinch->cameraAt(first->position(), second->position(), minZoom, maxZoom);
    } else if (const QEventPoint* finger = _dragFrom ? pointById(_dragId) : nullptr) {
        MapCamera moved = camera;
        moved.panBy(finger->position() - *_dragFrom);
        outcome.camera = moved;
        // A drag is measured from event to event, unlike a pinch: a finger going from x 100 to 110
        // to 115 pans by 10, then by 5.
        _dragFrom = finger->position();
        const QPointF away = finger->position() - _tapStart;
        if (std::hypot(away.x(), away.y()) > kTapSlop) _tapPossible = false;
    }
    // A pinch that starts in this event must start from the camera as just moved, or the map would
    // jump back by that step.
    const MapCamera now = outcome.camera.value_or(camera);

    // Then the fingers still down choose what comes next: two of them (the
    // first two by id) pinch, one drags.
    std::vector<const QEventPoint*> down;
    for (const QEventPoint& point : event.points())
        if (point.state() != QEventPoint::Released) down.push_back(&point);
    // Sorting by id gives the same pair however the event lists its points; a swapped pair would
    // restart the pinch.
    std::sort(down.begin(), down.end(), [](const QEventPoint* a, const QEventPoint* b) { return a->id() < b->id(); });
    if (down.size() >= 2) {
        _tapPossible = false;
        _dragFrom.reset();
        _dragId = -1;
        if (!_pinch || _pinchFirst != down[0]->id() || _pinchSecond != down[1]->id()) {
            // A new pair of fingers: the pinch counts from here.
            _pinch.emplace(now, down[0]->position(), down[1]->position());
            _pinchFirst = down[0]->id();
            _pinchSecond = down[1]->id();
        }
    } else if (down.size() == 1) {
        _pinch.reset();
        _pinchFirst = _pinchSecond = -1;
        if (!_dragFrom || _dragId != down.front()->id()) {
            _dragFrom = down.front()->position();
            _dragId = down.front()->id();
        }
    } else {
        // Must be read before reset() clears _tapPossible.
        const bool tap = _tapPossible && event.points().size() == 1;
        const QPointF at = event.points().front().position();
        reset();
        if (!tap) {
            // A drag or pinch between two taps keeps them from counting as a pair.
            _lastTap.invalidate();
            return outcome;
        }
        const QPointF apart = at - _lastTapAt;
        if (_lastTap.isValid() && _lastTap.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
            std::hypot(apart.x(), apart.y()) <= kTapSlop) {
            // A third quick tap then starts a new pair instead of making a second double tap.
            _lastTap.invalidate();
            outcome.doubleTap = at;
        } else {
            _lastTap.start();
            _lastTapAt = at;
        }
    }
    return outcome;
}

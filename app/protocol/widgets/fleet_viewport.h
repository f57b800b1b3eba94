#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// One view of the fleet map: the world point at the canvas's middle and the
// pixels per metre.
struct FleetView {
    QPointF center;
    double scale = 20;
};

// The canvas's view: fitted to the map's content until the user zooms or
// drags, then held where the user left it until `fit`.
class FleetViewport {
public:
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 2000;
    static constexpr double kLegendInset = 230;
    static constexpr double kLegendMinWidth = 690;
    static constexpr double kDefaultScale = 20;

    // The view that shows `bounds` (metres, y upwards; none or not finite:
    // the square from −5 to 5) in a canvas of `size`, leaving room for the
    // legend on the right when it is shown and the canvas is wide enough.
    // On a canvas too narrow for that, the content moves up, scale kept, into
    // the band above the legend (`legendHeight` pixels from the bottom, its
    // margin included) as far as the height left over by the fit allows, so
    // that the legend hides no robot where there is room.
    static FleetView fitted(const std::optional<QRectF>& bounds, const QSizeF& size, bool showLegend,
                            double legendHeight = 0);

    // The explicit view when set, else the fitted one.
    FleetView view(const std::optional<QRectF>& bounds, const QSizeF& size, bool showLegend) const;
    bool hasExplicitView() const { return _center && _scale; }
    // The legend's height with its margin, for fitting on narrow canvases.
    void setLegendHeight(double height) { _legendHeight = height; }

    // One wheel step of `dy` pixels (down zooms out) about `pointer`, from
    // the view `current` in a canvas of the last size.
    void wheel(double dy, const QPointF& pointer, const FleetView& current);
    // A drag or pinch: the start freezes the current view; each update
    // scales from the start by `scaleFactor` and moves the plan with the
    // focal point's movement `focalDelta` (pixels since the last update).
    void gestureStart(const FleetView& current);
    void gestureUpdate(double scaleFactor, const QPointF& focalDelta);
    // Back to fitting.
    void fit();

    QSizeF lastSize() const { return _lastSize; }
    void setLastSize(const QSizeF& size) { _lastSize = size; }

    static double clampScale(double scale);

private:
    std::optional<QPointF> _center;
    std::optional<double> _scale;
    double _gestureStartScale = 1;
    QSizeF _lastSize{0, 0};
    double _legendHeight = 0;
};

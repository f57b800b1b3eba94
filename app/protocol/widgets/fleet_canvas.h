#pragma once

#include "app/protocol/widgets/fleet_live_view.h"
#include "app/protocol/widgets/fleet_painter.h"
#include "app/protocol/widgets/fleet_viewport.h"
#include "vlm_kit/src/viewmodels/vlm_listener_link.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>


// One map of the topic viewer's fleet, zoomable and draggable: the wheel
// zooms about the pointer, dragging pans, a trackpad pinch scales, a tap on
// a robot selects it, `fit` shows the whole map again. The view stays where
// the user left it until `fit`, another map or the legend switch.
class FleetCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FleetLiveView* fleetView READ fleetView WRITE setFleetView NOTIFY fleetViewChanged)
    Q_PROPERTY(QString mapId READ mapId WRITE setMapId NOTIFY mapIdChanged)
    Q_PROPERTY(bool showZones READ showZones WRITE setShowZones NOTIFY showZonesChanged)
    Q_PROPERTY(bool showLegend READ showLegend WRITE setShowLegend NOTIFY showLegendChanged)
    Q_PROPERTY(double scale READ currentScale NOTIFY viewChanged)

public:
    explicit FleetCanvas(QQuickItem* parent = nullptr);

    FleetLiveView* fleetView() const { return _fleetView; }
    void setFleetView(FleetLiveView* fleetView);
    QString mapId() const { return _mapId; }
    void setMapId(const QString& mapId);
    bool showZones() const { return _showZones; }
    void setShowZones(bool show);
    bool showLegend() const { return _showLegend; }
    void setShowLegend(bool show);

    Q_INVOKABLE void fit();
    // The view of the current size (explicit or fitted).
    FleetView currentView() const;
    double currentScale() const { return currentView().scale; }
    // Taps a point of the canvas as a click would.
    Q_INVOKABLE void tapAt(QPointF point);
    // Two fingers on a touch screen: the start freezes the current view;
    // each update scales it from the start by `scale` (clamped as the wheel
    // is) and moves the plan with the pinch centre's movement since the last
    // update, in pixels.
    Q_INVOKABLE void pinchStarted();
    Q_INVOKABLE void pinchUpdated(double scale, QPointF centroidDelta);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void fleetViewChanged();
    void mapIdChanged();
    void showZonesChanged();
    void showLegendChanged();
    void viewChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<FleetLiveView> _fleetView;
    VlmListenerLink _listener;
    QString _mapId;
    bool _showZones = true;
    bool _showLegend = true;
    FleetViewport _viewport;
    FleetBackdrop _backdrop;  // the grid and zones of the last frame
    QPointF _pressAt;
    QPointF _lastMove;
    bool _pressed = false;
    bool _dragging = false;
    double _gestureScale = 1;
};

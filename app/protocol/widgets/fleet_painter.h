#pragma once

#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/vda5050/fleet_state.h"
#include "app/protocol/widgets/fleet_painter_colors.h"

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

// The grid and the zones of one view, painted once and kept while the view,
// the size, the zone sets and the colours stay the same: between two such
// frames only the robots and the selected robot's lines change. A canvas
// keeps one for all its frames and hands it to each frame's painter.
class FleetBackdrop {
public:
    // Forgets the picture: the next frame paints the backdrop afresh.
    void clear() {
        _image = QImage();
        _key.reset();
    }

private:
    friend class FleetPainter;
    struct Key {
        QString mapId;
        quint64 zoneRevision = 0;
        bool showZones = false;
        double centerX = 0, centerY = 0, scale = 0, width = 0, height = 0, pixelRatio = 1;
        QRgb grid = 0, muted = 0;
        QString font, gridLabel;
        bool operator==(const Key&) const = default;
    };
    QImage _image;
    std::optional<Key> _key;
};

// The kinds of line on the fleet map.
enum class FleetLine { trail, order, horizon, plannedPath, intermediatePath };
// The kinds of order node.
enum class FleetNode { reached, ahead, horizon };

// Paints one map of a fleet as a plan in metres (x to the right, y upwards)
// onto any QPainter: the grid with its scale label, the zones, the selected
// robot's trail, order and paths, and every robot on the map. It holds no
// state of its own; the canvas makes a new one for every frame.
//
// Payload coordinates are unbounded: a point that is not finite or lies
// beyond ±1e6 pixels is never handed to QPainter (lines break there, robots,
// nodes and zones that need it are left out).
class FleetPainter {
public:
    using Fleet = FleetState<ReceivedMqttMessagePtr>;
    using Vehicle = Fleet::Vehicle;

    static constexpr double kCullLimit = 1e6;
    static constexpr int kMaxGridLines = 1000;  // per axis, beyond the first
    static constexpr double kMaxDashPeriods = 5000;
    // The largest backdrop picture kept, in device pixels along either side.
    static constexpr int kMaxBackdropPixels = 8192;
    // With more robots than this in view, the map is a crowd: only the
    // selected robot is labelled with its serial number and outlined (so
    // many labels would cover one another, and laying them out would hold
    // every frame), and the others' glyphs are filled without smoothing.
    static constexpr int kMaxLabelledRobots = 500;

    FleetPainter(const Fleet& fleet, QString mapId, std::optional<QString> selected, bool showZones, QPointF center,
                 double scale, FleetPainterColors colors, QFont labelFont,
                 std::function<QString(double)> gridLabel);

    // Paints the frame. With a backdrop, the grid and zones come from its
    // picture when it was made for this view, and are painted into it when
    // not; without one they are painted straight onto the painter.
    void paint(QPainter& painter, const QSizeF& size, FleetBackdrop* backdrop = nullptr) const;

    static QPointF toScreen(const QSizeF& size, const QPointF& center, double x, double y, double scale);
    static QPointF toWorld(const QPointF& screen, const QSizeF& size, const QPointF& center, double scale);
    // The nearest robot on the map within the hit radius of the point (of
    // equally near ones the later), or nullptr.
    const Vehicle* robotAt(const QPointF& screen, const QSizeF& size) const;

    // The grid step in metres at a scale: the first of 0.5 … 500 that is at
    // least 40 pixels, 500 when none is.
    static double gridStep(double scale);
    // 1 and more as a whole number, less in its shortest decimal form.
    static QString formatMeters(double meters);
    // Whether a screen point may reach QPainter.
    static bool isDrawable(const QPointF& p);
    // Where a zone's label of `label` size starts: 4 inside the top left
    // corner of the zone's `zoneBox`, moved (left, right, up or down) to stay
    // at least 4 inside a canvas of `canvas` size when the zone reaches into
    // the canvas. A label wider than the canvas's room starts 4 from its
    // left edge (the painter cuts it short with an ellipsis to that room).
    static QPointF zoneLabelAt(const QRectF& zoneBox, const QSizeF& label, const QSizeF& canvas);
    // The colour of a zone's label: the zone's colour, darkened as far as it
    // needs to read at 4.5 : 1 on the zone's faint fill over the window.
    static QColor zoneLabelColor(const QColor& zone);
    // The zone's faint fill as it shows over the window.
    static QColor zoneFillOnWindow(const QColor& zone);

    // The glyphs, shared with the legend.
    // A robot of a crowd: its glyph filled in the status colour without an
    // outline (hollow, in one-pixel lines, when offline or broken off).
    static void drawCrowdRobot(QPainter& painter, const QPointF& at, VehicleStatus status,
                               const FleetPainterColors& colors, double a, double angle);
    static void drawRobot(QPainter& painter, const QPointF& at, VehicleStatus status,
                          const FleetPainterColors& colors, double size, double angle);
    static void drawLine(QPainter& painter, FleetLine kind, const std::vector<QPointF>& points,
                         const FleetPainterColors& colors);
    static void drawNode(QPainter& painter, const QPointF& at, FleetNode kind, const FleetPainterColors& colors);
    // The dashes of a patterned line, segment by segment, the pattern
    // starting afresh at each segment; a segment longer than 5000 periods
    // is one solid piece.
    static std::vector<QLineF> dashes(const std::vector<QPointF>& points, double dash, double gap);

    const QString& mapId() const { return _mapId; }
    double scale() const { return _scale; }
    QPointF center() const { return _center; }

private:
    void _paintBackdrop(QPainter& painter, const QSizeF& size) const;
    bool _paintBackdropPicture(QPainter& painter, const QSizeF& size, FleetBackdrop& backdrop) const;
    void _paintGrid(QPainter& painter, const QSizeF& size) const;
    void _paintZone(QPainter& painter, const QSizeF& size, const VdaZone& zone) const;
    void _paintTrail(QPainter& painter, const QSizeF& size, const Vehicle& vehicle) const;
    void _paintOrder(QPainter& painter, const QSizeF& size, const Vehicle& vehicle) const;
    void _paintPaths(QPainter& painter, const QSizeF& size, const Vehicle& vehicle) const;
    void _paintRobot(QPainter& painter, const QSizeF& size, const Vehicle& vehicle, bool selected, bool crowd) const;
    void _paintText(QPainter& painter, const QString& text, const QPointF& topLeft, const QColor& color) const;
    QPointF _screen(const QSizeF& size, double x, double y) const;
    std::vector<const Vehicle*> _onMap() const;

    const Fleet& _fleet;
    QString _mapId;
    std::optional<QString> _selected;
    bool _showZones;
    QPointF _center;
    double _scale;
    FleetPainterColors _colors;
    QFont _labelFont;
    std::function<QString(double)> _gridLabel;
    QString _labelFontKey;
};

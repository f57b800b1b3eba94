/*
 * Draws one frame of a map view by turning world metres into screen pixels around a centre and
 * painting from back to front: grid, zones, the selected vehicle's trail, order and paths, the
 * other robots, then the selected one. paint() drives this, and the grid and zones may come from a
 * picture the caller keeps in a FleetBackdrop, redrawn when its key no longer matches. robotAt()
 * uses the same projection and map filter as the drawing, so hits agree with what is shown. The
 * glyph and line functions are static and need no view. Laid-out texts are shared by all painters
 * through a static cache.
 */
#include "app/protocol/widgets/fleet_painter.h"

#include "app/widgets/custom_theme.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStaticText>
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace {

// Must stay in ascending order, because gridStep() returns the first entry that fits. Its fallback
// of 500 is written out there and equals the last entry.
constexpr double kGridSteps[] = {0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500};
// Used both for the painted fill and in zoneFillOnWindow(), so label contrast is worked out
// against the fill that is really drawn.
constexpr double kZoneFillOpacity = 0.12;

// Scales the alpha instead of replacing it: a colour at alpha 0.5 with opacity 0.12 ends at 0.06.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The runs of drawable points, split where a point may not be drawn.
std::vector<std::vector<QPointF>> drawableRuns(const std::vector<QPointF>& points) {
    // Starts with one empty run so that back() is valid. A bad point opens a new run only after a
    // good one, so good, good, bad, bad, good gives runs of 2 and 1. The last run may be empty,
    // which callers must allow for.
    std::vector<std::vector<QPointF>> runs(1);
    for (const QPointF& p : points) {
        if (FleetPainter::isDrawable(p)) {
            runs.back().push_back(p);
        } else if (!runs.back().empty()) {
            runs.emplace_back();
        }
    }
    return runs;
}

}  // namespace

// The fleet is kept by reference and must outlive the painter. The font key is taken from the
// member, not from the parameter that was moved away, which works because _labelFont is declared
// before _labelFontKey.
FleetPainter::FleetPainter(const Fleet& fleet, QString mapId, std::optional<QString> selected, bool showZones,
                           QPointF center, double scale, FleetPainterColors colors, QFont labelFont,
                           std::function<QString(double)> gridLabel)
    : _fleet(fleet),
      _mapId(std::move(mapId)),
      _selected(std::move(selected)),
      _showZones(showZones),
      _center(center),
      _scale(scale),
      _colors(std::move(colors)),
      _labelFont(std::move(labelFont)),
      _gridLabel(std::move(gridLabel)),
      _labelFontKey(_labelFont.key()) {
    // Calling an empty std::function throws, so a default is put in here and the grid code can
    // call it unchecked.
    if (!_gridLabel) _gridLabel = [](double step) { return formatMeters(step) + QStringLiteral(" m"); };
}

// World y grows upwards and screen y downwards, hence the minus. On an 800 by 600 canvas centred
// on (10, 5) at scale 20, world (12, 6) lands on (440, 280).
QPointF FleetPainter::toScreen(const QSizeF& size, const QPointF& center, double x, double y, double scale) {
    return QPointF(size.width() / 2 + (x - center.x()) * scale, size.height() / 2 - (y - center.y()) * scale);
}

// The exact reverse of toScreen(): (440, 280) in the same view gives (12, 6) again. The scale must
// not be zero.
QPointF FleetPainter::toWorld(const QPointF& screen, const QSizeF& size, const QPointF& center, double scale) {
    return QPointF(center.x() + (screen.x() - size.width() / 2) / scale,
                   center.y() - (screen.y() - size.height() / 2) / scale);
}

QPointF FleetPainter::_screen(const QSizeF& size, double x, double y) const {
    return toScreen(size, _center, x, y, _scale);
}

// Takes projected pixels, not metres, so one world point can pass at a small scale and fail at a
// larger one: 30,000 m from the centre is 600,000 pixels at scale 20 but 1,500,000 at scale 50.
bool FleetPainter::isDrawable(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) <= kCullLimit &&
           std::abs(p.y()) <= kCullLimit;
}

double FleetPainter::gridStep(double scale) {
    // At scale 20 the steps 0.5 and 1 give 10 and 20 pixels, and 2 gives 40, so 2 is chosen. Below
    // scale 0.08 even 500 falls short of 40 pixels.
    for (const double step : kGridSteps)
        if (step * scale >= 40) return step;
    return 500;
}

QString FleetPainter::formatMeters(double meters) {
    // Rounds down, so 2.7 reads "2". The floor has done the rounding already and llround only
    // makes it an integer.
    if (meters >= 1) return QString::number(std::llround(std::floor(meters)));
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 still reads "0.3".
    return QString::number(meters, 'g', 15);
}

// Callers use position() of the returned vehicles without a null check and rely on this filter for
// it. The pointers refer to the fleet's own vehicles and are meant for use within one call, not
// for keeping.
std::vector<const FleetPainter::Vehicle*> FleetPainter::_onMap() const {
    std::vector<const Vehicle*> out;
    for (const Vehicle* vehicle : _fleet.vehicles())
        if (const VdaPosition* p = vehicle->position(); p && p->mapId == _mapId && Fleet::isInRange(p->x, p->y))
            out.push_back(vehicle);
    return out;
}

void FleetPainter::paint(QPainter& painter, const QSizeF& size, FleetBackdrop* backdrop) const {
    // Paired with the restore at the end, so the caller gets back its own pen, brush, font and
    // render hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(_labelFont);
    // When no picture can be kept, the helper has drawn nothing and returns false, so the backdrop
    // is painted directly instead.
    if (!backdrop || !_paintBackdropPicture(painter, size, *backdrop)) _paintBackdrop(painter, size);
    const Vehicle* selected = _selected ? _fleet.vehicle(*_selected) : nullptr;
    // These lines go down before any robot so that the glyphs lie on top. Trail and order filter
    // their points by map themselves and can show while the vehicle is on another map. The paths
    // have no such filter, so the vehicle's own map decides for them.
    if (selected) {
        _paintTrail(painter, size, *selected);
        _paintOrder(painter, size, *selected);
        if (const VdaPosition* p = selected->position(); p && p->mapId == _mapId) _paintPaths(painter, size, *selected);
    }
    // Only the robots whose glyph reaches into the canvas are drawn.
    const double reach = std::max(0.8 * _scale, 14.0) + 200;  // the glyph and its label
    // At scale 20 the reach is 16 + 200 = 216 pixels. A robot 150 pixels left of the canvas is
    // therefore kept, as its label, which runs to the right, may still be visible.
    const QRectF visible(-reach, -reach, size.width() + 2 * reach, size.height() + 2 * reach);
    std::vector<const Vehicle*> inView;
    for (const Vehicle* vehicle : _onMap()) {
        const VdaPosition* p = vehicle->position();
        if (visible.contains(_screen(size, p->x, p->y))) inView.push_back(vehicle);
    }
    // The selected robot counts too: 500 in view are drawn in full, 501 are a crowd.
    const bool crowd = int(inView.size()) > kMaxLabelledRobots;
    const Vehicle* selectedInView = nullptr;
    if (crowd) painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Vehicle* vehicle : inView) {
        // Held back so that no later robot covers it. If it is out of view or on another map,
        // nothing is drawn for it at the end.
        if (_selected && vehicle->key == *_selected) {
            selectedInView = vehicle;
            continue;
        }
        _paintRobot(painter, size, *vehicle, false, crowd);
    }
    // The selected robot on top, in full.
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (selectedInView) _paintRobot(painter, size, *selectedInView, true, false);
    painter.restore();
}

// Runs against either the real painter or the kept picture. Whatever new input it draws from must
// also go into the key in _paintBackdropPicture(), or an outdated picture would be shown.
void FleetPainter::_paintBackdrop(QPainter& painter, const QSizeF& size) const {
    _paintGrid(painter, size);
    if (_showZones)
        for (const VdaZoneSet& set : _fleet.zoneSetsOf(_mapId))
            for (const VdaZone& zone : set.zones) _paintZone(painter, size, zone);
}

bool FleetPainter::_paintBackdropPicture(QPainter& painter, const QSizeF& size, FleetBackdrop& backdrop) const {
    // Qt's raster engine hands every large fill to its thread pool and waits
    // for it; on a busy machine those waits, not the pixels, made the grid
    // and the zones the slowest part of a frame. Kept as one picture they
    // cost one copy per frame, which Qt does on this thread.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // Rounded up so that a partly covered last pixel is included: 801 wide at ratio 1.25 is
    // 1001.25, so 1002 pixels.
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    if (pixels.isEmpty() || pixels.width() > kMaxBackdropPixels || pixels.height() > kMaxBackdropPixels) return false;
    // The grid label enters the key as its finished text, because a std::function cannot be
    // compared.
    FleetBackdrop::Key key{_mapId,
                           _fleet.zoneRevision(),
                           _showZones,
                           _center.x(),
                           _center.y(),
                           _scale,
                           size.width(),
                           size.height(),
                           ratio,
                           _colors.grid.rgba(),
                           _colors.muted.rgba(),
                           _labelFontKey,
                           _gridLabel(gridStep(_scale))};
    // An empty optional differs from every key, so the first frame and the one after clear()
    // always paint.
    if (backdrop._key != key) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // A QImage is null when its memory cannot be had. Leaving here keeps the old image and key
        // as a matching pair.
        if (image.isNull()) return false;
        // Must be set before the painter opens the image, so that the layer works in the same
        // logical coordinates as direct painting.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter layer(&image);
        layer.setRenderHint(QPainter::Antialiasing, true);
        layer.setFont(_labelFont);
        _paintBackdrop(layer, size);
        // The painter has to finish with the image before the image is moved away.
        layer.end();
        backdrop._image = std::move(image);
        backdrop._key = std::move(key);
    }
    painter.drawImage(QPointF(0, 0), backdrop._image);
    return true;
}

void FleetPainter::_paintGrid(QPainter& painter, const QSizeF& size) const {
    const double step = gridStep(_scale);
    const QPointF topLeft = toWorld(QPointF(0, 0), size, _center, _scale);
    const QPointF bottomRight = toWorld(QPointF(size.width(), size.height()), size, _center, _scale);
    // Lines are counted in whole steps from world zero, so they stay fixed to the world while the
    // view moves. With x from -10 to 30 and step 2, i0 is -5 and i1 is 15, giving 21 lines.
    const double i0 = std::floor(topLeft.x() / step), i1 = std::floor(bottomRight.x() / step);
    // The bottom corner has the smaller world y, so it supplies the first index.
    const double j0 = std::floor(bottomRight.y() / step), j1 = std::floor(topLeft.y() / step);
    const double nx = i1 - i0, ny = j1 - j0;
    // Tested while still doubles, because converting NaN or a huge value to int is undefined. The
    // scale label is left out together with the lines.
    if (!std::isfinite(nx) || !std::isfinite(ny) || nx < 0 || ny < 0 || nx > kMaxGridLines || ny > kMaxGridLines)
        return;
    QPen pen(_colors.grid, 1);
    painter.setPen(pen);
    // Keeps one-pixel lines crisp; smoothing could spread them over two pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::vector<QLineF> lines;
    lines.reserve(std::size_t(nx + ny + 2));
    // Counts with an int rather than stepping a double index: far from the origin, adding 1 to a
    // large double may not change it and the loop would not end.
    for (int n = 0; n <= int(nx); ++n) {
        const double x = _screen(size, (i0 + n) * step, 0).x();
        lines.emplace_back(x, 0, x, size.height());
    }
    for (int n = 0; n <= int(ny); ++n) {
        const double y = _screen(size, 0, (j0 + n) * step).y();
        lines.emplace_back(0, y, size.width(), y);
    }
    painter.drawLines(lines.data(), int(lines.size()));
    painter.setRenderHint(QPainter::Antialiasing, true);
    _paintText(painter, _gridLabel(step), QPointF(8, size.height() - 20), _colors.muted);
}

void FleetPainter::_paintText(QPainter& painter, const QString& text, const QPointF& topLeft,
                              const QColor& color) const {
    // Laid out once per text and font: the map shows the same serial
    // numbers and zone names frame after frame. Always plain text: ids and
    // zone names come from the broker.
    struct Key {
        // Position and colour are not in the key, since both are applied at drawing time. One
        // layout serves the same text anywhere and in any colour.
        QString text;
        QString font;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return qHashMulti(0, k.text, k.font); }
    };
    // Static because a painter lives for one frame only; a member would lose the layouts each
    // time.
    static std::unordered_map<Key, QStaticText, KeyHash> cache;
    // Bounds the memory by dropping everything at once. This comes before the lookup, so the
    // iterator used below stays valid.
    if (cache.size() > 4096) cache.clear();
    Key key{text, _labelFontKey};
    auto it = cache.find(key);
    if (it == cache.end()) {
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        // Trades more memory per text for faster repeated drawing.
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(QTransform(), _labelFont);
        it = cache.emplace(std::move(key), std::move(laidOut)).first;
    }
    painter.setPen(color);
    // Static text is placed by its top left corner, not by its baseline as with drawText at a
    // point.
    painter.drawStaticText(topLeft, it->second);
}

void FleetPainter::_paintZone(QPainter& painter, const QSizeF& size, const VdaZone& zone) const {
    if (zone.vertices.size() < 3) return;
    QPolygonF polygon;
    polygon.reserve(qsizetype(zone.vertices.size()));
    for (const VdaPoint& v : zone.vertices) {
        const QPointF p = _screen(size, v.x, v.y);
        // One undrawable corner drops the whole zone, since skipping just that corner would show a
        // wrong shape.
        if (!isDrawable(p)) return;
        polygon.append(p);
    }
    const QColor c = _colors.zoneColor(zone.zoneType);
    // The faint fill without antialiasing: its edges hide under the outline,
    // and large antialiased translucent areas are the slowest thing to paint.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(c, kZoneFillOpacity));
    painter.drawPolygon(polygon);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(withOpacity(c, 0.6), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon);
    const QRectF box = polygon.boundingRect();
    // The label stays on the map: moved in from its edges, cut short where
    // the map is narrower than the label.
    const QFontMetricsF metrics(_labelFont);
    QString label = zone.zoneId + QStringLiteral(" · ") + zone.zoneType;
    // The 8 is twice the inset of 4 in zoneLabelAt(), so change them together. An 800 wide canvas
    // leaves 792 for the label.
    const double room = std::max(0.0, size.width() - 8);
    if (metrics.horizontalAdvance(label) > room) label = metrics.elidedText(label, Qt::ElideRight, room);
    const QSizeF labelSize(metrics.horizontalAdvance(label), metrics.height());
    _paintText(painter, label, zoneLabelAt(box, labelSize, size), zoneLabelColor(c));
}

// Blends the faint fill into the solid colour the eye sees, which a contrast calculation needs.
QColor FleetPainter::zoneFillOnWindow(const QColor& zone) {
    return ThemeDataEx::over(withOpacity(zone, kZoneFillOpacity), QColor::fromRgba(CustomTheme::kWindowBackground));
}

QColor FleetPainter::zoneLabelColor(const QColor& zone) {
    return ThemeDataEx::readableOn(zone, zoneFillOnWindow(zone));
}

// On an 800 wide canvas with a label of 100, x is held between 4 and 696: a zone starting at -50
// has its label moved from -46 to 4, and one starting at 750 from 754 to 696.
QPointF FleetPainter::zoneLabelAt(const QRectF& zoneBox, const QSizeF& label, const QSizeF& canvas) {
    constexpr double kInset = 4;
    QPointF at = zoneBox.topLeft() + QPointF(kInset, kInset);
    // A zone wholly outside keeps its label outside as well; otherwise labels of unseen zones
    // would gather along the edges.
    if (!zoneBox.intersects(QRectF(QPointF(0, 0), canvas))) return at;
    // The far edge first, so that a label wider than the room keeps its start.
    at.setX(std::max(kInset, std::min(at.x(), canvas.width() - kInset - label.width())));
    at.setY(std::max(kInset, std::min(at.y(), canvas.height() - kInset - label.height())));
    return at;
}

void FleetPainter::_paintTrail(QPainter& painter, const QSizeF& size, const Vehicle& vehicle) const {
    std::vector<QPointF> points;
    points.reserve(vehicle.trail.size());
    for (const TrailPoint& t : vehicle.trail)
        if (t.mapId == _mapId) points.push_back(_screen(size, t.x, t.y));
    // Points out of drawing range are passed on as they are, because drawLine() splits the line
    // there.
    drawLine(painter, FleetLine::trail, points, _colors);
}

void FleetPainter::_paintOrder(QPainter& painter, const QSizeF& size, const Vehicle& vehicle) const {
    if (!vehicle.order) return;
    const VdaOrder& order = *vehicle.order;
    std::vector<const VdaNode*> nodes;
    for (const VdaNode& node : order.nodes)
        if (node.nodePosition && node.nodePosition->mapId == _mapId) nodes.push_back(&node);
    // Stable, so nodes with the same sequence id keep their order from the message.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const VdaNode* a, const VdaNode* b) { return a->sequenceId < b->sequenceId; });
    // A later edge with the same sequence id replaces the earlier one.
    QHash<qint64, const VdaEdge*> edges;
    for (const VdaEdge& edge : order.edges) edges.insert(edge.sequenceId, &edge);
    // Progress counts only if the state reports on this very order. Otherwise -1 lies below every
    // id from 0 up, and the released nodes show as ahead.
    const qint64 progress =
        vehicle.state && vehicle.state->orderId == order.orderId ? vehicle.state->lastNodeSequenceId : -1;
    // Safe to dereference here because nodes without a position were filtered out above.
    const auto at = [&](const VdaNode* node) { return _screen(size, node->nodePosition->x, node->nodePosition->y); };
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const VdaNode* a = nodes[i];
        const VdaNode* b = nodes[i + 1];
        // Nodes and edges share one numbering in VDA 5050, so the edge leaving node 4 is number 5
        // and leads to node 6. When it is not in the order, the target node's flag decides the
        // line style.
        const VdaEdge* edge = edges.value(a->sequenceId + 1, nullptr);
        const bool released = edge ? edge->released : b->released;
        drawLine(painter, released ? FleetLine::order : FleetLine::horizon, {at(a), at(b)}, _colors);
    }
    // In a second pass, so that the circles cover the ends of the lines.
    for (const VdaNode* node : nodes) {
        // Release is tested first, so an unreleased node is horizon whatever the progress. With
        // progress 4, released nodes 2 and 4 are reached and 6 is ahead.
        const FleetNode kind = !node->released                ? FleetNode::horizon
                               : node->sequenceId > progress ? FleetNode::ahead
                                                             : FleetNode::reached;
        const QPointF p = at(node);
        if (isDrawable(p)) drawNode(painter, p, kind, _colors);
    }
}

// Nothing here checks the map, so the caller must make sure that the vehicle stands on the one
// shown.
void FleetPainter::_paintPaths(QPainter& painter, const QSizeF& size, const Vehicle& vehicle) const {
    if (const VdaPlannedPath* planned = vehicle.plannedPath()) {
        std::vector<QPointF> points;
        // The control points are joined by straight lines; no curve is computed from them.
        for (const VdaPoint& p : planned->controlPoints) points.push_back(_screen(size, p.x, p.y));
        drawLine(painter, FleetLine::plannedPath, points, _colors);
    }
    if (const VdaIntermediatePath* intermediate = vehicle.intermediatePath()) {
        std::vector<QPointF> points;
        for (const VdaPathPoint& p : intermediate->polyline) points.push_back(_screen(size, p.x, p.y));
        drawLine(painter, FleetLine::intermediatePath, points, _colors);
    }
}

void FleetPainter::_paintRobot(QPainter& painter, const QSizeF& size, const Vehicle& vehicle, bool selected,
                               bool crowd) const {
    const VdaPosition* position = vehicle.position();
    if (!position) return;
    const QPointF p = _screen(size, position->x, position->y);
    if (!isDrawable(p)) return;
    // The glyph stands for 0.8 m but never shrinks below 14 pixels: scale 10 gives 14, scale 50
    // gives 40. paint() uses the same formula for its culling margin, so keep the two in step.
    const double a = std::max(0.8 * _scale, 14.0);
    if (selected) {
        painter.setPen(QPen(_colors.secondary, 2));
        painter.setBrush(Qt::NoBrush);
        // The triangle's farthest corners lie about 0.6 a from the centre, so a radius of 0.75 a
        // clears them.
        painter.drawEllipse(p, 0.75 * a, 0.75 * a);
    }
    // A heading that is not finite would turn every corner into NaN, so 0 is used. The angle is
    // negated below because screen y points down: a heading of 90 degrees must point up.
    const double theta = std::isfinite(position->theta) ? position->theta : 0;
    if (crowd) {
        drawCrowdRobot(painter, p, vehicle.status(), _colors, a, -theta);
        return;
    }
    drawRobot(painter, p, vehicle.status(), _colors, a, -theta);
    // The offset starts from half the glyph size, which keeps the label 4 pixels clear of a tip
    // pointing right.
    _paintText(painter, vehicle.serialNumber, p + QPointF(a / 2 + 4, -6), _colors.text);
}

const FleetPainter::Vehicle* FleetPainter::robotAt(const QPointF& screen, const QSizeF& size) const {
    // The radius follows the glyph size with a floor of 16 pixels, then shrinks to each closer
    // hit, so one pass finds the nearest.
    double r = std::max(0.8 * _scale, 16.0);
    const Vehicle* candidate = nullptr;
    for (const Vehicle* vehicle : _onMap()) {
        const VdaPosition* position = vehicle->position();
        const QPointF p = _screen(size, position->x, position->y);
        const double d = std::hypot(p.x() - screen.x(), p.y() - screen.y());
        if (d <= r) {
            candidate = vehicle;
            r = d;
        }
    }
    return candidate;
}

namespace {

// A robot's triangle of size `a` at `at`, its tip towards `angle`.
std::array<QPointF, 3> robotTriangle(const QPointF& at, double a, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Turns a corner given along (u) and across (v) the heading, then shifts it to the robot's
    // place.
    const auto corner = [&](double u, double v) { return at + QPointF(u * c - v * s, u * s + v * c); };
    // For a = 30 and angle 0 the corners are (15, 0), (-15, 10) and (-15, -10) around the centre:
    // longer than wide, so the heading can be read.
    return {corner(a / 2, 0), corner(-a / 2, a / 3), corner(-a / 2, -a / 3)};
}

}  // namespace

void FleetPainter::drawCrowdRobot(QPainter& painter, const QPointF& at, VehicleStatus status,
                                  const FleetPainterColors& colors, double a, double angle) {
    const std::array<QPointF, 3> triangle = robotTriangle(at, a, angle);
    const QColor color = colors.statusColor(status);
    // Hollow as in full, in one-pixel lines: the robots that are gone.
    if (status == VehicleStatus::offline || status == VehicleStatus::connectionBroken) {
        painter.setBrush(Qt::NoBrush);
        // Width 0 is Qt's cosmetic pen, one pixel wide under any transform.
        painter.setPen(QPen(color, 0));
    } else {
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
    }
    painter.drawPolygon(triangle.data(), 3);
    // Leaves no fill behind for shapes drawn next with the same painter.
    painter.setBrush(Qt::NoBrush);
}

void FleetPainter::drawRobot(QPainter& painter, const QPointF& at, VehicleStatus status,
                             const FleetPainterColors& colors, double a, double angle) {
    const std::array<QPointF, 3> triangle = robotTriangle(at, a, angle);
    const QColor color = colors.statusColor(status);
    if (status == VehicleStatus::offline || status == VehicleStatus::connectionBroken) {
        // White rather than no brush, so that grid and order lines do not show through the hollow
        // glyph.
        painter.setBrush(Qt::white);
        painter.setPen(QPen(color, 2));
    } else {
        painter.setBrush(color);
        painter.setPen(QPen(colors.outline, 1));
    }
    painter.drawPolygon(triangle.data(), 3);
    painter.setBrush(Qt::NoBrush);
}

std::vector<QLineF> FleetPainter::dashes(const std::vector<QPointF>& points, double dash, double gap) {
    std::vector<QLineF> out;
    const double period = dash + gap;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const QPointF a = points[i], b = points[i + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        // Written as a negation so that a NaN length is skipped along with zero.
        if (!(length > 0)) continue;
        // Bounds the number of pieces: with dash 6 and gap 4 the limit is 50,000 pixels. It also
        // catches a period of zero, with which the loop below would never advance.
        if (length > kMaxDashPeriods * period) {
            out.emplace_back(a, b);
            continue;
        }
        const QPointF unit = (b - a) / length;
        // A 25 pixel segment with dash 6 and gap 4 gives 0 to 6, 10 to 16 and 20 to 25; the min
        // cuts the last dash at the segment's end.
        for (double s = 0; s < length; s += period) out.emplace_back(a + unit * s, a + unit * std::min(s + dash, length));
    }
    return out;
}

void FleetPainter::drawLine(QPainter& painter, FleetLine kind, const std::vector<QPointF>& points,
                            const FleetPainterColors& colors) {
    QColor color;
    double width = 1;
    // A dash of 0 means a solid line.
    double dash = 0, gap = 0;
    switch (kind) {
    case FleetLine::trail: color = colors.muted, width = 1.5; break;
    case FleetLine::order: color = colors.primary, width = 3; break;
    case FleetLine::horizon: color = colors.primary, width = 2, dash = 6, gap = 4; break;
    // The round caps add half the pen width at both ends, so each 0.5 dash shows as a dot about 3
    // pixels long with 2.5 between dots.
    case FleetLine::plannedPath: color = colors.secondary, width = 2.5, dash = 0.5, gap = 5; break;
    case FleetLine::intermediatePath: color = colors.secondary, width = 1.5; break;
    }
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const std::vector<QPointF>& run : drawableRuns(points)) {
        // A lone point between two breaks makes no line; this also skips the empty run that may
        // come last.
        if (run.size() < 2) continue;
        if (dash > 0) {
            const std::vector<QLineF> lines = dashes(run, dash, gap);
            painter.drawLines(lines.data(), int(lines.size()));
        } else {
            painter.drawPolyline(run.data(), int(run.size()));
        }
    }
}

void FleetPainter::drawNode(QPainter& painter, const QPointF& at, FleetNode kind, const FleetPainterColors& colors) {
    const QColor c = kind == FleetNode::horizon ? colors.muted : colors.primary;
    // Fills first without a pen, then strokes the same circle, so the ring lies over the edge of
    // the fill.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kind == FleetNode::reached ? c : QColor(Qt::white));
    painter.drawEllipse(at, 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(c, 1.5));
    painter.drawEllipse(at, 4, 4);
}

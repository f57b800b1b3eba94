/*
 * Turns the settings of a source into a grid of nodes and answers geometry and route questions
 * about it. Building runs in passes that depend on each other: the zone set, the charging columns,
 * the nodes outside blocked zones, then the neighbour lists. A node's position in _nodes is the
 * shared key: _index maps an id to it, and _neighbours and the search tables are indexed by it.
 * Both searches walk the same neighbour lists breadth-first and keep a predecessor per node, from
 * which a path is read backwards.
 */
#include "app/simulator/vda5050/fleet_layout.h"

#include "app/model/simulation/vda5050_source.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// The rules keep a grid to 50 × 50; stored values beyond are cut here so
// that a hostile setting cannot ask for billions of nodes.
constexpr qint64 kMaxSide = 1000;

VdaZone square(const char* id, const char* type, const char* descriptor, double x0, double y0, double x1, double y1) {
    VdaZone zone;
    zone.zoneId = QString::fromLatin1(id);
    zone.zoneType = QString::fromLatin1(type);
    zone.zoneDescriptor = QString::fromLatin1(descriptor);
    zone.vertices = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return zone;
}

VdaZoneSet zonesOf(const Vda5050Source& source) {
    const double s = source.spacing;
    const qint64 c = source.columns;
    const qint64 r = source.rows;
    VdaZoneSet set;
    set.zoneSetId = FleetLayout::kZoneSetId;
    set.mapId = source.mapId;
    set.zoneSetDescriptor = QStringLiteral("Ombrix simulation");
    const double bx = double(c / 2) * s;
    const double by = double(r / 2) * s;
    set.zones.push_back(square("blocked-1", "BLOCKED", "Blocked area", bx - 0.4 * s, by - 0.4 * s, bx + 0.4 * s,
                               by + 0.4 * s));
    VdaZone slow = square("speed-1", "SPEED_LIMIT", "Slow lane", -s / 2, double(r - 1) * s - s / 2,
                          double(c - 1) * s + s / 2, double(r - 1) * s + s / 2);
    // Half the speed, rounded to three decimals: a speed of 1.2345 gives 0.617.
    const double limit = std::round(source.speed / 2 * 1000) / 1000;
    // A speed that is no finite number gives no limit rather than a key the
    // standard does not allow.
    if (std::isfinite(limit)) slow.otherFields["maximumSpeed"] = limit;
    set.zones.push_back(std::move(slow));
    const double rx = double(c - 1) * s;
    VdaZone release = square("release-1", "RELEASE", "Release needed", rx - 0.6 * s, s - 0.6 * s, rx + 0.6 * s,
                             s + 0.6 * s);
    release.otherFields["releaseLossBehavior"] = "STOP";
    set.zones.push_back(std::move(release));
    return set;
}

}  // namespace

FleetLayout FleetLayout::grid(const Vda5050Source& source) {
    FleetLayout layout;
    // Must come before the nodes, because the node pass leaves out the points inside blocked
    // zones.
    if (source.usesZones() && hasRoomForZones(source)) layout._zoneSet = zonesOf(source);
    const qint64 columns = std::clamp<qint64>(source.columns, 0, kMaxSide);
    const qint64 rows = std::clamp<qint64>(source.rows, 0, kMaxSide);

    std::vector<bool> charging(std::size_t(columns), false);
    const qint64 stations = std::clamp<qint64>(source.chargingStations, 0, columns);
    qint64 chosen = 0;
    for (qint64 k = 0; chosen < stations; ++k) {
        // Takes columns alternately from the left and right ends: 10 columns with 3 stations give
        // 0, 9 and 1. Stations are at most as many as columns, so the loop ends after at most one
        // step per column.
        const qint64 column = k % 2 == 0 ? k / 2 : columns - 1 - k / 2;
        if (!charging[std::size_t(column)]) {
            charging[std::size_t(column)] = true;
            ++chosen;
        }
    }

    const std::vector<const VdaZone*> blocked = layout.zonesOfType(QStringLiteral("BLOCKED"));
    // Maps a grid cell to its position in _nodes, -1 for a blocked cell. The two numberings part
    // after the first blocked node: in a 4 by 3 grid with zones, cell 6 (N2-1) is -1 and cell 7
    // (N3-1) becomes node 6.
    std::vector<int> at(std::size_t(columns * rows), -1);
    for (qint64 r = 0; r < rows; ++r) {
        for (qint64 c = 0; c < columns; ++c) {
            const double x = double(c) * source.spacing;
            const double y = double(r) * source.spacing;
            if (std::any_of(blocked.begin(), blocked.end(), [&](const VdaZone* z) { return z->contains(x, y); })) continue;
            const QString id = QStringLiteral("N%1-%2").arg(c).arg(r);
            at[std::size_t(r * columns + c)] = int(layout._nodes.size());
            layout._index.insert(id, int(layout._nodes.size()));
            layout._nodes.push_back(LayoutNode{id, x, y, r == 0 && charging[std::size_t(c)]});
        }
    }
    layout._neighbours.resize(layout._nodes.size());
    for (qint64 r = 0; r < rows; ++r) {
        for (qint64 c = 0; c < columns; ++c) {
            const int self = at[std::size_t(r * columns + c)];
            if (self < 0) continue;
            // This order decides which of several equally short routes a search finds, so changing
            // it changes the routes.
            const std::pair<qint64, qint64> around[] = {{c + 1, r}, {c - 1, r}, {c, r + 1}, {c, r - 1}};
            for (const auto& [nc, nr] : around) {
                if (nc < 0 || nc >= columns || nr < 0 || nr >= rows) continue;
                const int other = at[std::size_t(nr * columns + nc)];
                if (other >= 0) layout._neighbours[std::size_t(self)].push_back(other);
            }
        }
    }
    return layout;
}

// An unknown id gives an empty list, the same as a node without neighbours.
QStringList FleetLayout::neighboursOf(const QString& id) const {
    QStringList out;
    const auto it = _index.constFind(id);
    if (it == _index.constEnd()) return out;
    for (const int n : _neighbours[std::size_t(*it)]) out.push_back(_nodes[std::size_t(n)].id);
    return out;
}

// The pointers lead into this layout's own zone set and must not outlive it.
std::vector<const VdaZone*> FleetLayout::zonesOfType(const QString& type) const {
    std::vector<const VdaZone*> out;
    if (!_zoneSet) return out;
    for (const VdaZone& zone : _zoneSet->zones) {
        if (zone.zoneType == type) out.push_back(&zone);
    }
    return out;
}

const VdaZone* FleetLayout::releaseZoneAt(double x, double y) const {
    if (!_zoneSet) return nullptr;
    for (const VdaZone& zone : _zoneSet->zones) {
        if (zone.zoneType == u"RELEASE" && zone.contains(x, y)) return &zone;
    }
    return nullptr;
}

std::optional<double> FleetLayout::speedLimitAt(double x, double y) const {
    if (!_zoneSet) return std::nullopt;
    std::optional<double> limit;
    for (const VdaZone& zone : _zoneSet->zones) {
        if (zone.zoneType != u"SPEED_LIMIT") continue;
        const auto it = zone.otherFields.find("maximumSpeed");
        // A zone without a numeric limit is skipped, so it does not count as a limit of zero.
        if (it == zone.otherFields.end() || !it->is_number() || !zone.contains(x, y)) continue;
        const double value = it->get<double>();
        if (!limit || value < *limit) limit = value;
    }
    return limit;
}

std::optional<QStringList> FleetLayout::route(const QString& start, const QString& target,
                                              const QSet<QString>& avoid) const {
    const auto from = _index.constFind(start);
    const auto to = _index.constFind(target);
    if (from == _index.constEnd() || to == _index.constEnd()) return std::nullopt;
    // Needs no search, and holds even if the node is in the avoided set.
    if (*from == *to) return QStringList{start};
    std::vector<bool> avoided(_nodes.size(), false);
    for (const QString& id : avoid) {
        const auto it = _index.constFind(id);
        if (it != _index.constEnd()) avoided[std::size_t(*it)] = true;
    }
    std::vector<int> predecessor(_nodes.size(), -2);  // -2: not visited
    // Marks the start as visited and ends the backward walk below. The start is not checked
    // against the avoided set, so a robot's own node may be in it.
    predecessor[std::size_t(*from)] = -1;
    std::deque<int> queue{*from};
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (const int next : _neighbours[std::size_t(node)]) {
            if (predecessor[std::size_t(next)] != -2) continue;
            if (avoided[std::size_t(next)] && next != *to) continue;
            predecessor[std::size_t(next)] = node;
            // Breadth-first order means the first arrival at the target is by a shortest path, so
            // the search can stop here.
            if (next == *to) {
                QStringList path;
                for (int at = next; at >= 0; at = predecessor[std::size_t(at)]) path.prepend(_nodes[std::size_t(at)].id);
                return path;
            }
            queue.push_back(next);
        }
    }
    return std::nullopt;
}

FleetLayout::RouteTree FleetLayout::routeTree(const QString& start, const QSet<QString>& avoid) const {
    RouteTree tree;
    // The tree keeps a plain pointer to this layout, which must stay alive and in place while the
    // tree is used.
    tree._layout = this;
    // An unknown start leaves every entry at -2, so pathTo() finds no route.
    tree._predecessor.assign(_nodes.size(), -2);
    const auto from = _index.constFind(start);
    if (from == _index.constEnd()) return tree;
    std::vector<bool> avoided(_nodes.size(), false);
    for (const QString& id : avoid) {
        const auto it = _index.constFind(id);
        if (it != _index.constEnd()) avoided[std::size_t(*it)] = true;
    }
    tree._predecessor[std::size_t(*from)] = -1;
    std::deque<int> queue{*from};
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (const int next : _neighbours[std::size_t(node)]) {
            // Unlike route(), no exception is made for a target, since none is known yet. An
            // avoided node therefore has no path here, although route() could end on it.
            if (tree._predecessor[std::size_t(next)] != -2 || avoided[std::size_t(next)]) continue;
            tree._predecessor[std::size_t(next)] = node;
            queue.push_back(next);
        }
    }
    return tree;
}

std::optional<QStringList> FleetLayout::RouteTree::pathTo(const QString& target) const {
    // A default-constructed tree has no layout and answers none.
    if (!_layout) return std::nullopt;
    const auto to = _layout->_index.constFind(target);
    if (to == _layout->_index.constEnd() || _predecessor[std::size_t(*to)] == -2) return std::nullopt;
    QStringList path;
    for (int at = *to; at >= 0; at = _predecessor[std::size_t(at)]) path.prepend(_layout->_nodes[std::size_t(at)].id);
    return path;
}

// With 3 rows the blocked node lies in row 1, between the charging row 0 and the slow lane in row
// 2.
bool FleetLayout::hasRoomForZones(const Vda5050Source& source) { return source.columns >= 4 && source.rows >= 3; }

// Counts without building the grid: 10 columns, 6 rows, zones and 3 stations give 60 - 1 - 3 = 56.
qint64 FleetLayout::freeNodeCount(const Vda5050Source& source) {
    // The rules keep columns and rows to 50 each; a stored value beyond is
    // clamped here so that the product cannot overflow.
    const qint64 columns = std::clamp<qint64>(source.columns, -1'000'000, 1'000'000);
    const qint64 rows = std::clamp<qint64>(source.rows, -1'000'000, 1'000'000);
    qint64 free = columns * rows;
    if (source.usesZones() && hasRoomForZones(source)) free -= 1;
    // Stations stand in row 0 only, one per column, so more than the number of columns cannot be
    // placed.
    free -= std::min(source.chargingStations, source.columns);
    return free;
}

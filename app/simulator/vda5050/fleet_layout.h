#pragma once

#include "app/protocol/vda5050/vda_zone_set_message.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

class Vda5050Source;

// One node of the grid, never changed after the layout is built.
struct LayoutNode {
    QString id;  // "N<column>-<row>"
    double x = 0;
    double y = 0;
    bool chargingStation = false;
};

// The grid map of a simulated fleet: nodes joined to their four neighbours,
// charging stations on the first row and, for version 3 with zones, one zone
// set of a blocked square, a slow lane and an area that needs a release. A
// layout never changes after it is built.
class FleetLayout {
public:
    static inline const QString kZoneSetId = QStringLiteral("sim-zones");

    // Builds the layout of a source; never fails for settings the rules accept
    // (others give a smaller grid, at the worst an empty one).
    static FleetLayout grid(const Vda5050Source& source);

    // The node of an id the layout holds.
    const LayoutNode& operator[](const QString& id) const { return _nodes[std::size_t(_index.value(id))]; }
    bool contains(const QString& id) const { return _index.contains(id); }
    // Row 0 first, within a row by column ascending; blocked nodes missing.
    const std::vector<LayoutNode>& nodes() const { return _nodes; }
    // The neighbours of a node in the order +x, −x, +y, −y.
    QStringList neighboursOf(const QString& id) const;
    const std::optional<VdaZoneSet>& zoneSet() const { return _zoneSet; }

    // The zones of a type in the zone set's order; empty without a zone set.
    std::vector<const VdaZone*> zonesOfType(const QString& type) const;
    // The first "RELEASE" zone that contains the point, or none.
    const VdaZone* releaseZoneAt(double x, double y) const;
    // The smallest "maximumSpeed" of the "SPEED_LIMIT" zones that contain the point.
    std::optional<double> speedLimitAt(double x, double y) const;
    // A shortest route from start to target (both included) entering no
    // avoided node but the target; breadth-first in neighbour order. None
    // when there is no route or a node is unknown.
    std::optional<QStringList> route(const QString& start, const QString& target, const QSet<QString>& avoid) const;

    // The breadth-first tree from one start over the nodes not avoided: for
    // a target that is not avoided, `pathTo` gives exactly what `route`
    // gives, so many targets cost one search.
    class RouteTree {
    public:
        std::optional<QStringList> pathTo(const QString& target) const;

    private:
        friend class FleetLayout;
        const FleetLayout* _layout = nullptr;
        std::vector<int> _predecessor;  // -2: not reached, -1: the start
    };
    RouteTree routeTree(const QString& start, const QSet<QString>& avoid) const;

    // Whether the grid is large enough for the zone set: 4 columns, 3 rows.
    static bool hasRoomForZones(const Vda5050Source& source);
    // The grid nodes a robot may stand on: all, less the one in the blocked
    // zone when there is a zone set, less the charging stations.
    static qint64 freeNodeCount(const Vda5050Source& source);

private:
    std::vector<LayoutNode> _nodes;
    QHash<QString, int> _index;
    std::vector<std::vector<int>> _neighbours;
    std::optional<VdaZoneSet> _zoneSet;
};

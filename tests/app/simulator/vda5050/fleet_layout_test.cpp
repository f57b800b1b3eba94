/*
 * Checks the grid that the simulated fleet drives on: its nodes, charging stations, zones,
 * neighbours and shortest routes. A layout is built from the columns, rows, version, zone switch
 * and station count of a Vda5050Source, and then queried. Expected lists are compared in order,
 * because the order of nodes and neighbours decides which of several equally short routes is
 * taken.
 */
#include "app/model/simulation/vda5050_source.h"
#include "app/simulator/vda5050/fleet_layout.h"

#include <gtest/gtest.h>

namespace fleet_layout_test {

Vda5050Source grid(qint64 columns, qint64 rows, VdaVersion version = VdaVersion::v3, bool zones = true,
                   qint64 stations = 1) {
    Vda5050Source s;
    s.columns = columns;
    s.rows = rows;
    s.version = version;
    s.zones = zones;
    s.chargingStations = stations;
    return s;
}

// In the order of the layout, row by row with x running fastest.
QStringList ids(const FleetLayout& layout) {
    QStringList out;
    for (const LayoutNode& n : layout.nodes()) out << n.id;
    return out;
}

// Also in layout order, not in the order in which the columns are given their stations.
QStringList chargers(const FleetLayout& layout) {
    QStringList out;
    for (const LayoutNode& n : layout.nodes()) {
        if (n.chargingStation) out << n.id;
    }
    return out;
}

TEST(FleetLayout, VersionThreeWithZonesBlocksOneNodeAndMarksTheSlowLaneAndTheReleaseZone) {
    const Vda5050Source s = grid(4, 3);
    const FleetLayout layout = FleetLayout::grid(s);
    EXPECT_EQ(ids(layout), (QStringList{"N0-0", "N1-0", "N2-0", "N3-0", "N0-1", "N1-1", "N3-1", "N0-2", "N1-2",
                                        "N2-2", "N3-2"}));
    EXPECT_FALSE(layout.contains(QStringLiteral("N2-1")));
    // 4 × 3 = 12 nodes, less the blocked one and the one charging station. The start and end of a
    // route play no part in this count.
    EXPECT_EQ(FleetLayout::freeNodeCount(s), 10);
    // The release zone holds N3-1 alone.
    for (const LayoutNode& n : layout.nodes()) {
        // Asked at the position of each node, so a zone that is too wide or too narrow shows up at
        // a neighbour.
        EXPECT_EQ(layout.releaseZoneAt(n.x, n.y) != nullptr, n.id == u"N3-1") << n.id.toStdString();
        // The slow lane covers row 2 with half the speed.
        EXPECT_EQ(layout.speedLimitAt(n.x, n.y), n.id.endsWith(u"-2") ? std::optional<double>(0.5) : std::nullopt)
            << n.id.toStdString();
    }
    ASSERT_TRUE(layout.zoneSet());
    EXPECT_EQ(layout.zoneSet()->zoneSetId, "sim-zones");
    EXPECT_EQ(layout.zoneSet()->mapId, "sim-map");
    ASSERT_EQ(layout.zoneSet()->zones.size(), 3u);
    EXPECT_EQ(layout.zonesOfType(QStringLiteral("RELEASE")).front()->otherFields["releaseLossBehavior"], "STOP");
    // Neighbours +x, −x, +y, −y, the blocked node left out.
    EXPECT_EQ(layout.neighboursOf(QStringLiteral("N1-1")), (QStringList{"N0-1", "N1-2", "N1-0"}));
    EXPECT_EQ(layout.neighboursOf(QStringLiteral("N1-0")), (QStringList{"N2-0", "N0-0", "N1-1"}));
    // Nodes are 5 m apart, so column 3 and row 1 give x = 15 and y = 5.
    EXPECT_EQ(layout[QStringLiteral("N3-1")].x, 15);
    EXPECT_EQ(layout[QStringLiteral("N3-1")].y, 5);
}

TEST(FleetLayout, NoZonesWithoutVersionThreeZonesOrRoom) {
    const struct {
        Vda5050Source source;
        qint64 free;
    } cases[] = {
        {grid(4, 3, VdaVersion::v2), 11},
        {grid(4, 3, VdaVersion::v3, false), 11},
        {grid(3, 4), 11},
        {grid(4, 2), 7},
        {grid(6, 4, VdaVersion::v2), 23},
    };
    for (const auto& c : cases) {
        const FleetLayout layout = FleetLayout::grid(c.source);
        EXPECT_FALSE(layout.zoneSet());
        EXPECT_EQ(qint64(layout.nodes().size()), c.source.columns * c.source.rows);
        EXPECT_EQ(FleetLayout::freeNodeCount(c.source), c.free);
        // Both points lie inside a zone on the 4 by 3 grid of the test above, so an answer here
        // would mean that zones were made after all.
        EXPECT_EQ(layout.releaseZoneAt(15, 5), nullptr);
        EXPECT_EQ(layout.speedLimitAt(0, 10), std::nullopt);
    }
}

TEST(FleetLayout, ChargingColumnsAlternateFromBothEnds) {
    const struct {
        qint64 columns;
        qint64 stations;
        QStringList expected;
    } cases[] = {
        {5, 3, {"N0-0", "N1-0", "N4-0"}},  // columns 0, 4, 1
        {5, 0, {}},
        {6, 4, {"N0-0", "N1-0", "N4-0", "N5-0"}},
        {3, 7, {"N0-0", "N1-0", "N2-0"}},  // more stations than columns: the whole row
    };
    for (const auto& c : cases) {
        const Vda5050Source s = grid(c.columns, 2, VdaVersion::v2, false, c.stations);
        EXPECT_EQ(chargers(FleetLayout::grid(s)), c.expected) << c.columns << " " << c.stations;
        // Stations beyond the number of columns are dropped: 3 columns with 7 stations leave 6 - 3
        // = 3 free nodes.
        EXPECT_EQ(FleetLayout::freeNodeCount(s), c.columns * 2 - std::min(c.stations, c.columns));
    }
}

TEST(FleetLayout, Routes) {
    const FleetLayout layout = FleetLayout::grid(grid(4, 3));
    using Set = QSet<QString>;
    // An expected nullopt means that there is no route. The first case shows that a route from a
    // node to itself is that single node, even when it is to be avoided.
    const struct {
        const char* from;
        const char* to;
        Set avoid;
        std::optional<QStringList> expected;
    } cases[] = {
        {"N1-1", "N1-1", {"N1-1"}, QStringList{"N1-1"}},
        // +x before +y among equally short paths.
        {"N0-0", "N1-1", {}, QStringList{"N0-0", "N1-0", "N1-1"}},
        // Around the blocked node.
        {"N1-1", "N3-1", {}, QStringList{"N1-1", "N1-2", "N2-2", "N3-2", "N3-1"}},
        // Only through avoided nodes: none.
        {"N0-0", "N3-2", {"N1-0", "N0-1"}, std::nullopt},
        // An avoided target can be reached.
        {"N0-0", "N2-0", {"N2-0"}, QStringList{"N0-0", "N1-0", "N2-0"}},
        // The start is never tested.
        {"N0-0", "N1-0", {"N0-0"}, QStringList{"N0-0", "N1-0"}},
        {"N0-0", "N2-1", {}, std::nullopt},  // the blocked node does not exist
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout.route(QString::fromLatin1(c.from), QString::fromLatin1(c.to), c.avoid), c.expected)
            << c.from << " → " << c.to;
    }
}

TEST(FleetLayout, OneRouteTreeGivesWhatRouteGivesForEveryTargetNotAvoided) {
    Vda5050Source s = grid(9, 7);
    const FleetLayout layout = FleetLayout::grid(s);
    // N2-2 is avoided and also serves as a start below, which covers the rule that the start
    // itself is not tested.
    const QSet<QString> avoid{"N1-0", "N2-2", "N3-3", "N5-1", "N6-4", "N7-5"};
    for (const QString& start : {QStringLiteral("N0-0"), QStringLiteral("N8-6"), QStringLiteral("N2-2")}) {
        const FleetLayout::RouteTree tree = layout.routeTree(start, avoid);
        for (const LayoutNode& n : layout.nodes()) {
            // Avoided targets are left out because route() can still end on one, as the test above
            // shows, so the two need not agree there.
            if (avoid.contains(n.id) && n.id != start) continue;
            // Unreachable targets are compared as well: both sides then have to report that there
            // is no path.
            EXPECT_EQ(tree.pathTo(n.id), layout.route(start, n.id, avoid)) << start.toStdString() << " → " << n.id.toStdString();
        }
    }
}

}  // namespace fleet_layout_test

/*
 * Drives simulated robots on a grid and checks the orders and zone answers that the controller
 * sends them. FleetRun supplies the fleet, a clock moved by hand and a record of the sent messages
 * with their times. A test places its robots, starts the fleet, either hands over a plan through
 * _startPlan or lets idle robots get their own orders, and then advances the time. Orders are
 * compared by node, sequence ID and release state, and delays by the recorded microseconds.
 */
#include "app/simulator/vda5050/fleet_controller.h"

#include "fleet_fixture.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace fleet_controller_test {

using fleet_fixture::FleetRun;
using fleet_fixture::Sent;

// Quiet robots: no actions, no visualizations, no orders of their own.
Vda5050Source quiet(qint64 columns, qint64 rows, VdaVersion version = VdaVersion::v2) {
    Vda5050Source s;
    s.version = version;
    s.columns = columns;
    s.rows = rows;
    s.chargingStations = 0;
    s.actionProbability = 0;
    s.visualizationMs = 0;
    // An idle time of 100,000 s is far longer than any run here, so no order of the controller's
    // own mixes with the plans a test starts. Tests that want such orders set both limits to 0.
    s.minIdleSec = 100'000;
    s.maxIdleSec = 100'000;
    return s;
}

FleetController::Plan planOf(const QStringList& route, const QString& id = QStringLiteral("plan-1")) {
    FleetController::Plan plan;
    plan.orderId = id;
    plan.route = route;
    plan.goal = route.back();
    // baseEnd is an index into the route: nodes 0 to 2 are released at first, or the whole route
    // if it is shorter. The route must not be empty, as its last node is the goal.
    plan.baseEnd = std::min<qint64>(route.size() - 1, 2);
    return plan;
}

// "N2-0:r" for a released node, "N2-0:h" for one of the horizon.
QStringList nodesOf(const ordered_json& order) {
    QStringList out;
    for (const auto& n : order["nodes"]) {
        // The number after "@" is the sequence ID. Nodes have the even numbers, twice their index
        // in the route, and edges the odd ones between: N2-0 is 4, N3-0 is 6 and the edge joining
        // them is 5.
        out << QStringLiteral("%1@%2:%3")
                   .arg(QString::fromStdString(n["nodeId"].get<std::string>()))
                   .arg(n["sequenceId"].get<qint64>())
                   .arg(QChar(n["released"].get<bool>() ? u'r' : u'h'));
    }
    return out;
}

TEST(FleetController, BaseAndHorizonOfAnEightNodeRoute) {
    FleetRun run(quiet(8, 2), 1);
    run.place(0, QStringLiteral("N0-0"));
    run.fleet.start();
    QStringList route;
    for (int c = 0; c < 8; ++c) route << QStringLiteral("N%1-0").arg(c);
    run.fleet.controller()._startPlan(run.robot(0), planOf(route), run.now());
    run.advanceMs(60'000);
    const auto orders = run.ofKind(QStringLiteral("order"));
    ASSERT_EQ(orders.size(), 4u);
    // Each update starts with the last released node of the order before it, which ties the two
    // together. The base ends move from index 2 to 4, 6 and 7, each with up to two horizon nodes
    // behind it. The last update has no horizon left.
    EXPECT_EQ(nodesOf(orders[0].json), (QStringList{"N0-0@0:r", "N1-0@2:r", "N2-0@4:r", "N3-0@6:h", "N4-0@8:h"}));
    EXPECT_EQ(nodesOf(orders[1].json), (QStringList{"N2-0@4:r", "N3-0@6:r", "N4-0@8:r", "N5-0@10:h", "N6-0@12:h"}));
    EXPECT_EQ(nodesOf(orders[2].json), (QStringList{"N4-0@8:r", "N5-0@10:r", "N6-0@12:r", "N7-0@14:h"}));
    EXPECT_EQ(nodesOf(orders[3].json), (QStringList{"N6-0@12:r", "N7-0@14:r"}));
    for (std::size_t i = 0; i < orders.size(); ++i) {
        EXPECT_EQ(orders[i].json["orderId"], "plan-1");
        EXPECT_EQ(orders[i].json["orderUpdateId"], qint64(i));
        // The header ID counts the robot's order messages and matches the update ID only because
        // this robot gets a single order.
        EXPECT_EQ(orders[i].json["headerId"], qint64(i));
    }
    // Each update goes out when the robot reaches the node before its base end
    // (nodes 1, 3 and 5, 5 m apart at 1 m/s, a tick at most lost at each
    // node); the edges follow the nodes.
    const qint64 t0 = orders[0].atMicros;
    // Update i is due at node 2i - 1. For i = 2 that is node 3, 15 m along the route, so it has to
    // come between 15.0 s and 15.4 s after the first order.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_GE(orders[i].atMicros - t0, (2 * i - 1) * 5'000'000) << i;
        EXPECT_LE(orders[i].atMicros - t0, (2 * i - 1) * 5'100'000 + 100'000) << i;
    }
    EXPECT_EQ(orders[1].json["edges"][0]["edgeId"], "N2-0_N3-0");
    EXPECT_EQ(orders[1].json["edges"][0]["sequenceId"], 5);
    // The fourth edge leads from N5-0 to N6-0 and belongs to the horizon like the nodes it joins.
    EXPECT_EQ(orders[1].json["edges"][3]["released"], false);
    EXPECT_EQ(run.robot(0).lastNodeId, "N7-0");
    EXPECT_TRUE(run.robot(0).isIdle());
}

TEST(FleetController, ALoneRobotsRequestIsGrantedSoonOrQueuedOnce) {
    int queued = 0;
    int granted = 0;
    // Whether a request is granted at once or queued first depends on the seed. Trying 24 of them
    // lets both outcomes occur, which the counts at the end require.
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        Vda5050Source s = quiet(4, 3, VdaVersion::v3);
        FleetRun run(s, 1, seed);
        // On a 4 by 3 grid of version 3 the release zone holds N3-1, so this route has to ask
        // before it can pass.
        run.place(0, QStringLiteral("N3-0"));
        run.fleet.start();
        run.fleet.controller()._startPlan(run.robot(0), planOf({"N3-0", "N3-1", "N3-2"}), run.now());
        qint64 askedAt = 0;
        // Looks every 100 ms, for at most 20 s, for the first open request. Its time is therefore
        // known to the step.
        for (int step = 0; step < 200 && !askedAt; ++step) {
            run.advanceMs(100);
            if (run.robot(0).openRequests() > 0) askedAt = run.clock.nowMicros();
        }
        ASSERT_NE(askedAt, 0);
        // Long enough for the slowest answers, 2 s until "QUEUED" and 3 s more until "GRANTED",
        // and for the drive to N3-1.
        run.advanceMs(12'000);
        const auto answers = run.ofKind(QStringLiteral("responses"));
        ASSERT_FALSE(answers.empty()) << seed;
        ASSERT_LE(answers.size(), 2u) << seed;
        const qint64 firstDelay = answers[0].atMicros - askedAt;
        EXPECT_GE(firstDelay, 500'000) << seed;
        EXPECT_LE(firstDelay, 2'000'000) << seed;
        const QString grantOf0 = QString::fromStdString(answers[0].json["responses"][0]["grantType"].get<std::string>());
        if (answers.size() == 1) {
            EXPECT_EQ(grantOf0, "GRANTED");
            ++granted;
        } else {
            EXPECT_EQ(grantOf0, "QUEUED");
            EXPECT_EQ(answers[1].json["responses"][0]["grantType"], "GRANTED");
            const qint64 again = answers[1].atMicros - answers[0].atMicros;
            EXPECT_GE(again, 1'000'000) << seed;
            EXPECT_LE(again, 3'000'000) << seed;
            ++queued;
        }
        EXPECT_EQ(answers[0].json["responses"][0]["requestId"], "SIM-1-r1");
        EXPECT_EQ(run.robot(0).lastNodeId, "N3-1") << seed;
    }
    EXPECT_GT(queued, 0);
    EXPECT_GT(granted, queued);
}

TEST(FleetController, ALowRobotGoesToTheNearestFreeCharger) {
    Vda5050Source s = quiet(6, 4);
    s.chargingStations = 2;  // N0-0 and N5-0
    s.minIdleSec = 0;
    s.maxIdleSec = 0;
    // Would put picks and drops on an ordinary order. The empty action lists checked below show
    // that a charging trip carries none on the way.
    s.actionProbability = 1;
    FleetRun run(s, 1);
    run.place(0, QStringLiteral("N4-2"));
    // The low charge is what sends the robot to a charger. From N4-2 the station N5-0 is three
    // steps away and N0-0 six.
    run.robot(0).charge = 15;
    run.fleet.start();
    run.advanceMs(100);
    const auto orders = run.ofKind(QStringLiteral("order"));
    ASSERT_EQ(orders.size(), 1u);
    const ordered_json& nodes = orders[0].json["nodes"];
    EXPECT_EQ(orders[0].json["orderId"], "SIM-1-o1");
    // N4-2 → N5-2 → N5-1 → N5-0: four nodes, all released with horizon 2.
    EXPECT_EQ(nodesOf(orders[0].json), (QStringList{"N4-2@0:r", "N5-2@2:r", "N5-1@4:r", "N5-0@6:h"}));
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) EXPECT_TRUE(nodes[i]["actions"].empty()) << i;
    // The charger is still in the horizon, as the base ends at index 2, yet it already carries its
    // action in the first order.
    ASSERT_EQ(nodes.back()["actions"].size(), 1u);
    EXPECT_EQ(nodes.back()["actions"][0]["actionType"], "startCharging");
    EXPECT_EQ(nodes.back()["actions"][0]["actionId"], "a1");
    EXPECT_EQ(nodes.back()["actions"][0]["blockingType"], "HARD");
    EXPECT_TRUE(run.fleet.controller().planOf(run.robot(0))->charge);
}

TEST(FleetController, ARobotBlockedByAnotherIsReplannedAfterTenSeconds) {
    FleetRun run(quiet(5, 2), 2);
    run.place(0, QStringLiteral("N3-0"));  // stands still, holding its node
    run.place(1, QStringLiteral("N0-0"));
    run.fleet.start();
    run.fleet.controller()._startPlan(run.robot(1), planOf({"N0-0", "N1-0", "N2-0", "N3-0", "N4-0"}), run.now());
    qint64 blockedAt = 0;
    // Steps for at most 40 s until the plan notes a blockage. planOf() gives null when the robot
    // has no plan, hence the test before blockedSince is read.
    for (int step = 0; step < 400 && !blockedAt; ++step) {
        run.advanceMs(100);
        if (const auto* plan = run.fleet.controller().planOf(run.robot(1)); plan && plan->blockedSince) {
            blockedAt = plan->blockedSince->microsecondsSinceEpoch();
        }
    }
    ASSERT_NE(blockedAt, 0);
    // The blockage is noticed one node before the base end N2-0, when the next stretch through
    // N3-0 cannot be released.
    EXPECT_EQ(run.robot(1).lastNodeId, "N1-0");
    run.advanceMs(30'000);
    const auto orders = run.ofKind(QStringLiteral("order"));
    ASSERT_GE(orders.size(), 2u);
    const qint64 waited = orders[1].atMicros - blockedAt;
    EXPECT_GE(waited, 10'000'000);
    // The 200 ms on top of the ten seconds allow for two steps of the clock.
    EXPECT_LE(waited, 10'200'000);
    // The new route keeps the released node N2-0 with its sequence ID 4, since the robot may
    // already be heading there. It goes around N3-0 through row 1 to the same goal.
    EXPECT_EQ(nodesOf(orders[1].json), (QStringList{"N2-0@4:r", "N2-1@6:r", "N3-1@8:r", "N4-1@10:h", "N4-0@12:h"}));
    run.advanceMs(30'000);
    EXPECT_EQ(run.robot(1).lastNodeId, "N4-0");
    EXPECT_EQ(run.robot(0).lastNodeId, "N3-0");
}

TEST(FleetController, IdleRobotsGetRandomOrdersWithFleetWideIds) {
    Vda5050Source s;
    s.version = VdaVersion::v2;
    s.minIdleSec = 0;
    s.maxIdleSec = 0;
    s.actionProbability = 1;
    FleetRun run(s, 3);
    run.fleet.start();
    run.advanceMs(100);
    const auto orders = run.ofKind(QStringLiteral("order"));
    ASSERT_EQ(orders.size(), 3u);
    QStringList ids;
    QStringList types;
    for (const Sent& o : orders) {
        ids << QString::fromStdString(o.json["orderId"].get<std::string>());
        const qsizetype length = o.json["nodes"].size();
        // With horizon 2, up to five of the route's 4 … 10 nodes go out.
        EXPECT_GE(length, 4);
        EXPECT_LE(length, 5);
        // The robot already stands on the first node, which gets no action.
        EXPECT_TRUE(o.json["nodes"][0]["actions"].empty());
        for (qsizetype i = 1; i < length; ++i) {
            for (const auto& a : o.json["nodes"][i]["actions"]) {
                types << QString::fromStdString(a["actionType"].get<std::string>());
                EXPECT_EQ(a["actionParameters"][0], (ordered_json{{"key", "loadType"}, {"value", "EPAL"}}));
            }
        }
    }
    // The number after "o" runs on across the robots and does not start again for each.
    EXPECT_EQ(ids, (QStringList{"SIM-1-o1", "SIM-2-o2", "SIM-3-o3"}));
    // Picks and drops alternate along each route, beginning with a pick.
    EXPECT_EQ(types.mid(0, 2), (QStringList{"pick", "drop"}));
}

}  // namespace fleet_controller_test

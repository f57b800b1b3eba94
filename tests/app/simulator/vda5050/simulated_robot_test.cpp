/*
 * Exercises a single simulated robot without a fleet or broker around it. The fixture builds a
 * layout and a robot from its source settings; tests hand orders, instant actions and request
 * answers straight to the robot and move time with run(), which ticks it in steps of 100 ms.
 * Settings have to be changed before make(), because the layout is built from them there. Most
 * checks rest on the grid's 5 m edges and a speed of 1 m/s, so an edge takes 5 s.
 */
#include "app/simulator/engine/random_source.h"
#include "app/model/simulation/vda5050_source.h"
#include "app/simulator/vda5050/fleet_layout.h"
#include "app/simulator/vda5050/simulated_robot.h"

#include <gtest/gtest.h>
#include <memory>

namespace simulated_robot_test {

const DateTime kStart = DateTime::utc(2026, 1, 1, 8);

// One robot on its own layout, ticked every 100 ms of fake time.
class Robot : public ::testing::Test {
protected:
    // Can be called again within a test to begin afresh: layout, robot and time are replaced,
    // while the random source is not reset.
    void make(const QString& startNode = QStringLiteral("N0-0")) {
        layout = std::make_unique<FleetLayout>(FleetLayout::grid(source));
        robot = std::make_unique<SimulatedRobot>(1, *layout, random, QStringLiteral("R1"), source, 50,
                                                 (*layout)[startNode], QStringLiteral("p/R1"));
        now = kStart;
    }
    // Time moves before the tick, so run(100) is one tick at 0.1 s after the start. A length that
    // is not a multiple of 100 is rounded up: 250 gives three ticks.
    void run(qint64 ms) {
        for (qint64 t = 0; t < ms; t += 100) {
            now = now.addMicroseconds(100'000);
            robot->tick(now, 0.1);
        }
    }
    // The position is taken from the layout, so the id must be one of its nodes.
    VdaNode node(const QString& id, qint64 sequenceId, bool released = true, std::vector<VdaAction> actions = {}) {
        const LayoutNode& n = (*layout)[id];
        return VdaNode{id, sequenceId, released, {}, VdaNodePosition{n.x, n.y, {}, source.mapId}, std::move(actions)};
    }
    // An order along the ids, sequence ids 0, 2, 4 … and edges between.
    VdaOrder order(const QStringList& path, const QString& id = QStringLiteral("o1"),
                   std::vector<VdaAction> firstActions = {}) {
        VdaOrder o;
        o.orderId = id;
        // The edge into node i gets 2i - 1, between its neighbours 2i - 2 and 2i. Three ids give
        // nodes 0, 2, 4 and edges 1, 3; a single id gives an order without edges that only carries
        // actions.
        for (qsizetype i = 0; i < path.size(); ++i) {
            o.nodes.push_back(node(path[i], 2 * i, true, i == 0 ? firstActions : std::vector<VdaAction>{}));
            if (i > 0) {
                VdaEdge e;
                e.edgeId = path[i - 1] + u'_' + path[i];
                e.sequenceId = 2 * i - 1;
                e.released = true;
                o.edges.push_back(e);
            }
        }
        return o;
    }
    QString instantStatus(const QString& id) const {
        for (const VdaActionState& s : robot->instantActionStates) {
            if (s.actionId == id) return s.actionStatus;
        }
        // An empty string means that the robot has no state for this action id.
        return {};
    }

    // A single row of five nodes without charging stations. Equal limits fix the action time at 4
    // s, whatever the random source draws.
    Vda5050Source source = [] {
        Vda5050Source s;
        s.columns = 5;
        s.rows = 1;
        s.chargingStations = 0;
        s.minActionSec = 4;
        s.maxActionSec = 4;
        return s;
    }();
    RandomSource random{7};
    std::unique_ptr<FleetLayout> layout;
    std::unique_ptr<SimulatedRobot> robot;
    DateTime now;
};

TEST_F(Robot, VersionTwoDrivesAtOnceVersionThreeAfterTwoSecondsOfStartup) {
    for (const VdaVersion version : {VdaVersion(VdaVersion::v2), VdaVersion(VdaVersion::v3)}) {
        source.version = version;
        make();
        robot->startup(now);
        EXPECT_EQ(robot->operatingMode, version == VdaVersion::v3 ? "STARTUP" : "AUTOMATIC");
        // The order is accepted during start-up as well and waits there until driving is allowed.
        robot->receiveOrder(order({"N0-0", "N1-0"}), now);
        run(100);
        if (version == VdaVersion::v2) {
            EXPECT_TRUE(robot->driving);
            // One tick of 0.1 s at 1 m/s.
            EXPECT_DOUBLE_EQ(robot->x, 0.1);
            continue;
        }
        EXPECT_FALSE(robot->driving);
        EXPECT_EQ(robot->blockedBy(), "startup");
        // 0.1 s + 1.8 s = 1.9 s is still too early; the tick at 2.0 s ends the start-up and drives
        // in the same step.
        run(1800);  // 1.9 s after start-up
        EXPECT_FALSE(robot->driving);
        run(100);
        EXPECT_EQ(robot->operatingMode, "AUTOMATIC");
        EXPECT_TRUE(robot->driving);
        EXPECT_EQ(robot->blockedBy(), std::nullopt);
    }
}

TEST_F(Robot, DrivesAtHalfSpeedInTheSlowLaneAndFinishesAZeroLengthEdgeInOneTick) {
    source.columns = 4;
    source.rows = 3;
    // Without requests no zone can hold the robot up, so only the speed limit acts on it.
    source.requests = false;
    make(QStringLiteral("N0-2"));
    robot->receiveOrder(order({"N0-2", "N1-2"}), now);
    run(100);
    EXPECT_DOUBLE_EQ(robot->velocity().vx.value(), 0.5);
    // Half of 1 m/s for 0.1 s is 0.05 m.
    EXPECT_NEAR(robot->x, 0.05, 1e-12);
    // Row 1 is not in the lane.
    make(QStringLiteral("N0-1"));
    robot->receiveOrder(order({"N0-1", "N1-1"}), now);
    run(100);
    EXPECT_DOUBLE_EQ(robot->velocity().vx.value(), 1);

    make(QStringLiteral("N0-1"));
    // Start and end are the same node, so there is no distance to cover. The robot must arrive at
    // sequence id 2 within the tick, rather than divide by the length or hang on the edge.
    robot->receiveOrder(order({"N0-1", "N0-1"}), now);
    run(100);
    EXPECT_EQ(robot->lastNodeSequenceId, 2);
    EXPECT_EQ(robot->currentEdge, std::nullopt);
    EXPECT_TRUE(robot->isIdle());
}

TEST_F(Robot, APauseDuringAnActionKeepsItsRemainingTime) {
    source.version = VdaVersion::v2;
    make();
    robot->receiveOrder(order({"N0-0"}, QStringLiteral("o1"), {VdaAction("a1", "drop", "HARD")}), now);
    EXPECT_EQ(robot->actionRuns[0].status, "INITIALIZING");
    run(500);
    EXPECT_EQ(robot->actionRuns[0].status, "RUNNING");  // 4 s from here
    EXPECT_EQ(robot->blockedBy(), "action");
    run(1000);
    robot->applyInstantAction(VdaAction("i1", "startPause"));
    run(100);
    EXPECT_EQ(robot->actionRuns[0].status, "PAUSED");
    // The action ran from 0.5 s until the tick at 1.6 s, which noticed the pause: 4 - 1.1 = 2.9 s
    // are left.
    EXPECT_EQ(robot->actionRuns[0].remainingMicros, 2'900'000);
    // Ten seconds of pause, longer than the whole action, must not use up the remainder.
    run(10'000);
    robot->applyInstantAction(VdaAction("i2", "stopPause"));
    // 2.8 s is less than the 2.9 s left, so the action still runs; 200 ms later it is over.
    run(2800);
    EXPECT_EQ(robot->actionRuns[0].status, "RUNNING");
    run(200);
    EXPECT_EQ(robot->actionRuns[0].status, "FINISHED");
    EXPECT_TRUE(robot->isIdle());
}

TEST_F(Robot, CancelWhileDrivingWaitsForTheNextNode) {
    source.version = VdaVersion::v2;
    make();
    VdaOrder o = order({"N0-0", "N1-0", "N2-0"});
    // The action sits on the last node, which the robot will not reach after the cancellation.
    o.nodes[2].actions = {VdaAction("a9", "pick", "HARD")};
    robot->receiveOrder(o, now);
    run(1000);  // 1 m of 5
    robot->applyInstantAction(VdaAction("ia1", "cancelOrder"));
    EXPECT_EQ(instantStatus("ia1"), "RUNNING");
    // After 4 s the robot is still on the first edge. It cannot stop between nodes, so the
    // cancellation stays RUNNING.
    run(3000);
    EXPECT_EQ(instantStatus("ia1"), "RUNNING");
    // 5.1 s in total is just past the 5 s the edge takes: reaching N1-0 completes the
    // cancellation.
    run(1100);
    EXPECT_EQ(robot->lastNodeId, "N1-0");
    EXPECT_EQ(instantStatus("ia1"), "FINISHED");
    // The waiting action is reported as failed with a reason instead of vanishing from the state.
    EXPECT_EQ(robot->actionRuns[0].status, "FAILED");
    EXPECT_EQ(robot->actionRuns[0].result, "order cancelled");
    EXPECT_TRUE(robot->remainingNodes().empty());
    run(1000);
    EXPECT_EQ(robot->lastNodeId, "N1-0");
    // The order id stays after the cancellation, although nothing of the order is left to drive.
    EXPECT_EQ(robot->orderId, "o1");
    EXPECT_TRUE(robot->isIdle());
}

TEST_F(Robot, InstantActionStates) {
    make();
    robot->applyInstantAction(VdaAction("x", "lift"));
    ASSERT_EQ(robot->instantActionStates.size(), 1u);
    EXPECT_EQ(robot->instantActionStates[0].actionStatus, "FAILED");
    EXPECT_EQ(robot->instantActionStates[0].result, "not supported by the simulation");
    // Together with the first action these are eleven. Only the last ten are kept, so x drops out
    // and s1 becomes the oldest.
    for (int i = 1; i <= 10; ++i) robot->applyInstantAction(VdaAction(QStringLiteral("s%1").arg(i), "stopPause"));
    ASSERT_EQ(robot->instantActionStates.size(), 10u);
    EXPECT_EQ(robot->instantActionStates.front().actionId, "s1");
    EXPECT_EQ(robot->instantActionStates.back().actionId, "s10");
}

TEST_F(Robot, OneBatteryLowWarningAndChargingToEighty) {
    source.version = VdaVersion::v2;
    source.chargePerHour = 3600;  // 1 % a second
    make();
    robot->charge = 9.5;
    run(300);
    // Three ticks below the limit, yet one warning: it is not added again while it is present.
    ASSERT_EQ(robot->errors.size(), 1u);
    EXPECT_EQ(robot->errors[0].errorType, "batteryLow");
    EXPECT_EQ(robot->errors[0].errorLevel, "WARNING");
    EXPECT_EQ(robot->errors[0].errorDescription, "Battery below 10.0 %");
    EXPECT_EQ(robot->errors[0].errorReferences[0].referenceValue, "N0-0");
    // Charging removes it; charging runs past the 4 s drawn until 80 %.
    robot->receiveOrder(order({"N0-0"}, QStringLiteral("o1"), {VdaAction("a1", "startCharging", "HARD")}), now);
    run(600);
    EXPECT_TRUE(robot->charging);
    EXPECT_TRUE(robot->errors.empty());
    // From about 9.5 % at 1 % a second the charge is near 70 %, so the action goes on although its
    // 4 s are long over.
    run(60'000);
    EXPECT_EQ(robot->actionRuns[0].status, "RUNNING");
    run(15'000);
    EXPECT_EQ(robot->actionRuns[0].status, "FINISHED");
    EXPECT_FALSE(robot->charging);
    EXPECT_GE(robot->charge, 80);
    // Charging ends at the first tick that reaches 80 %. A tick adds 0.1 %, so the charge can
    // exceed it only slightly.
    EXPECT_LT(robot->charge, 80.2);
}

TEST_F(Robot, HeadersCountPerTopicWithFaultsOnlyOnTheRobotsOwnMessages) {
    make();
    robot->clockSkew = true;
    robot->wrongSerialNumber = true;
    EXPECT_EQ(robot->header("state", now).headerId, 0);
    EXPECT_EQ(robot->skipHeaderIds(), 5);
    // The result is the sum still waiting, 5 + 5, not the size of this skip.
    EXPECT_EQ(robot->skipHeaderIds(), 10);
    // The last argument marks a message that is not the robot's own: right time, right serial
    // number, and its own counter at 0. It does not use up the waiting skip either.
    const VdaHeader order = robot->header("order", now, false);
    EXPECT_EQ(order.headerId, 0);
    EXPECT_EQ(order.timestamp, now);
    EXPECT_EQ(order.serialNumber, "R1");
    const VdaHeader state = robot->header("state", now);
    // The last state had id 0, so this one gets 0 + 1 + 10 = 11. The next is 12, as the skip is
    // spent.
    EXPECT_EQ(state.headerId, 11);
    EXPECT_EQ(state.timestamp, now.addMicroseconds(10'000'000));
    EXPECT_EQ(state.serialNumber, "R1-X");
    EXPECT_EQ(state.version, "3.0.0");
    EXPECT_EQ(robot->header("state", now).headerId, 12);
    EXPECT_EQ(robot->header("visualization", now).headerId, 0);
}

TEST_F(Robot, ZoneRequestBeforeTheReleaseZoneAndLeavingIt) {
    source.columns = 4;
    source.rows = 3;
    make(QStringLiteral("N3-0"));
    robot->receiveOrder(order({"N3-0", "N3-1", "N3-2"}), now);
    run(100);
    // The robot asks before it enters the zone and waits at the node, so a single tick yields one
    // request and no movement.
    ASSERT_EQ(robot->zoneRequests.size(), 1u);
    EXPECT_EQ(robot->zoneRequests[0], (VdaZoneRequest{"R1-r1", "ACCESS", "release-1", "sim-zones", "REQUESTED"}));
    EXPECT_EQ(robot->openRequests(), 1);
    EXPECT_FALSE(robot->driving);
    // Being queued is an answer but no permission, so the robot keeps standing.
    robot->answerRequest("R1-r1", "QUEUED");
    run(100);
    EXPECT_FALSE(robot->driving);
    robot->answerRequest("R1-r1", "GRANTED");
    // 5 s for the edge plus one tick to spare.
    run(5100);
    EXPECT_EQ(robot->lastNodeId, "N3-1");
    EXPECT_EQ(robot->zoneRequests.size(), 1u);  // still inside
    // The next edge runs into the slow lane and takes longer than 5 s. The request is removed only
    // when the robot has left the zone.
    run(10'000);  // out through the slow lane's edge
    EXPECT_EQ(robot->lastNodeId, "N3-2");
    EXPECT_TRUE(robot->zoneRequests.empty());
}

TEST_F(Robot, AnUpdateIsStitchedAtItsFirstNode) {
    source.version = VdaVersion::v2;
    make();
    VdaOrder first = order({"N0-0", "N1-0", "N2-0", "N3-0"});
    // The last node and the edge to it are announced but not released, so the robot may drive only
    // as far as N2-0.
    first.nodes[3].released = false;
    first.edges[2].released = false;
    first.nodes[3].actions = {VdaAction("a1", "pick", "HARD")};
    robot->receiveOrder(first, now);
    VdaOrder update = order({"N2-0", "N3-0", "N4-0"});
    update.orderUpdateId = 1;
    // Shifted by 4, the update has nodes 4, 6, 8 and edges 5, 7. Its first node is then the last
    // released one of the order, N2-0 at 4, where the two are joined.
    for (VdaNode& n : update.nodes) n.sequenceId += 4;
    for (VdaEdge& e : update.edges) e.sequenceId += 4;
    robot->receiveOrder(update, now);
    QStringList ids;
    for (const VdaNode& n : robot->orderNodes) ids << QStringLiteral("%1@%2").arg(n.nodeId).arg(n.sequenceId);
    // The unreleased N3-0 at 6 is replaced by the one from the update, and the shared N2-0 appears
    // once.
    EXPECT_EQ(ids, (QStringList{"N0-0@0", "N1-0@2", "N2-0@4", "N3-0@6", "N4-0@8"}));
    EXPECT_EQ(robot->orderEdges.size(), 4u);
    EXPECT_TRUE(robot->actionRuns.empty());  // the waiting pick above node 4 is dropped
    EXPECT_EQ(robot->orderUpdateId, 1);
    // Four edges of 5 s take 20 s, so 21 s bring the robot to the end of the joined route.
    run(21'000);
    EXPECT_EQ(robot->lastNodeId, "N4-0");
}

}  // namespace simulated_robot_test

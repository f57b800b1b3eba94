// Faults injected into one robot of a simulated fleet on fake time: what
// each offers when, and what goes out at once.

#include "app/simulator/vda5050/robot_fault.h"
#include "app/simulator/vda5050/simulated_fleet.h"

#include "fleet_fixture.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace robot_fault_test {

using fleet_fixture::FleetRun;
using fleet_fixture::Sent;

// With no idle time the robots get their next order without a pause, so short runs already contain
// driving and orders.
Vda5050Source busySource(VdaVersion version = VdaVersion::v3) {
    Vda5050Source s;
    s.version = version;
    s.minIdleSec = 0;
    s.maxIdleSec = 0;
    return s;
}

// The messages published since `from`.
std::vector<Sent> since(const FleetRun& run, std::size_t from) {
    // Returns copies, so the result stays valid while later injections append to run.sent. The
    // index must not exceed the number of messages, which holds when it was taken from
    // run.sent.size() earlier.
    return {run.sent.begin() + std::ptrdiff_t(from), run.sent.end()};
}

TEST(RobotFault, TheTableOfGroupsAndFlags) {
    int v3 = 0;
    int toggles = 0;
    std::map<RobotFaultGroup, int> groups;
    for (const RobotFault fault : RobotFaults::all) {
        v3 += RobotFaults::v3Only(fault) ? 1 : 0;
        toggles += RobotFaults::toggle(fault) ? 1 : 0;
        // The map's operator[] starts a missing group at 0, so no group has to be entered
        // beforehand.
        ++groups[RobotFaults::group(fault)];
        EXPECT_EQ(kRobotFaultNames.fromName(kRobotFaultNames.name(fault)), fault);
    }
    // The total equals the group counts below, 10 + 4 + 7 = 21. A new fault changes this number,
    // its group's count and perhaps one of the flag counts.
    EXPECT_EQ(std::size(RobotFaults::all), 21u);
    EXPECT_EQ(v3, 5);
    EXPECT_EQ(toggles, 5);
    EXPECT_EQ(groups[RobotFaultGroup::robot], 10);
    EXPECT_EQ(groups[RobotFaultGroup::connection], 4);
    EXPECT_EQ(groups[RobotFaultGroup::protocol], 7);
}

TEST(RobotFault, AvailabilityFollowsTheVersionAndTheRobot) {
    FleetRun v2(busySource(VdaVersion::v2), 1);
    v2.fleet.start();
    FleetRun v3(busySource(), 1);
    v3.fleet.start();
    // These are five faults, as many as the table test counts as version 3 only. Both fleets are
    // started and online, so the version alone makes the difference.
    for (const RobotFault fault : {RobotFault::urgent, RobotFault::critical, RobotFault::hibernate,
                                   RobotFault::responseWithoutRequest, RobotFault::unansweredRequest}) {
        EXPECT_FALSE(v2.fleet.isFaultAvailable(v2.robot(0), fault)) << kRobotFaultNames.name(fault).toStdString();
        EXPECT_TRUE(v3.fleet.isFaultAvailable(v3.robot(0), fault)) << kRobotFaultNames.name(fault).toStdString();
    }
    // Even in version 3 a robot that makes no requests cannot have one left unanswered.
    Vda5050Source noRequests = busySource();
    noRequests.requests = false;
    FleetRun quiet(noRequests, 1);
    EXPECT_FALSE(quiet.fleet.isFaultAvailable(quiet.robot(0), RobotFault::unansweredRequest));

    SimulatedRobot& robot = v3.robot(0);
    // Online: the connection can be lost, not regained.
    EXPECT_TRUE(v3.fleet.isFaultAvailable(robot, RobotFault::offline));
    EXPECT_FALSE(v3.fleet.isFaultAvailable(robot, RobotFault::reconnect));
    EXPECT_FALSE(v3.fleet.isFaultAvailable(robot, RobotFault::clearErrors));
    EXPECT_FALSE(v3.fleet.isFaultAvailable(robot, RobotFault::lowerOrderUpdate));
    // Going offline turns the offers round: reconnect appears, while the faults that need a live
    // connection disappear.
    v3.fleet.inject(robot, RobotFault::offline);
    EXPECT_FALSE(v3.fleet.isFaultAvailable(robot, RobotFault::connectionBroken));
    EXPECT_FALSE(v3.fleet.isFaultAvailable(robot, RobotFault::hibernate));
    EXPECT_TRUE(v3.fleet.isFaultAvailable(robot, RobotFault::reconnect));
    // The version rule comes first: a version 2 robot offline still has no hibernation.
    v2.fleet.inject(v2.robot(0), RobotFault::connectionBroken);
    EXPECT_FALSE(v2.fleet.isFaultAvailable(v2.robot(0), RobotFault::hibernate));
}

TEST(RobotFault, SwitchesTurnOnAndOffAndClearErrorsResetsSafety) {
    FleetRun run(busySource(), 1);
    run.fleet.start();
    SimulatedRobot& robot = run.robot(0);

    std::size_t before = run.sent.size();
    // Toggles use the same call for on and off: the first injection sets the emergency stop, the
    // second one further down releases it.
    run.fleet.inject(robot, RobotFault::emergencyStop);
    EXPECT_TRUE(run.fleet.isFaultActive(robot, RobotFault::emergencyStop));
    // The state goes out at once, without a tick.
    auto states = since(run, before);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front().kind(), "state");
    EXPECT_EQ(states.front().json["safetyState"]["activeEmergencyStop"], "MANUAL");
    run.fleet.inject(robot, RobotFault::emergencyStop);
    EXPECT_EQ(robot.emergencyStop, "NONE");
    EXPECT_FALSE(run.fleet.isFaultActive(robot, RobotFault::emergencyStop));

    // These three only set a switch on the robot. Their effect is looked for in the messages of
    // the tick that follows.
    for (const RobotFault fault : {RobotFault::fieldViolation, RobotFault::clockSkew, RobotFault::wrongSerialNumber}) {
        EXPECT_FALSE(run.fleet.isFaultActive(robot, fault));
        run.fleet.inject(robot, fault);
        EXPECT_TRUE(run.fleet.isFaultActive(robot, fault)) << kRobotFaultNames.name(fault).toStdString();
    }
    // Taken again after the switches are on, so messages sent by the injections themselves stay
    // out of the check.
    before = run.sent.size();
    run.advanceMs(100);
    // The robot's own messages carry the faults; the master control's do not.
    int own = 0;
    for (const Sent& s : since(run, before)) {
        // State and visualization are stamped by the robot, so they carry the -X serial number and
        // a time 10 s ahead. Orders and other messages of the master control keep SIM-1 and the
        // present time.
        const bool fromRobot = s.kind() == "state" || s.kind() == "visualization";
        own += fromRobot ? 1 : 0;
        EXPECT_EQ(s.json["serialNumber"], fromRobot ? "SIM-1-X" : "SIM-1") << s.kind().toStdString();
        EXPECT_EQ(DateTime::parse(QString::fromStdString(s.json["timestamp"].get<std::string>())).microsecondsSince(run.now()),
                  fromRobot ? 10'000'000 : 0);
    }
    // Without a message from the robot the loop would have checked only half of the rule.
    EXPECT_GT(own, 0);
    // Just 100 ms have passed, well inside the 2 s start-up of version 3, so the robot is still
    // held back.
    EXPECT_EQ(robot.blockedBy(), std::optional<QString>("startup"));

    // Together with the field violation from the loop above, three kinds of trouble are now
    // present: an error, an emergency stop and a violated field. One clearErrors has to remove
    // them all, after which it is no longer offered.
    run.fleet.inject(robot, RobotFault::fatal);
    run.fleet.inject(robot, RobotFault::emergencyStop);
    EXPECT_TRUE(run.fleet.isFaultAvailable(robot, RobotFault::clearErrors));
    run.fleet.inject(robot, RobotFault::clearErrors);
    EXPECT_TRUE(robot.errors.empty());
    EXPECT_EQ(robot.emergencyStop, "NONE");
    EXPECT_FALSE(robot.fieldViolation);
    EXPECT_FALSE(run.fleet.isFaultAvailable(robot, RobotFault::clearErrors));
    // The protocol switches are not errors: they stay on.
    EXPECT_TRUE(run.fleet.isFaultActive(robot, RobotFault::clockSkew));
}

TEST(RobotFault, ErrorsOfEveryLevelAndWhichOfThemStopTheRobot) {
    struct Case {
        RobotFault fault;
        const char* type;
        const char* level;
        bool stops;
    };
    const Case cases[] = {
        {RobotFault::warning, "simulatedWarning", "WARNING", false},
        {RobotFault::urgent, "simulatedUrgent", "URGENT", false},
        {RobotFault::critical, "simulatedCritical", "CRITICAL", true},
        {RobotFault::fatal, "simulatedFatal", "FATAL", true},
    };
    for (const Case& c : cases) {
        // A new fleet for each case keeps the errors array down to the one injected error.
        FleetRun run(busySource(), 1);
        run.fleet.start();
        run.advanceMs(2100);  // past the start-up window
        const std::size_t before = run.sent.size();
        run.fleet.inject(run.robot(0), c.fault);
        const auto out = since(run, before);
        ASSERT_FALSE(out.empty());
        const ordered_json& errors = out.front().json["errors"];
        ASSERT_EQ(errors.size(), 1u) << c.type;
        EXPECT_EQ(errors[0]["errorType"], c.type);
        EXPECT_EQ(errors[0]["errorLevel"], c.level);
        // The error points at the node the robot reached last, which tells the receiver where it
        // happened.
        EXPECT_EQ(errors[0]["errorReferences"][0]["referenceValue"], run.robot(0).lastNodeId.toStdString());
        // Compares both ways: CRITICAL and FATAL must block with the reason error, while WARNING
        // and URGENT may leave the robot free or held by something else, but not by the error.
        EXPECT_EQ(run.robot(0).blockedBy() == std::optional<QString>("error"), c.stops) << c.type;
        // Injected again it replaces itself.
        run.fleet.inject(run.robot(0), c.fault);
        // Still one entry, so repeated injections do not pile up errors of the same type.
        EXPECT_EQ(run.robot(0).errors.size(), 1u);
    }
}

TEST(RobotFault, PauseAndCancelGoOverTheBrokerAsInstantActions) {
    FleetRun run(busySource(), 2);
    run.fleet.start();
    run.advanceMs(3000);
    SimulatedRobot& robot = run.robot(0);
    // Pausing goes out as an instant action and comes back to the robot within the call; no time
    // passes before the flag is checked.
    run.fleet.inject(robot, RobotFault::pause);
    EXPECT_TRUE(robot.paused);
    EXPECT_TRUE(run.fleet.isFaultActive(robot, RobotFault::pause));
    // The second robot takes the action id between the two of the first. Ids are counted over the
    // fleet, so the three actions are ia1, ia2 and ia3, and the stopPause below must be ia3.
    run.fleet.inject(run.robot(1), RobotFault::pause);
    run.fleet.inject(robot, RobotFault::pause);
    EXPECT_FALSE(robot.paused);
    const auto actions = run.ofKind(QStringLiteral("instantActions"));
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].json["actions"][0]["actionType"], "startPause");
    EXPECT_EQ(actions[1].serial(), "SIM-2");
    EXPECT_EQ(actions[2].json["actions"][0]["actionType"], "stopPause");
    EXPECT_EQ(actions[2].json["actions"][0]["actionId"], "ia3");

    // A robot with an order can have it cancelled; the master control forgets it.
    ASSERT_FALSE(robot.isIdle());
    EXPECT_TRUE(run.fleet.isFaultAvailable(robot, RobotFault::cancelOrder));
    run.fleet.inject(robot, RobotFault::cancelOrder);
    // The plan is dropped during the injection itself, so the controller does not go on extending
    // an order the robot was told to give up.
    EXPECT_EQ(run.fleet.controller().planOf(robot), nullptr);
    EXPECT_EQ(run.ofKind(QStringLiteral("instantActions")).back().json["actions"][0]["actionType"], "cancelOrder");
    EXPECT_EQ(robot.instantActionStates.back().actionType, "cancelOrder");
}

TEST(RobotFault, ConnectionFaultsPublishRetainedAndReconnectRestartsAtOnce) {
    FleetRun run(busySource(), 1);
    run.fleet.start();
    run.advanceMs(3000);
    SimulatedRobot& robot = run.robot(0);
    std::size_t before = run.sent.size();
    // One connection message and no state with it: an offline robot cannot report, so the usual
    // state sent at once with a fault is held back.
    run.fleet.inject(robot, RobotFault::offline);
    auto out = since(run, before);
    ASSERT_EQ(out.size(), 1u);  // no state while offline
    EXPECT_EQ(out[0].kind(), "connection");
    EXPECT_EQ(out[0].json["connectionState"], "OFFLINE");
    EXPECT_TRUE(out[0].retain);
    EXPECT_EQ(out[0].qos, MqttQos::atLeastOnce);
    // Five seconds of ticks stay silent too, so states and visualizations are suppressed and not
    // just delayed for a moment.
    run.advanceMs(5000);
    EXPECT_EQ(run.sent.size(), before + 1);

    before = run.sent.size();
    run.fleet.inject(robot, RobotFault::reconnect);
    out = since(run, before);
    // ONLINE comes first and the state second. More may follow, so only the lower bound is fixed.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0].json["connectionState"], "ONLINE");
    EXPECT_TRUE(out[0].retain);
    EXPECT_EQ(out[1].kind(), "state");
    // The robot had finished its start-up before it went offline; reconnecting puts it through
    // start-up again.
    EXPECT_EQ(out[1].json["operatingMode"], "STARTUP");
    // Equal fake times show that the state did not wait for a tick.
    EXPECT_EQ(out[0].atMicros, out[1].atMicros);

    before = run.sent.size();
    run.fleet.inject(robot, RobotFault::hibernate);
    EXPECT_EQ(since(run, before).front().json["connectionState"], "HIBERNATING");
    // The robot goes back online in between, so the broken connection is announced by an online
    // robot and not by a hibernating one.
    run.fleet.inject(robot, RobotFault::reconnect);
    run.fleet.inject(robot, RobotFault::connectionBroken);
    // Being the last message, it also shows that no state followed it.
    EXPECT_EQ(run.sent.back().json["connectionState"], "CONNECTION_BROKEN");
}

TEST(RobotFault, ProtocolFaultsOnTheWire) {
    FleetRun run(busySource(), 2);
    run.fleet.start();
    SimulatedRobot& robot = run.robot(0);

    // Header ids: two skips before the next state add up to 10.
    const qint64 last = robot.lastStateHeaderId;
    run.fleet.inject(robot, RobotFault::skipHeaderIds);
    // A skip adds 5 to the counter and the state sent at once takes the next id: 5 + 1 = 6. The
    // second injection does the same again, giving 12.
    EXPECT_EQ(robot.lastStateHeaderId, last + 6);
    run.fleet.inject(robot, RobotFault::skipHeaderIds);
    EXPECT_EQ(robot.lastStateHeaderId, last + 12);
    // Called directly on the robot, the skips send nothing, so both wait for the next state.
    robot.skipHeaderIds();
    robot.skipHeaderIds();
    // Makes a state go out at the next tick instead of at the heartbeat.
    robot.stateDue = true;
    run.advanceMs(100);
    // 12 + 5 + 5 + 1 = 23, which also means that exactly one state went out in this tick.
    EXPECT_EQ(robot.lastStateHeaderId, last + 23);

    // Responses without a request count over the fleet.
    run.fleet.inject(robot, RobotFault::responseWithoutRequest);
    run.fleet.inject(run.robot(1), RobotFault::responseWithoutRequest);
    const auto responses = run.ofKind(QStringLiteral("responses"));
    ASSERT_GE(responses.size(), 2u);
    // Counted from the end, because ordinary answers to requests may already be in the list. The
    // number goes up over the fleet while the prefix names the robot, hence unknown1 and then
    // unknown2.
    EXPECT_EQ(responses[responses.size() - 2].json["responses"][0]["requestId"], "SIM-1-unknown1");
    EXPECT_EQ(responses.back().json["responses"][0]["requestId"], "SIM-2-unknown2");
    EXPECT_EQ(responses.back().json["responses"][0]["grantType"], "GRANTED");

    // A broken order: exactly the next order goes out with its edges
    // renumbered, the robot drives the order as built.
    run.advanceMs(2500);
    const std::size_t ordersBefore = run.ofKind(QStringLiteral("order")).size();
    run.fleet.inject(robot, RobotFault::brokenOrder);
    run.advanceMs(60'000);
    std::vector<Sent> orders;
    for (const Sent& s : run.ofKind(QStringLiteral("order")))
        if (s.serial() == "SIM-1") orders.push_back(s);
    // One broken order and at least one intact one are needed to tell that the fault hits a single
    // order.
    ASSERT_GE(orders.size(), 2u);
    // An edge lies between the nodes around it: its sequence id is one above
    // the node before it.
    std::size_t broken = 0;
    for (const Sent& order : orders) {
        const ordered_json& nodes = order.json["nodes"];
        const ordered_json& edges = order.json["edges"];
        bool wellFormed = true;
        // Nodes 0, 2, 4 go with edges 1, 3. Renumbered to 3, 5, the first edge already fails, as 3
        // is not 0 + 1. An update starting at node 4 is judged the same way, since only neighbours
        // are compared. An order without edges passes as well formed.
        for (std::size_t i = 0; i < edges.size() && i < nodes.size(); ++i)
            wellFormed = wellFormed && edges[i]["sequenceId"] == nodes[i]["sequenceId"].get<qint64>() + 1;
        broken += wellFormed ? 0 : 1;
    }
    for (const VdaEdge& edge : robot.orderEdges) EXPECT_EQ(edge.sequenceId % 2, 1);
    // Exactly one: the fault is used up by the order it changed.
    EXPECT_EQ(broken, 1u);
    EXPECT_GT(run.ofKind(QStringLiteral("order")).size(), ordersBefore);
}

TEST(RobotFault, ALowerOrderUpdateIsOfferedOnlyAfterAnUpdateAndNotApplied) {
    Vda5050Source s = busySource();
    // A larger grid gives longer routes, which leave more room for an order to be extended by an
    // update.
    s.columns = 8;
    s.rows = 6;
    FleetRun run(s, 1);
    run.fleet.start();
    SimulatedRobot& robot = run.robot(0);
    EXPECT_FALSE(run.fleet.isFaultAvailable(robot, RobotFault::lowerOrderUpdate));
    // Waits up to 1200 ticks, 120 s of fake time, and stops at the first tick at which the fault
    // is offered. The assertion after it catches the case where the time ran out.
    for (int i = 0; i < 1200 && !run.fleet.isFaultAvailable(robot, RobotFault::lowerOrderUpdate); ++i) run.advanceMs(100);
    ASSERT_TRUE(run.fleet.isFaultAvailable(robot, RobotFault::lowerOrderUpdate));
    // A copy and not a reference, so the comparison at the end would notice if the injection
    // replaced or changed the stored order.
    const VdaOrder last = run.fleet.lastOrders.at(&robot);
    const qint64 applied = robot.orderUpdateId;
    const std::size_t before = run.sent.size();
    run.fleet.inject(robot, RobotFault::lowerOrderUpdate);
    const auto out = since(run, before);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].kind(), "order");
    EXPECT_EQ(out[0].json["orderId"], last.orderId.toStdString());
    // Same order, update id one lower, all nodes kept: with a last update of 1 the message carries
    // 0.
    EXPECT_EQ(out[0].json["orderUpdateId"], last.orderUpdateId - 1);
    EXPECT_EQ(out[0].json["nodes"].size(), last.nodes.size());
    // The stale update changes neither the robot's update id nor the order remembered as last, so
    // the next real update continues from the right number.
    EXPECT_EQ(robot.orderUpdateId, applied);
    EXPECT_EQ(run.fleet.lastOrders.at(&robot).orderUpdateId, last.orderUpdateId);
}

TEST(RobotFault, ALowBatteryWarnsAtTheNextTickAndAnUnansweredRequestWaits) {
    FleetRun run(busySource(), 1);
    run.fleet.start();
    SimulatedRobot& robot = run.robot(0);
    // Charging takes the low battery warning away, so it is switched off to keep the outcome
    // independent of how the robot starts.
    robot.charging = false;
    run.fleet.inject(robot, RobotFault::lowBattery);
    EXPECT_EQ(robot.charge, 5);
    // The injection only sets the charge to 5; the warning comes from the check in the tick. It
    // works during start-up too, as only 100 ms have passed.
    run.advanceMs(100);
    EXPECT_TRUE(std::any_of(robot.errors.begin(), robot.errors.end(),
                            [](const VdaError& e) { return e.errorType == u"batteryLow"; }));
    run.fleet.inject(robot, RobotFault::unansweredRequest);
    // The robot is merely marked here, keyed by its address; nothing has been requested yet.
    EXPECT_TRUE(run.fleet.unanswered.contains(&robot));
}

}  // namespace robot_fault_test

/*
 * Runs whole simulated fleets on fake time and checks the messages they publish: their order,
 * topics, delivery settings, timing and content. A FleetRun collects the traffic in run.sent; the
 * tests start the fleet, let time pass with advanceMs, sometimes change a robot directly in
 * between, and stop it with or without an OFFLINE announcement. Since time and random draws are
 * controlled, exact counts and whole recordings can be compared. The last test writes the traffic
 * of both protocol versions to a directory next to the schemas and has an external Python process
 * validate it.
 */
#include "app/protocol/vda5050/vda5050_schemas.h"
#include "app/simulator/vda5050/simulated_fleet.h"

#include "fleet_fixture.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace simulated_fleet_test {

using fleet_fixture::FleetRun;
using fleet_fixture::Sent;

// Lists at most count messages. Callers that mean the whole recording pass a number well above its
// size, so that an extra message makes the comparison fail.
QStringList kindsAndSerials(const std::vector<Sent>& sent, std::size_t count) {
    QStringList out;
    for (std::size_t i = 0; i < std::min(count, sent.size()); ++i) out << sent[i].serial() + u' ' + sent[i].kind();
    return out;
}

TEST(SimulatedFleet, StartAnnouncesEveryRobotThenPublishesItsFirstStateAndVisualization) {
    FleetRun run(Vda5050Source{}, 2);
    run.fleet.start();
    // Start works in two rounds over the robots: first the announcements of them all, then state
    // and visualization for one robot after the other.
    EXPECT_EQ(kindsAndSerials(run.sent, 100),
              (QStringList{"SIM-1 connection", "SIM-1 factsheet", "SIM-1 zoneSet", "SIM-2 connection", "SIM-2 factsheet",
                           "SIM-2 zoneSet", "SIM-1 state", "SIM-1 visualization", "SIM-2 state",
                           "SIM-2 visualization"}));
    const Sent& connection = run.sent[0];
    EXPECT_EQ(connection.topic, "vda5050/v3/Ombrix/SIM-1/connection");
    EXPECT_EQ(connection.json["connectionState"], "ONLINE");
    EXPECT_EQ(connection.qos, MqttQos::atLeastOnce);
    EXPECT_TRUE(connection.retain);
    for (std::size_t i = 1; i < run.sent.size(); ++i) {
        // Index 3 is the connection message of SIM-2, the only one after the first that is
        // retained and sent at least once.
        if (i == 3) continue;
        EXPECT_EQ(run.sent[i].qos, MqttQos::atMostOnce);
        EXPECT_FALSE(run.sent[i].retain);
    }
    const ordered_json& state = run.sent[6].json;
    EXPECT_EQ(state["operatingMode"], "STARTUP");
    EXPECT_EQ(state["zoneSets"][0]["zoneSetId"], "sim-zones");
    // The visualization names the state sent just before it, so the state has to take its header
    // id first.
    EXPECT_EQ(run.sent[7].json["referenceStateHeaderId"], state["headerId"]);
    // Five messages for each of two robots, with one statistics call per message.
    EXPECT_EQ(run.fleet.sent(), 10);
    EXPECT_EQ(run.statsCalls, 10);
    EXPECT_TRUE(run.fleet.isRunning());
    // Charges 60 … 100 in whole percent.
    for (const auto& robot : run.fleet.robots()) {
        EXPECT_GE(robot->charge, 60);
        EXPECT_LE(robot->charge, 100);
        EXPECT_EQ(robot->charge, std::round(robot->charge));
    }
}

TEST(SimulatedFleet, VersionTwoSendsNoZoneSetAndNoReferenceStateHeaderId) {
    Vda5050Source s;
    s.version = VdaVersion::v2;
    // The interface name becomes the first part of the topic.
    s.interfaceName = QStringLiteral("uagv");
    s.factsheet = false;
    FleetRun run(s, 1);
    run.fleet.start();
    EXPECT_EQ(kindsAndSerials(run.sent, 100), (QStringList{"SIM-1 connection", "SIM-1 state", "SIM-1 visualization"}));
    EXPECT_EQ(run.sent[0].topic, "uagv/v2/Ombrix/SIM-1/connection");
    EXPECT_FALSE(run.sent[2].json.contains("referenceStateHeaderId"));
    // Version 2 has no start-up phase, so the very first state is already AUTOMATIC.
    EXPECT_EQ(run.sent[1].json["operatingMode"], "AUTOMATIC");
}

TEST(SimulatedFleet, StatesWhenDueOrAtTheHeartbeatAndVisualizationsOnTheirInterval) {
    Vda5050Source s;
    s.version = VdaVersion::v2;
    // An idle time far beyond the 20 s run keeps orders away. What remains are the states at the
    // heartbeat, which makes their number exact.
    s.minIdleSec = 100'000;
    s.maxIdleSec = 100'000;
    s.stateHeartbeatSec = 5;
    s.visualizationMs = 250;
    FleetRun run(s, 1);
    run.fleet.start();
    run.advanceMs(20'000);
    const auto states = run.ofKind(QStringLiteral("state"));
    ASSERT_EQ(states.size(), 5u);  // at 0, 5, 10, 15 and 20 s
    for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i].json["headerId"], qint64(i));
    // Every 250 ms, rounded up to the next tick: every 300 ms.
    EXPECT_EQ(run.ofKind(QStringLiteral("visualization")).size(), 67u);
    EXPECT_EQ(SimulatedFleet::rateOf(fleet_fixture::deviceOf(s, 10)), 60);
}

TEST(SimulatedFleet, StopAnnouncesOnlineAndHibernatingRobotsOfflineWhenAsked) {
    FleetRun run(Vda5050Source{}, 3);
    run.fleet.start();
    run.advanceMs(1000);
    // Writing the field publishes nothing, so the count taken below is not disturbed.
    run.robot(1).connectionState = QStringLiteral("CONNECTION_BROKEN");
    run.robot(2).connectionState = QStringLiteral("HIBERNATING");
    const std::size_t before = run.sent.size();
    run.fleet.stop(true);
    EXPECT_FALSE(run.fleet.isRunning());
    // SIM-1 is online and SIM-3 hibernates, so both say goodbye. SIM-2 was already announced as
    // broken off in this scenario and is passed over.
    ASSERT_EQ(run.sent.size(), before + 2);
    EXPECT_EQ(run.sent[before].topic, "vda5050/v3/Ombrix/SIM-1/connection");
    EXPECT_EQ(run.sent[before + 1].topic, "vda5050/v3/Ombrix/SIM-3/connection");
    EXPECT_EQ(run.sent[before + 1].json["connectionState"], "OFFLINE");
    EXPECT_TRUE(run.sent[before + 1].retain);
    run.advanceMs(1000);
    EXPECT_EQ(run.sent.size(), before + 2);

    FleetRun quiet(Vda5050Source{}, 3);
    quiet.fleet.start();
    const std::size_t started = quiet.sent.size();
    // Stopping without the announcement leaves the recording as it was, and later time adds
    // nothing either.
    quiet.fleet.stop(false);
    quiet.advanceMs(1000);
    EXPECT_EQ(quiet.sent.size(), started);
}

TEST(SimulatedFleet, ABrokenOrderChangesOnlyWhatGoesOnTheWire) {
    Vda5050Source s;
    s.version = VdaVersion::v2;
    s.minIdleSec = 0;
    s.maxIdleSec = 0;
    FleetRun run(s, 1);
    // Armed before the start so that the very first order is hit. Version 2 without idle time
    // sends it at the first tick.
    run.fleet.brokenOrder.insert(&run.robot(0));
    run.fleet.start();
    run.advanceMs(100);
    const auto orders = run.ofKind(QStringLiteral("order"));
    ASSERT_EQ(orders.size(), 1u);
    // The order kept by the fleet is the one as built; only the copy for the wire is renumbered.
    const VdaOrder& kept = run.fleet.lastOrders.at(&run.robot(0));
    ASSERT_EQ(orders[0].json["edges"].size(), kept.edges.size());
    for (std::size_t i = 0; i < kept.edges.size(); ++i) {
        // Edges 1, 3, 5 go out as 3, 5, 7, while the robot drives with 1, 3, 5. If the change
        // reached the robot, its order would no longer fit together.
        EXPECT_EQ(orders[0].json["edges"][i]["sequenceId"], kept.edges[i].sequenceId + 2);
        EXPECT_EQ(run.robot(0).orderEdges[i].sequenceId, 2 * qint64(i) + 1);
    }
    // The mark is removed once an order has used it, so the next one goes out intact.
    EXPECT_TRUE(run.fleet.brokenOrder.isEmpty());
    run.fleet._sendInstantAction(run.robot(0), QStringLiteral("startPause"), run.now());
    run.fleet._sendInstantAction(run.robot(0), QStringLiteral("stopPause"), run.now());
    const auto actions = run.ofKind(QStringLiteral("instantActions"));
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].json["actions"][0]["actionId"], "ia2");
    EXPECT_EQ(actions[1].json["actions"][0]["blockingType"], "NONE");
    // The robot obeyed both actions in turn, pause and then resume, so it ends up unpaused.
    EXPECT_FALSE(run.robot(0).paused);
}

// Plays one complete run and returns it as text. It stops with the announcement, so the OFFLINE
// messages are part of the comparison as well.
std::vector<std::string> runOf(const Vda5050Source& source, std::uint64_t seed, qint64 robots, qint64 ms) {
    FleetRun run(source, robots, seed);
    run.fleet.start();
    run.advanceMs(ms);
    run.fleet.stop(true);
    std::vector<std::string> out;
    for (const Sent& s : run.sent) out.push_back(s.topic.toStdString() + ' ' + s.json.dump());
    return out;
}

TEST(SimulatedFleet, TwoSeededRunsOnFakeTimeRepeatMessageForMessage) {
    Vda5050Source s;
    // Random faults are switched on so that their draws have to come from the seed too, not just
    // those for orders and charges.
    s.randomFaultsPerHour = 600;
    const auto first = runOf(s, 7, 5, 120'000);
    const auto second = runOf(s, 7, 5, 120'000);
    EXPECT_GT(first.size(), 1400u);
    EXPECT_EQ(first, second);
    // Another seed must give another recording; otherwise the equality above would hold even if
    // the seed were ignored.
    EXPECT_NE(first, runOf(s, 8, 5, 120'000));
}

// ---- every message kind against the bundled schemas (python3-jsonschema) ----

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

TEST(SimulatedFleet, EveryMessageOfBothVersionsValidatesAgainstTheBundledSchemas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qint64 written = 0;
    for (const VdaVersion version : {VdaVersion(VdaVersion::v2), VdaVersion(VdaVersion::v3)}) {
        // The schemas are put on disk because the checker is a separate process and is given
        // nothing but this directory.
        for (const QString& topic : Vda5050Schemas::topicsOf(version)) {
            QFile resource(Vda5050Schemas::pathOf(version, topic));
            ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << topic.toStdString();
            writeFile(QStringLiteral("%1/%2/%3.schema").arg(dir.path(), version.versionString(), topic), resource.readAll());
        }
        Vda5050Source s;
        s.version = version;
        s.columns = 5;
        s.rows = 4;
        s.actionProbability = 0.6;
        s.minActionSec = 0;
        s.maxActionSec = 2;
        s.minIdleSec = 0;
        s.maxIdleSec = 1;
        s.randomFaultsPerHour = 1200;
        s.batteryPerHour = 3000;  // low batteries, charging orders and warnings within the run
        FleetRun run(s, 4);
        run.fleet.unanswered.insert(&run.robot(0));
        run.fleet.start();
        run.advanceMs(30'000);
        // Three robots get three outcomes: a pause, a cancelled order and an action the simulation
        // does not support. Their states then carry different action results for the schemas to
        // judge.
        run.fleet._sendInstantAction(run.robot(1), QStringLiteral("startPause"), run.now());
        run.fleet._sendInstantAction(run.robot(2), QStringLiteral("cancelOrder"), run.now());
        run.fleet._sendInstantAction(run.robot(3), QStringLiteral("lift"), run.now());
        run.robot(0).emergencyStop = QStringLiteral("MANUAL");
        // CRITICAL is a version 3 level, so version 2 gets FATAL, the level it knows that also
        // stops the robot.
        run.robot(0).addError("simulatedCritical", version == VdaVersion::v3 ? "CRITICAL" : "FATAL", "Simulated");
        run.robot(3).connectionState = QStringLiteral("HIBERNATING");
        run.advanceMs(60'000);
        run.robot(3).connectionState = QStringLiteral("CONNECTION_BROKEN");
        // Setting the field alone sends nothing, so the message is published by hand. The stop
        // after it announces only online and hibernating robots and skips this one.
        run.fleet._sendConnection(run.robot(3), QStringLiteral("CONNECTION_BROKEN"), run.now());
        run.fleet.stop(true);
        std::map<QString, int> counts;
        for (const Sent& m : run.sent) {
            // Counts from 0 per kind, before the increment. The number makes file names unique and
            // limits visualizations: 0 to 50 are written, 51 files per version.
            const int n = counts[m.kind()]++;
            // Every message but visualizations (which repeat one shape).
            if (m.kind() == u"visualization" && n > 50) continue;
            writeFile(QStringLiteral("%1/%2/%3.%4-%5.json").arg(dir.path(), version.versionString(), m.kind(), m.serial()).arg(n),
                      QByteArray::fromStdString(m.json.dump()));
            ++written;
        }
        // A kind that did not occur would pass validation unnoticed, so every topic with a schema
        // must have at least one message.
        for (const QString& topic : Vda5050Schemas::topicsOf(version)) {
            EXPECT_GT(counts[topic], 0) << version.versionString().toStdString() << " " << topic.toStdString();
        }
    }
    QProcess checker;
    // Error output joins the normal output, so a Python traceback shows up in the failure text.
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start(QStringLiteral("python3"), {QStringLiteral(VDA5050_SCHEMA_CHECKER), dir.path()});
    // Waits up to 120 s of real time. It also fails if python3 could not be started.
    ASSERT_TRUE(checker.waitForFinished(120000));
    const QString output = QString::fromUtf8(checker.readAll());
    EXPECT_EQ(checker.exitCode(), 0) << output.left(6000).toStdString();
    // The checker must report as many messages as were written. Comparing the number catches files
    // it overlooked, which exit code 0 alone would not.
    EXPECT_TRUE(output.contains(QStringLiteral("14 schemas, %1 messages, 0 problems").arg(written))) << output.right(500).toStdString();
}

}  // namespace simulated_fleet_test

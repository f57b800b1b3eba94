// Fleets and Sparkplug B devices started by the runner, and the clearing of
// the retained messages a simulation leaves on the broker.

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/recorder/storage/file_not_found_error.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "mosquitto_broker.h"
#include "playback_fixtures.h"
#include "qt_print.h"
#include "run_task.h"
#include "shared_broker.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace simulator_runner_devices_test {

using playback_test::PublisherDouble;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// Checks how the runner starts, restarts and stops fleets and Sparkplug B devices, and how it
// clears retained messages afterwards. The first tests publish into a double, mostly on a fake
// clock, so order and counts can be compared exactly; the later ones use a shared broker and ask
// it what it still retains. Small builder functions make the devices, and the same device values
// are passed to the start, stop, lookup and clear calls, because the runner is asked about a
// device by its id.
SimulatorRunner::RecordingOpener noRecordings() {
    return [](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
        throw FileNotFoundError(QStringLiteral("none"));
        // Never reached, but a co_return is what makes this lambda a coroutine; without it the
        // throw would leave the call itself instead of the task.
        co_return std::unique_ptr<RecordingFile>();
    };
}

SimulatedDevice fleetDevice(qint64 robots) {
    SimulatedDevice d;
    d.name = QStringLiteral("Fleet");
    d.kind = DeviceKind::vda5050;
    // For a fleet the instance count is the number of robots: 3 gives SIM-1 to SIM-3.
    d.instanceCount = robots;
    d.vda5050 = Vda5050Source{};
    return d;
}

// The host has three forms that matter here: absent, present but empty, and named. The flag says
// whether the simulation plays that host itself.
SimulatedDevice sparkplugDevice(std::optional<QString> host, bool simulated = true) {
    SimulatedDevice d;
    d.name = QStringLiteral("Edge");
    d.kind = DeviceKind::sparkplug;
    d.instanceCount = 2;
    d.sparkplug = SparkplugSource::example();
    d.sparkplug->primaryHostId = std::move(host);
    d.sparkplug->simulateHost = simulated;
    return d;
}

// Each instance has one topic, so retainingDevice(5, true) leaves clear/Line/1 to clear/Line/5 on
// the broker.
SimulatedDevice retainingDevice(qint64 instances, bool retain) {
    SimulatedDevice d;
    d.name = QStringLiteral("Line");
    d.instanceCount = instances;
    SimulatedTopic t;
    t.topic = QStringLiteral("clear/{device}/{n}");
    t.retain = retain;
    t.qos = MqttQos::atLeastOnce;
    t.generator = std::make_shared<CounterGenerator>();
    t.interval = {100, 100};
    d.topics = {t};
    return d;
}

// The pairs point into the vector passed in, so it must outlive the result and must not be resized
// while the pairs are in use.
std::vector<std::pair<const SimulatedDevice*, const SimulatedTopic*>> pairsOf(const std::vector<SimulatedDevice>& devices) {
    std::vector<std::pair<const SimulatedDevice*, const SimulatedTopic*>> out;
    for (const SimulatedDevice& d : devices)
        for (const SimulatedTopic& t : d.topics) out.emplace_back(&d, &t);
    return out;
}

// Members are built in declaration order: the clock first, then the publisher and the runner that
// both take its address. Moving the runner up would hand it a publisher not yet constructed.
struct Rig {
    explicit Rig(std::optional<SimulatorConnections> connections = std::nullopt)
        : runner(publisher, noRecordings(), SimulatorRunner::Options{5, std::move(connections), &clock}) {}
    TestClock clock;
    PublisherDouble publisher{&clock};
    SimulatorRunner runner;
};

TEST(SimulatorRunnerDevices, ClearingSendsEmptyRetainedMessagesOnlyWhereTheSimulationRetains) {
    Rig rig;
    const std::vector<SimulatedDevice> devices{retainingDevice(5, true), retainingDevice(3, false), fleetDevice(3),
                                               sparkplugDevice(QStringLiteral("H1")), sparkplugDevice(QStringLiteral("H2"), false),
                                               sparkplugDevice(QString()), sparkplugDevice(std::nullopt)};
    // Only the first device counts here: the second does not retain, and the fleet and Sparkplug
    // devices have no entries in topics, so pairsOf yields nothing for them.
    EXPECT_EQ(rig.runner.clearRetained(pairsOf(devices)), 5);
    // Three robot connection topics plus the state topic of H1 make 4. H2 is not simulated, and an
    // empty or absent host id names no state topic to clear.
    EXPECT_EQ(rig.runner.clearRetainedConnections(devices), 4);
    QStringList topics;
    for (const auto& p : rig.publisher.sent) {
        topics << p.topic;
        EXPECT_TRUE(p.payload.isEmpty());
        EXPECT_TRUE(p.retain);
        EXPECT_EQ(p.qos, MqttQos::atLeastOnce);
        EXPECT_FALSE(p.properties);
    }
    // The order is part of the check: the host state comes before the robots, although the fleet
    // stands earlier in the device list.
    EXPECT_EQ(topics, (QStringList{"clear/Line/1", "clear/Line/2", "clear/Line/3", "clear/Line/4", "clear/Line/5",
                                   "spBv1.0/STATE/H1", "vda5050/v3/Ombrix/SIM-1/connection",
                                   "vda5050/v3/Ombrix/SIM-2/connection", "vda5050/v3/Ombrix/SIM-3/connection"}));

    // While disconnected nothing is counted as cleared, so the returned numbers can be read as
    // messages really handed over.
    rig.publisher.connected = false;
    EXPECT_EQ(rig.runner.clearRetained(pairsOf(devices)), 0);
    EXPECT_EQ(rig.runner.clearRetainedConnections(devices), 0);
}

TEST(SimulatorRunnerDevices, ASparkplugDeviceWithoutConnectionsIsRefused) {
    // Built without connections, which a Sparkplug device needs, so the start below has to be
    // refused.
    Rig rig;
    const SimulatedDevice device = sparkplugDevice(std::nullopt);
    std::vector<TopicErrorEventArgs> errors;
    QObject::connect(&rig.runner, &SimulatorRunner::topicErrorEvent, &rig.runner,
                     [&](const TopicErrorEventArgs& e) { errors.push_back(e); });
    rig.runner.startDevice(device);
    EXPECT_FALSE(rig.runner.isDeviceRunning(device.id));
    EXPECT_EQ(rig.runner.deviceStatsOf(device.id).issueKind, SimulationIssueKind::sparkplugNoConnections);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].device, "Edge");
    // An empty topic marks an error that concerns the device as a whole.
    EXPECT_EQ(errors[0].topic, "");
    EXPECT_EQ(rig.runner.sparkplugOf(device.id), nullptr);
}

TEST(SimulatorRunnerDevices, AFleetRestartedWhileConnectedAnnouncesTheOldRobotsOfflineAndCountsAnew) {
    Rig rig;
    const SimulatedDevice device = fleetDevice(2);
    rig.runner.startDevice(device);
    rig.clock.advance(3'000'000);
    SimulatedFleet* old = rig.runner.fleetOf(device.id);
    ASSERT_NE(old, nullptr);
    ASSERT_GT(old->sent(), 4);
    // Index of the first message sent by the restart; the checks below read the publisher's list
    // from here.
    const std::size_t before = rig.publisher.sent.size();
    rig.runner.startDevice(device);
    SimulatedFleet* fresh = rig.runner.fleetOf(device.id);
    ASSERT_NE(fresh, old);
    ASSERT_GE(rig.publisher.sent.size(), before + 4);
    // The old robots' two OFFLINE messages must come before the first ONLINE of the new ones. Both
    // fleets use the same topics, so the reverse order would end with live robots shown as
    // offline.
    for (std::size_t i = before; i < before + 2; ++i) {
        EXPECT_TRUE(rig.publisher.sent[i].topic.endsWith(u"/connection"));
        EXPECT_EQ(ordered_json::parse(rig.publisher.sent[i].payload.toStdString())["connectionState"], "OFFLINE");
    }
    EXPECT_EQ(ordered_json::parse(rig.publisher.sent[before + 2].payload.toStdString())["connectionState"], "ONLINE");
    // The new fleet counts only its own start.
    EXPECT_EQ(fresh->sent(), qint64(rig.publisher.sent.size() - before - 2));
    EXPECT_EQ(rig.runner.deviceStatsOf(device.id).sent, fresh->sent());
    EXPECT_EQ(rig.runner.totalSent(), fresh->sent());
}

TEST(SimulatorRunnerDevices, ASparkplugDeviceStoppedWhileItsHostConnectsRecordsNoLaterError) {
    // Uses port 1, where the connection attempt is expected to fail, as the second half of the
    // test relies on.
    MqttSettings closed(MosquittoBroker::host(), QStringLiteral("closed"), 1);
    SimulatorConnections connections{[closed] { return closed; }, [] { return std::make_unique<MqttAdapter>(); }};
    TestClock clock;
    PublisherDouble publisher{&clock};
    // No test clock is passed, since the connection attempt runs in real time on the event loop.
    SimulatorRunner runner(publisher, noRecordings(), SimulatorRunner::Options{std::nullopt, connections, nullptr});
    int errors = 0;
    QObject::connect(&runner, &SimulatorRunner::topicErrorEvent, &runner, [&] { ++errors; });
    const SimulatedDevice device = sparkplugDevice(QStringLiteral("H1"));
    runner.startDevice(device);
    // The device counts as running while its host is still connecting, and its rate is already
    // included.
    EXPECT_TRUE(runner.isDeviceRunning(device.id));
    EXPECT_EQ(runner.runningRate(), SimulatedSparkplugDevice::rateOf(device));
    runner.stopDevice(device);
    // A stopped device can still be looked up, which lets the wait below follow its shutdown.
    ASSERT_NE(runner.sparkplugOf(device.id), nullptr);
    ASSERT_TRUE(waitUntil([&] { return runner.sparkplugOf(device.id)->host() == nullptr || !runner.sparkplugOf(device.id)->running(); }));
    QCoreApplication::processEvents();
    // The condition is never true, so this is a fixed pause of 500 ms in which a late connection
    // failure could still be reported.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(runner.deviceStatsOf(device.id).error);

    // Left running, the same failure is the device's error.
    runner.startDevice(device);
    ASSERT_TRUE(waitUntil([&] { return !runner.isDeviceRunning(device.id); }));
    EXPECT_EQ(runner.deviceStatsOf(device.id).issueKind, SimulationIssueKind::sparkplugHostFailed);
    EXPECT_EQ(errors, 1);
}

class SimulatorRunnerDevicesBroker : public test_support::SharedBroker<SimulatorRunnerDevicesBroker> {
protected:
    MqttSettings settings(const QString& clientId, MqttProtocolVersion version = MqttProtocolVersion::v5) const {
        MqttSettings s(MosquittoBroker::host(), clientId, _broker->tcpPort());
        s.protocolVersion = version;
        return s;
    }
    // Asks the broker for its stored messages on all ordinary topics. The list covers the whole
    // broker, so anything another test left retained there would show up as well.
    QStringList retainedTopics() const {
        std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-t", "#", "--retained-only", "-W", "2", "-F", "%t"}));
        waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(sub->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(SimulatorRunnerDevicesBroker, EverythingASimulationRetainedIsClearedAfterItsRun) {
    MqttAdapter adapter;
    runTask(adapter.connect(settings("clear-main")));
    MqttAdapterPublisher publisher(adapter);
    const MqttSettings side = settings("clear-side");
    // Further connections get settings with their own client id, because an MQTT broker drops the
    // older connection when a second one uses the same id.
    SimulatorConnections connections{[side] { return side; }, [] { return std::make_unique<MqttAdapter>(); }};
    SimulatorRunner runner(publisher, noRecordings(), SimulatorRunner::Options{3, connections, nullptr});
    Simulation simulation;
    simulation.devices = {retainingDevice(5, true), fleetDevice(3), sparkplugDevice(QStringLiteral("H1"))};
    runner.startAll(simulation);
    const SimulatedDevice& edge = simulation.devices[2];
    // The Sparkplug device has to connect first, so its count is the one waited for; the pause
    // after it gives the other devices time to publish.
    ASSERT_TRUE(waitUntil([&] { return runner.deviceStatsOf(edge.id).sent >= 4; }, 15000));
    waitUntil([] { return false; }, 600);
    runner.stopAll();
    waitUntil([] { return false; }, 800);
    const QStringList before = retainedTopics();
    // Five line topics, three robot connections and one host state. Sparkplug birth and data
    // messages must not be among them.
    EXPECT_EQ(before.size(), 9) << before.join(u' ').toStdString();

    const int sent = runner.clearRetained(pairsOf(simulation.devices)) + runner.clearRetainedConnections(simulation.devices);
    EXPECT_EQ(sent, 9);
    waitUntil([] { return false; }, 300);
    // An empty retained message makes the broker drop the one stored for that topic, so nothing
    // may be left, not even the clearing messages.
    EXPECT_EQ(retainedTopics(), QStringList());
}

TEST_F(SimulatorRunnerDevicesBroker, FleetMessagesCarryTheJsonContentTypeOnlyOnMqtt5) {
    for (const MqttProtocolVersion version : {MqttProtocolVersion::v5, MqttProtocolVersion::v311}) {
        const bool v5 = version == MqttProtocolVersion::v5;
        const QString id = v5 ? "fleet-ct5" : "fleet-ct3";
        std::unique_ptr<QProcess> sub(_broker->startClient(
            "mosquitto_sub", {"-i", id, "-V", "mqttv5", "-t", "vda5050/v3/Ombrix/SIM-1/state", "-F", "%t %C %F", "-C", "1", "-W", "10"}));
        ASSERT_TRUE(_broker->waitForSubacks(id));
        MqttAdapter adapter;
        runTask(adapter.connect(settings(id + "-pub", version)));
        MqttAdapterPublisher publisher(adapter);
        SimulatorRunner runner(publisher, noRecordings());
        runner.startDevice(fleetDevice(1));
        ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 15000));
        runner.dispose();
        EXPECT_EQ(QString::fromUtf8(sub->readAllStandardOutput()).simplified(),
                  v5 ? "vda5050/v3/Ombrix/SIM-1/state application/json 1" : "vda5050/v3/Ombrix/SIM-1/state");
    }
}

}  // namespace simulator_runner_devices_test

// The simulator service over an open project: editing, names, the shared
// rate limit, recordings of recorded devices, links to the viewer's
// subscriptions, and against mosquitto a lost broker and retained clearing.

#include "app/message_viewer/message_viewer.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/simulator/engine/simulator.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "mosquitto_broker.h"
#include "playback_fixtures.h"
#include "qt_print.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>

namespace simulator_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// A folder store whose listings can be held back, so that lookups finish in
// an order the test chooses.
class SlowStore final : public RecordingStore {
public:
    // Takes the folder by value and hands it on, so the inner store alone decides where files
    // live. Only the listing is ever slowed; every other call goes straight through.
    explicit SlowStore(QString folder) : _inner(std::move(folder)) {}
    // Waits in milliseconds, one for each call of names(), used up from the front. An empty queue
    // means no wait, so {300} delays just the next listing and leaves later ones immediate.
    std::deque<int> delaysMs;

    std::optional<QString> location() const override { return _inner.location(); }
    QCoro::Task<QStringList> names() override {
        const int delay = delaysMs.empty() ? 0 : delaysMs.front();
        // The entry is taken before the coroutine can suspend. A second listing that starts while
        // the first still waits therefore sees the queue already shortened and does not wait for
        // the same delay.
        if (!delaysMs.empty()) delaysMs.pop_front();
        if (delay > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delay);
            // Suspends this listing without blocking the thread, so the event loop can run other
            // tasks meanwhile. The timer lives in the coroutine frame and so survives until the
            // wait is over.
            co_await timer;
        }
        co_return co_await _inner.names();
    }
    QCoro::Task<bool> exists(QString name) override { return _inner.exists(std::move(name)); }
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override { return _inner.create(std::move(name)); }
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override { return _inner.open(std::move(name)); }
    QCoro::Task<std::unique_ptr<RecordingFile>> openForReading(QString name) override {
        return _inner.openForReading(std::move(name));
    }
    QCoro::Task<> deleteFile(QString name) override { return _inner.deleteFile(std::move(name)); }
    QCoro::Task<std::optional<DateTime>> modified(QString name) override { return _inner.modified(std::move(name)); }

private:
    FolderRecordingStore _inner;
};

// The interval is what the rate sums below rest on: {100, 100} gives 10 messages a second per
// instance, {2000, 2000} gives 0.5. Each topic gets a counter generator of its own, so no two
// share one.
SimulatedTopic topicOf(const QString& text, qint64 minMs, qint64 maxMs, MqttQos qos = MqttQos::atMostOnce) {
    SimulatedTopic t;
    t.topic = text;
    t.interval = {minMs, maxMs};
    t.qos = qos;
    t.generator = std::make_shared<CounterGenerator>();
    return t;
}

// Leaves the kind at its default, which is the generated kind. The device's rate is its instances
// times the sum of its topics' rates, so 99 instances of one 100 ms topic make 990 a second.
SimulatedDevice generated(const QString& name, qint64 instances, std::vector<SimulatedTopic> topics = {}) {
    SimulatedDevice d;
    d.name = name;
    d.instanceCount = instances;
    d.topics = std::move(topics);
    return d;
}

// One complete application around a simulator: store, library, adapter, project and viewer, with
// counters on the two events. Without broker settings the adapter is never connected, which is
// enough for names, links and limits. The simulator and its callbacks point into this object, so
// it must stay where it was built.
struct World {
    explicit World(std::optional<MqttSettings> broker = std::nullopt) {
        auto store = std::make_unique<SlowStore>(dir.path());
        // The pointer is taken before ownership moves on. The library keeps the store alive, so it
        // is good for as long as the library is.
        slow = store.get();
        library = std::make_unique<RecordingLibrary>(std::move(store));
        viewer = std::make_unique<MessageViewer>(adapter, projects);
        simulator = std::make_unique<Simulator>(adapter, projects, library.get(),
                                                [this](const TopicSubscription& s) { viewer->addTopicSubscription(s); });
        QObject::connect(simulator.get(), &Simulator::changedEvent, [this] { ++changed; });
        QObject::connect(simulator.get(), &Simulator::stoppedByDisconnectEvent, [this] { ++stoppedByDisconnect; });
        auto project = std::make_shared<Project>(broker.value_or(MqttSettings()), QStringLiteral("Sim"));
        Simulation empty;
        // The project holds its simulation as JSON. Giving it an empty one before opening means
        // the tests begin with a simulation that has no devices.
        project->simulation = empty.toJson();
        EXPECT_TRUE(runTask(projects.openProject(project)));
        // Connects only after the project is open and the event handlers are in place, so both
        // counters see whatever happens from here on.
        if (broker) runTask(adapter.connect(*broker));
    }
    // The simulator has to go before the connection does: destroyed first, it can neither publish
    // any more nor take the disconnect for a lost broker. The remaining members then go in reverse
    // order of declaration.
    ~World() {
        simulator.reset();
        runTask(adapter.disconnect());
    }
    // Names in the simulation's own order, so comparing the list also checks where a new or copied
    // device was inserted.
    QStringList names() const {
        QStringList out;
        for (const SimulatedDevice& d : simulator->devices()) out << d.name;
        return out;
    }

    // Declared first and so destroyed last: the sandbox and the temporary folder outlast all
    // members that may still use settings or files.
    test_support::SettingsSandbox sandbox;
    QTemporaryDir dir;
    // Not owned. It lets a test set delays on the store after the library has taken it over.
    SlowStore* slow = nullptr;
    std::unique_ptr<RecordingLibrary> library;
    MqttAdapter adapter;
    ProjectManager projects;
    std::unique_ptr<MessageViewer> viewer;
    std::unique_ptr<Simulator> simulator;
    int changed = 0;
    int stoppedByDisconnect = 0;
};

class SimulatorBroker : public test_support::SharedBroker<SimulatorBroker> {
protected:
    // The broker is shared by the tests of this fixture, so each passes a client id of its own;
    // MQTT lets a broker drop an existing client when another connects with the same id.
    MqttSettings settings(const QString& clientId) const {
        MqttSettings s(MosquittoBroker::host(), clientId, _broker->tcpPort());
        s.protocolVersion = MqttProtocolVersion::v5;
        return s;
    }
};

// Turns a refusal into the rate the exception carries. When nothing is refused it returns -1,
// which no rate can equal, so the comparison in the test fails. Other exceptions pass through.
double refusedRate(const std::function<void()>& start) {
    try {
        start();
    } catch (const SimulationRateException& e) {
        return e.rate;
    }
    return -1;
}

TEST_F(SimulatorBroker, TheRateLimitAllowsExactlyAThousand) {
    World w(settings("sim-limit"));
    Simulator& s = *w.simulator;
    // The three devices make 99 × 10 = 990, 10 × 1 = 10 and 21 × 0.5 = 10.5 messages a second,
    // chosen to land exactly on the limit or just above it.
    const SimulatedDevice busy = s.addDevice(generated("Busy", 99, {topicOf("busy/{n}", 100, 100)}));
    const SimulatedDevice ten = s.addDevice(generated("Ten", 10, {topicOf("ten/{n}", 1000, 1000)}));
    const SimulatedDevice more = s.addDevice(generated("More", 21, {topicOf("more/{n}", 2000, 2000)}));
    s.startTopic(busy, busy.topics[0]);
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 990);
    // Busy already runs and is also in the list, yet counts once: 990 + 10.5 = 1000.5. Counted
    // twice it would be 1990.5.
    EXPECT_DOUBLE_EQ(s.rateWith({{&more, &more.topics[0]}, {&busy, &busy.topics[0]}}), 1000.5);
    EXPECT_DOUBLE_EQ(refusedRate([&] { s.startTopic(more, more.topics[0]); }), 1000.5);
    // A refusal comes before the start, so the refused topic has not begun to run.
    EXPECT_FALSE(s.runner().isRunning(more.topics[0].id));
    // 990 + 10 reaches 1000 exactly, which is still accepted: the limit itself is allowed.
    s.startTopic(ten, ten.topics[0]);
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 1000);
    // A running topic adds nothing: it restarts.
    s.startTopic(ten, ten.topics[0]);
    s.startDevice(busy);
    // All three together make 990 + 10 + 10.5 = 1010.5. The two running devices are part of that
    // sum, not added on top of it.
    EXPECT_DOUBLE_EQ(refusedRate([&] { s.startAll(); }), 1010.5);
    s.stopAll();
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 0);
}

// Fleets publish at once: they run only while the main connection is up.
TEST_F(SimulatorBroker, StartAllCountsARunningFleetOnce) {
    World w(settings("sim-fleet-once"));
    Simulator& s = *w.simulator;
    SimulatedDevice fleet = s.newVda5050Device();
    ASSERT_DOUBLE_EQ(SimulatedFleet::rateOf(fleet), 20);
    fleet = s.addDevice(fleet);
    // 97 instances at 10 a second are 970, which with the fleet's 20 leaves 10 below the limit.
    const SimulatedDevice line = s.addDevice(generated("Line", 97, {topicOf("line/{n}", 100, 100)}));
    s.startDevice(fleet);
    s.startDevice(line);
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 990);
    // Counting the running fleet a second time would give 1010 and a refusal. That the call passes
    // and the rate stays 990 shows it was counted once.
    s.startAll();
    EXPECT_TRUE(s.runner().isDeviceRunning(fleet.id));
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 990);
    s.stopAll();
    // Stopped, the fleet's own rate counts again.
    const SimulatedDevice extra = s.addDevice(generated("Extra", 1, {topicOf("x", 50, 50)}));
    // Now nothing runs, and the sum is 20 for the fleet, 970 for Line and 20 for Extra, so 1010.
    EXPECT_DOUBLE_EQ(refusedRate([&] { s.startAll(); }), 1010);
    // Starting everything is all or nothing: the devices that would have fitted are not started
    // either.
    EXPECT_FALSE(s.runner().isAnyRunning());
    Q_UNUSED(extra);
}

TEST_F(SimulatorBroker, AnUpdateRestartsWhatRanOrIsStoredAndLeftStopped) {
    World w(settings("sim-update"));
    Simulator& s = *w.simulator;
    SimulatedDevice d = s.addDevice(generated("Pump", 2, {topicOf("pump/{n}", 100, 100), topicOf("idle/{n}", 100, 100)}));
    s.startTopic(d, d.topics[0]);
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 20);
    // Only the first of the two topics runs. With a third instance its rate goes from 2 × 10 to 3
    // × 10, while the idle topic must not be started by the edit.
    d.instanceCount = 3;
    s.updateDevice(d);
    EXPECT_TRUE(s.runner().isRunning(d.topics[0].id));
    EXPECT_FALSE(s.runner().isRunning(d.topics[1].id));
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 30);

    // Back to 20 a second, so that Big with 49 × 20 = 980 fills the limit exactly and any further
    // instance of Pump goes over it.
    d.instanceCount = 2;
    s.updateDevice(d);
    const SimulatedDevice big = s.addDevice(generated("Big", 49, {topicOf("big/{n}", 50, 50)}));
    s.startDevice(big);
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 1000);
    const int changedBefore = w.changed;
    d.instanceCount = 3;
    // Three instances need 30 beside Big's 980, so 1010 is refused. The exception concerns the
    // restart only: the edit itself is kept, as the checks below show.
    EXPECT_DOUBLE_EQ(refusedRate([&] { s.updateDevice(d); }), 1010);
    // Listeners are told once although the call throws, since the stored device did change.
    EXPECT_EQ(w.changed, changedBefore + 1);
    EXPECT_EQ(s.simulation()->deviceById(d.id)->instanceCount, 3);
    // The edited device stays stopped, because its old run no longer matches what is stored. The
    // other device is not touched.
    EXPECT_FALSE(s.runner().isRunning(d.topics[0].id));
    EXPECT_TRUE(s.runner().isRunning(big.topics[0].id));
    // The project holds the edit too.
    EXPECT_EQ(Simulation::fromJson(w.projects.currentProject()->simulation).deviceById(d.id)->instanceCount, 3);

    // A running topic updated past the limit is stored and stopped as well.
    s.stopDevice(big);
    s.startTopic(d, d.topics[0]);
    // Pump runs at 3 × 10 = 30, and 48 × 20 = 960 come on top, which makes 990.
    const SimulatedDevice most = s.addDevice(generated("Most", 48, {topicOf("most/{n}", 50, 50)}));
    s.startDevice(most);
    EXPECT_DOUBLE_EQ(s.runner().runningRate(), 990);
    // A copy keeps the topic's id, and by that id the update finds the running topic. At 50 ms the
    // three instances need 60, and 60 + 960 = 1020.
    SimulatedTopic faster = d.topics[0];
    faster.interval = {50, 50};
    EXPECT_DOUBLE_EQ(refusedRate([&] { s.updateTopic(d, faster); }), 1020);
    EXPECT_FALSE(s.runner().isRunning(faster.id));
    EXPECT_EQ(s.simulation()->deviceById(d.id)->topics[0].interval.minMs, 50);
}

TEST(Simulator, NamesCopiesAndTheDeviceForANewTopic) {
    World w;
    Simulator& s = *w.simulator;
    s.addDevice(generated("Default", 1));
    s.addDevice(generated("default 2", 1));
    // Names are compared without regard to case: "default 2" takes the number 2, so the next free
    // name is "Default 3".
    EXPECT_EQ(s.uniqueNewDeviceName("Default"), "Default 3");
    EXPECT_EQ(s.uniqueNewDeviceName("Other"), "Other");
    const SimulatedDevice pump = s.addDevice(generated("Pump", 1, {topicOf("p", 1000, 1000)}));
    const SimulatedDevice first = s.duplicateDevice(pump);
    const SimulatedDevice second = s.duplicateDevice(pump);
    EXPECT_EQ(first.name, "Pump (copy)");
    EXPECT_EQ(second.name, "Pump (copy 2)");
    EXPECT_NE(second.id, pump.id);
    EXPECT_NE(second.topics[0].id, pump.topics[0].id);
    // A copy goes right behind its original. The second copy therefore stands between Pump and the
    // first copy.
    EXPECT_EQ(w.names(), (QStringList{"Default", "default 2", "Pump", "Pump (copy 2)", "Pump (copy)"}));

    const SimulatedTopic copy = s.duplicateTopic(pump, pump.topics[0]);
    EXPECT_NE(copy.id, pump.topics[0].id);
    // The stored device has to be looked up again: pump is a value from before the copy and still
    // has one topic.
    EXPECT_EQ(s.simulation()->deviceById(pump.id)->topics[1].id, copy.id);

    // Presets are made, not added.
    const qsizetype count = s.devices().size();
    // Asking twice gives the same name without a number, as a preset that is not added does not
    // occupy its name.
    EXPECT_EQ(s.newVda5050Device().name, "VDA 5050 robots");
    EXPECT_EQ(s.newVda5050Device().instanceCount, 5);
    EXPECT_EQ(s.newSparkplugDevice().name, "Sparkplug edge nodes");
    EXPECT_EQ(s.newSparkplugDevice().instanceCount, 2);
    EXPECT_EQ(qsizetype(s.devices().size()), count);

    // A recorded device's id gives the first generated device.
    RecordingInfo info;
    info.file = "Line run.mqttrec";
    info.header.id = "rec-1";
    const SimulatedDevice recorded = s.addRecordedDevice(info, PlaybackOptions{});
    // A recorded device has no topics of its own to add to, so the choice falls on the first
    // generated device, just as it does with no id at all.
    EXPECT_EQ(s.deviceForNewTopic(recorded.id).name, "Default");
    EXPECT_EQ(s.deviceForNewTopic(pump.id).id, pump.id);
    EXPECT_EQ(s.deviceForNewTopic(std::nullopt).name, "Default");
}

TEST(Simulator, WithoutAGeneratedDeviceANewDefaultIsAdded) {
    World w;
    Simulator& s = *w.simulator;
    // The fleet takes the name "Default" but is not of the generated kind. So it cannot receive
    // the topic, yet its name counts as used and the new device becomes "Default 2".
    SimulatedDevice fleet = s.newVda5050Device();
    fleet.name = "Default";
    s.addDevice(fleet);
    const SimulatedDevice made = s.deviceForNewTopic(std::nullopt);
    EXPECT_EQ(made.name, "Default 2");
    EXPECT_EQ(made.kind, DeviceKind::generated);
    EXPECT_EQ(w.names(), (QStringList{"Default", "Default 2"}));
}

TEST(Simulator, ARecordedDeviceKeepsTheGivenOptionsAndAlwaysHasAName) {
    World w;
    Simulator& s = *w.simulator;
    RecordingInfo info;
    info.file = "Night shift 2024-06-01.mqttrec";
    info.header.id = "rec-night";
    PlaybackOptions options;
    // Speed 0 is not usable for a recorded device and becomes 1 in the stored options. The other
    // options are kept, and the caller's own object still says 0 afterwards.
    options.speed = 0;
    options.loop = true;
    const SimulatedDevice unnamed = s.addRecordedDevice(info, options);
    EXPECT_EQ(options.speed, 0);
    ASSERT_TRUE(unnamed.recorded);
    EXPECT_EQ(unnamed.recorded->playback.speed, 1);
    EXPECT_TRUE(unnamed.recorded->playback.loop);
    // With no name in the footer the file name without its extension is used, so the device is
    // never nameless.
    EXPECT_EQ(unnamed.name, "Night shift 2024-06-01");
    EXPECT_EQ(unnamed.recorded->recordingId, "rec-night");
    EXPECT_EQ(unnamed.recorded->fileName, "Night shift 2024-06-01.mqttrec");
    EXPECT_EQ(unnamed.recorded->instanceStart, InstanceStart::staggered);
    EXPECT_EQ(unnamed.instanceCount, 1);
    EXPECT_EQ(unnamed.firstInstance, 1);
    // A name in the footer goes before the file name. Adding the same recording twice is allowed,
    // and the second device gets a number.
    info.footer.name = "Night shift";
    EXPECT_EQ(s.addRecordedDevice(info, options).name, "Night shift");
    EXPECT_EQ(s.addRecordedDevice(info, options).name, "Night shift 2");
}

TEST(Simulator, TheNewestRefreshWinsAndAKnownRecordingCountsInTheLimit) {
    World w;
    Simulator& s = *w.simulator;
    using playback_test::msg;
    // Times are in microseconds: two messages within 1'000'000 µs make an average of 2 messages a
    // second, which the limit check at the end relies on.
    const RecordingInfo a = playback_test::writeToLibrary(*w.library, "A", "rec-a",
                                                          {msg(0, "plant/a", "1"), msg(500'000, "plant/b", "2")}, 1'000'000);
    const RecordingInfo b = playback_test::writeToLibrary(*w.library, "B", "rec-b", {msg(0, "plant/c", "1")}, 1'000'000);
    const SimulatedDevice da = s.addRecordedDevice(a, PlaybackOptions{});
    const SimulatedDevice db = s.addRecordedDevice(b, PlaybackOptions{});
    // The recordings behind the devices are known only after a refresh, so topics and rates are
    // asked for after it.
    runTask(s.refreshRecordings());
    ASSERT_TRUE(s.recordingOf(da));
    EXPECT_EQ(s.recordingOf(da)->header.id, "rec-a");
    EXPECT_EQ(s.recordedTopicsOf(da), (QStringList{"plant/a", "plant/b"}));

    // The first refresh is held back and completes last; the second one's
    // map stays.
    w.slow->delaysMs = {300};
    // A QCoro task starts running when it is called, so this refresh is already under way, with
    // the 300 ms claimed, before the device is deleted below.
    QCoro::Task<> first = s.refreshRecordings();
    // Deleted between the two refreshes: only the first began while this device existed. Its late
    // result must not bring the recording back.
    s.deleteDevice(db);
    runTask(s.refreshRecordings());
    EXPECT_FALSE(s.recordingOf(db));
    // Now the delayed refresh is allowed to finish. The task is moved because it has a single
    // owner.
    runTask(std::move(first));
    EXPECT_FALSE(s.recordingOf(db));
    EXPECT_TRUE(s.recordingOf(da));

    // The recording's average rate times the instances: 2 messages in 1 s.
    SimulatedDevice four = *s.simulation()->deviceById(da.id);
    four.instanceCount = 4;
    s.updateDevice(four);
    const SimulatedDevice big = s.addDevice(generated("Big", 50, {topicOf("big/{n}", 50, 50)}));
    s.startDevice(big);
    // Big runs at 50 × 20 = 1000, and four instances of the recording add 4 × 2 = 8. The refusal
    // shows that the recording's rate was known; otherwise 8 could not be in the sum.
    EXPECT_DOUBLE_EQ(refusedRate([&] { s.startDevice(four); }), 1008);
}

TEST(Simulator, ViewerLinksAddEachFilterOnce) {
    World w;
    Simulator& s = *w.simulator;
    SimulatedDevice spb = s.newSparkplugDevice();
    spb.sparkplug->groupId = "Plant1";
    s.subscribeDeviceInViewer(spb);
    s.subscribeDeviceInViewer(s.newVda5050Device());
    // This device is never added to the simulation: the filters are worked out from the device
    // passed in. Its topic has QoS 2, which the subscription must take over.
    const SimulatedDevice site = generated("Site", 3, {topicOf("site/{n}/temp", 1000, 1000, MqttQos::exactlyOnce)});
    // The instance placeholder becomes the single-level wildcard, so one filter covers all three
    // instances.
    EXPECT_EQ(s.subscriptionOf(site, site.topics[0]), "site/+/temp");
    EXPECT_FALSE(s.isSubscribedInViewer(site, site.topics[0]));
    s.subscribeInViewer(site, site.topics[0]);
    EXPECT_TRUE(s.isSubscribedInViewer(site, site.topics[0]));
    EXPECT_TRUE(s.viewerColorOf(site, site.topics[0]));
    // Generated devices have no device filter; existing filters are skipped
    // (the viewer would refuse them as duplicates).
    s.subscribeDeviceInViewer(site);
    s.subscribeInViewer(site, site.topics[0]);
    s.subscribeDeviceInViewer(spb);
    // Collects filter and QoS in the order they were added, so the comparison finds duplicates, a
    // wrong order and a wrong QoS at once.
    std::vector<std::pair<std::string, MqttQos>> got;
    for (const TopicSubscription& sub : w.projects.currentProject()->topicSubscriptions) got.emplace_back(sub.topic.toStdString(), sub.qos);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, MqttQos>>{{"spBv1.0/Plant1/#", MqttQos::atLeastOnce},
                                                                {"vda5050/v3/Ombrix/+/#", MqttQos::atLeastOnce},
                                                                {"site/+/temp", MqttQos::exactlyOnce}}));
    EXPECT_TRUE(s.isDeviceSubscribedInViewer(spb));
    EXPECT_FALSE(s.viewerSubscriptionOf(site));

    SimulatedDevice recorded;
    recorded.name = "Replay";
    recorded.kind = DeviceKind::recorded;
    recorded.instanceCount = 3;
    RecordedSource source;
    // The remap is applied before the filter is made: "plant/temp" becomes "site/{n}/temp" and
    // then "site/+/temp". The generated device above has already subscribed to that, so it counts
    // as subscribed.
    source.playback.remaps = {TopicRemap{"plant/", "site/{n}/"}};
    recorded.recorded = source;
    EXPECT_EQ(s.recordedSubscriptionOf(recorded, "plant/temp"), "site/+/temp");
    EXPECT_TRUE(s.isRecordedSubscribedInViewer(recorded, "plant/temp"));
    s.subscribeRecordedInViewer(recorded, "plant/hum");
    // "plant/hum" goes the same way to "site/+/hum", which is new and is appended with QoS 0.
    EXPECT_EQ(w.projects.currentProject()->topicSubscriptions.back().topic, "site/+/hum");
    EXPECT_EQ(w.projects.currentProject()->topicSubscriptions.back().qos, MqttQos::atMostOnce);
}

TEST_F(SimulatorBroker, FaultsReachOnlyARunningFleetThatHoldsTheRobot) {
    World w(settings("sim-faults"));
    Simulator& s = *w.simulator;
    const SimulatedDevice fleet = s.addDevice(s.newVda5050Device());
    s.startDevice(fleet);
    SimulatedFleet* running = s.fleetOf(fleet);
    ASSERT_NE(running, nullptr);
    // A plain pointer into the fleet, valid only while the simulator keeps that fleet.
    SimulatedRobot* robot = running->robots()[0].get();
    s.injectFault(fleet, robot, RobotFault::fieldViolation);
    EXPECT_TRUE(robot->fieldViolation);
    s.stopDevice(fleet);
    // Stopping does not drop the fleet object: the same pointer is returned, so robot may still be
    // read here.
    EXPECT_EQ(s.fleetOf(fleet), running);
    // The fleet no longer runs, so this call must leave the robot's state as it was.
    s.injectFault(fleet, robot, RobotFault::fieldViolation);
    EXPECT_TRUE(robot->fieldViolation);
    // Closing the project forgets the last fleets.
    runTask(w.projects.closeProject(true));
    EXPECT_EQ(s.fleetOf(fleet), nullptr);
    EXPECT_EQ(s.simulation(), nullptr);
    EXPECT_TRUE(s.devices().empty());
    // Without a project there is nothing to clear, and the answer is 0 instead of a failure.
    EXPECT_EQ(s.clearRetained(), 0);
}

// ---- against mosquitto ----

TEST_F(SimulatorBroker, ThePlaybackGetsWhatTheSimulationLeaves) {
    World w(settings("sim-budget"));
    // The callback tells the playback how much of the shared limit the simulation uses at the
    // moment of asking. The service is declared after the world it refers to, and so is destroyed
    // before it.
    PlaybackService playback(*w.library, w.adapter, w.projects, [&w] { return w.simulator->runner().runningRate(); });
    const SimulatedDevice d = w.simulator->addDevice(generated("Load", 80, {topicOf("load/{n}", 100, 100)}));
    w.simulator->startDevice(d);
    std::vector<RecordedMessage> messages;
    // 500 messages 4000 µs apart fill 2 s, which is 250 a second. The simulation runs at 80 × 10 =
    // 800, so together they need 1050.
    for (int i = 0; i < 500; ++i) messages.push_back(playback_test::msg(i * 4000, "pb/t", QByteArray::number(i)));
    const RecordingInfo info = playback_test::writeToLibrary(*w.library, "Busy", "busy", messages, 2'000'000);
    try {
        runTask(playback.play(info, PlaybackOptions{}));
        // Without this line the test would pass silently if the playback were accepted.
        FAIL() << "not refused";
    } catch (const PlaybackRateException& e) {
        EXPECT_DOUBLE_EQ(e.rate, 1050);
    }
    w.simulator->stopAll();
}

TEST_F(SimulatorBroker, ALostBrokerStopsEverythingAndRetainedMessagesAreCleared) {
    {
        // Nothing runs: no announcement.
        MosquittoBroker own;
        ASSERT_TRUE(own.start()) << own.error().toStdString();
        World idle(MqttSettings(MosquittoBroker::host(), "sim-idle", own.tcpPort()));
        own.stop();
        ASSERT_TRUE(waitUntil([&] { return !idle.adapter.isConnected(); }));
        // The condition is never true, so this simply runs the event loop for 200 ms and gives an
        // unwanted announcement time to arrive.
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(idle.stoppedByDisconnect, 0);
    }
    {
        MosquittoBroker own;
        ASSERT_TRUE(own.start()) << own.error().toStdString();
        World busy(MqttSettings(MosquittoBroker::host(), "sim-busy", own.tcpPort()));
        const SimulatedDevice d = busy.simulator->addDevice(generated("Line", 3, {topicOf("lost/{n}", 100, 100)}));
        busy.simulator->startDevice(d);
        // Waits until messages have really been sent, so the broker is lost in the middle of a
        // run.
        ASSERT_TRUE(waitUntil([&] { return busy.simulator->runner().statsOf(d.topics[0].id).sent >= 3; }));
        own.stop();
        ASSERT_TRUE(waitUntil([&] { return busy.stoppedByDisconnect > 0; }));
        // Half a second more, in which a second announcement of the same loss would show up in the
        // count.
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(busy.stoppedByDisconnect, 1);
        EXPECT_FALSE(busy.simulator->runner().isAnyRunning());
    }

    // A broker of its own, which no other test left retained messages on.
    MosquittoBroker clean;
    ASSERT_TRUE(clean.start()) << clean.error().toStdString();
    World w(MqttSettings(MosquittoBroker::host(), "sim-clear", clean.tcpPort()));
    Simulator& s = *w.simulator;
    SimulatedTopic retained = topicOf("kept/{n}", 100, 100, MqttQos::atLeastOnce);
    retained.retain = true;
    s.addDevice(generated("Keeper", 5, {retained}));
    SimulatedDevice fleet = s.newVda5050Device();
    fleet.instanceCount = 3;
    s.addDevice(fleet);
    SimulatedDevice edge = s.newSparkplugDevice();
    edge.sparkplug->primaryHostId = "H1";
    edge.sparkplug->simulateHost = true;
    // The stored device is taken back because its id is needed below to read the statistics.
    edge = s.addDevice(edge);
    s.startAll();
    ASSERT_TRUE(waitUntil([&] { return s.runner().deviceStatsOf(edge.id).sent >= 2; }, 15000));
    // Leaves the 100 ms topics and the fleet time for their first messages, so that each retained
    // topic exists on the broker.
    waitUntil([] { return false; }, 500);
    s.stopAll();
    // Messages sent while stopping may themselves be retained. They must have reached the broker
    // before the topics are counted.
    waitUntil([] { return false; }, 800);
    auto retainedTopics = [&] {
        // Retained messages are delivered on a new subscription, so every call starts a fresh
        // client. It prints one topic per line and ends by itself after two seconds, which is why
        // the end of the process is what is waited for.
        std::unique_ptr<QProcess> sub(clean.startClient("mosquitto_sub", {"-t", "#", "--retained-only", "-W", "2", "-F", "%t"}));
        waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(sub->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    // Five kept topics, one connection topic for each of the three robots and the state of the
    // simulated host: 5 + 3 + 1 = 9.
    EXPECT_EQ(retainedTopics().size(), 9);
    EXPECT_EQ(s.clearRetained(), 9);
    // The clearing messages need a moment to reach the broker before the second listing.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(retainedTopics(), QStringList());
}

}  // namespace simulator_test

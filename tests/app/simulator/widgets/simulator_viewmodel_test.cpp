// The simulator tab's view model over the real simulator service: what it
// reads without a project, the rate warning and the rate guard's message,
// folding and selection, stopped and retained work, error counts, and the
// nine events it follows until it is disposed.

#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/widgets/simulator_viewmodel.h"
#include "english_table.h"
#include "mosquitto_broker.h"
#include "shared_broker.h"
#include "simulator_world.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace simulator_viewmodel_test {

using test_support::MosquittoBroker;
using test_support::counterTopic;
using test_support::generatedDevice;
using test_support::servicesOf;
using test_support::SimulatorWorld;

// Stands in for the page: it collects the refusal texts and counts the stops that the view model
// reports through its two callbacks.
struct Shown {
    QStringList errors;
    int stopped = 0;
    // Both lambdas hold this object's address, so it must neither move nor go away while the view
    // model can still call them.
    void attach(SimulatorViewmodel& vm) {
        vm.showError = [this](const QString& text) { errors << text; };
        vm.showStoppedByDisconnect = [this] { ++stopped; };
    }
};

class SimulatorViewmodelBroker : public test_support::SimulatorBroker<SimulatorViewmodelBroker> {};

TEST(SimulatorViewmodel, WithoutAProjectNothingIsThereToStartOrClear) {
    SimulatorWorld w(std::nullopt, false);
    SimulatorViewmodel vm(servicesOf(w));
    EXPECT_TRUE(vm.devices().empty());
    EXPECT_FALSE(vm.isProjectOpen());
    EXPECT_EQ(vm.topicCount(), 0);
    EXPECT_EQ(vm.runningCount(), 0);
    EXPECT_FALSE(vm.canStart());
    EXPECT_FALSE(vm.hasStoppedWork());
    EXPECT_FALSE(vm.hasRetainedTopics());
    // With no project there is nowhere to add a device, so the lookup that otherwise makes one
    // gives an empty id.
    EXPECT_EQ(vm.byId()->deviceForNewTopicId(), QString());
}

TEST(SimulatorViewmodel, FoldingAndSelectionSurviveAnotherProject) {
    SimulatorWorld w;
    SimulatorViewmodel vm(servicesOf(w));
    QSignalSpy notified(&vm, &VlmChangeNotifier::changed);
    const SimulatedDevice d = vm.addDevice(generatedDevice("Pump", 1));
    // Adding a device also selects it and shows it unfolded; the tests below rely on the selection
    // too.
    EXPECT_EQ(vm.selectedDeviceIdText(), d.id);
    EXPECT_TRUE(vm.isExpanded(d));
    vm.toggleExpanded(d);
    EXPECT_FALSE(vm.isExpanded(d));
    vm.toggleExpanded(d);
    EXPECT_TRUE(vm.isExpanded(d));

    // A device folded before a topic is added to it unfolds.
    vm.toggleExpanded(d);
    vm.addTopic(d, counterTopic("pump/a", 1000));
    EXPECT_TRUE(vm.isExpanded(d));
    EXPECT_EQ(vm.topicCount(), 1);

    // Folded once more before the project changes, so that the fold is there to be remembered.
    vm.toggleExpanded(d);
    w.open(MqttSettings(), QStringLiteral("Other"));
    EXPECT_TRUE(vm.devices().empty());
    // The other project has no devices, yet the view model still answers for the old one: fold and
    // selection are kept by the view model and not reset on opening.
    EXPECT_FALSE(vm.isExpanded(d));
    EXPECT_EQ(vm.selectedDeviceIdText(), d.id);
    // Seven actions came before: one device added, four toggles, one topic added and one project
    // opened. More than 6 asks for at least as many notifications as actions.
    EXPECT_GT(notified.count(), 6);
}

TEST(SimulatorViewmodel, ANewTopicGoesToTheSelectedGeneratedDeviceElseTheFirst) {
    SimulatorWorld w;
    SimulatorViewmodel vm(servicesOf(w));
    // The fleet is now the selected device, but it cannot take a generated topic.
    const SimulatedDevice fleet = vm.addDevice(vm.newVda5050Device());
    // Only a fleet: a generated device is made and added at once.
    const QString made = vm.byId()->deviceForNewTopicId();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(vm.byId()->deviceKind(made), QStringLiteral("generated"));
    // The call has a side effect: it answered with an id and also added the device, so the fleet
    // is no longer alone.
    EXPECT_EQ(vm.deviceCount(), 2);

    const SimulatedDevice second = vm.addDevice(generatedDevice("Second", 1));
    // The new device was selected by being added, so it wins over the generated one that stands
    // before it in the list.
    EXPECT_EQ(vm.byId()->deviceForNewTopicId(), second.id);
    // The selected device is deleted: the first generated device takes it.
    vm.byId()->deleteDeviceId(second.id);
    // Deleting does not clear the selected id, so the lookup has to cope with an id that no device
    // has any more.
    EXPECT_EQ(vm.selectedDeviceIdText(), second.id);
    EXPECT_EQ(vm.byId()->deviceForNewTopicId(), made);
    vm.selectDeviceId(fleet.id);
    EXPECT_EQ(vm.byId()->deviceForNewTopicId(), made);
}

TEST(SimulatorViewmodel, RetainedWorkComesFromFleetsHostsAndRetainingTopics) {
    // The maker gets the view model because the fleet and Sparkplug defaults come from its
    // methods.
    struct Case {
        const char* name;
        std::function<SimulatedDevice(SimulatorViewmodel&)> make;
        bool retained;
    };
    // A fleet counts as it is, and a generated device needs one retaining topic among its topics.
    // A Sparkplug device counts only when it simulates the host and the host has an id; either one
    // alone is not enough.
    const std::vector<Case> cases = {
        {"a plain topic", [](SimulatorViewmodel&) { return generatedDevice("Plain", 1, {counterTopic("a", 1000)}); }, false},
        {"a retained topic",
         [](SimulatorViewmodel&) { return generatedDevice("Kept", 1, {counterTopic("a", 1000), counterTopic("b", 1000, 1000, true)}); },
         true},
        {"a fleet", [](SimulatorViewmodel& vm) { return vm.newVda5050Device(); }, true},
        {"a simulated host with an id",
         [](SimulatorViewmodel& vm) {
             SimulatedDevice d = vm.newSparkplugDevice();
             d.sparkplug->simulateHost = true;
             d.sparkplug->primaryHostId = QStringLiteral("Host");
             return d;
         },
         true},
        {"a simulated host without an id",
         [](SimulatorViewmodel& vm) {
             SimulatedDevice d = vm.newSparkplugDevice();
             d.sparkplug->simulateHost = true;
             // The id is set but empty, which must read the same as having no host.
             d.sparkplug->primaryHostId = QString();
             return d;
         },
         false},
        {"an outside host",
         [](SimulatorViewmodel& vm) {
             SimulatedDevice d = vm.newSparkplugDevice();
             d.sparkplug->simulateHost = false;
             d.sparkplug->primaryHostId = QStringLiteral("Host");
             return d;
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh world for each case, since the question is asked of the whole project and one
        // retaining device would turn the later answers true.
        SimulatorWorld w;
        SimulatorViewmodel vm(servicesOf(w));
        vm.addDevice(c.make(vm));
        EXPECT_EQ(vm.hasRetainedTopics(), c.retained) << c.name;
        // None of the devices was started, so each counts as stopped work, whether it retains
        // anything or not.
        EXPECT_TRUE(vm.hasStoppedWork()) << c.name;
    }
}

TEST(SimulatorViewmodel, AGeneratedDeviceWithoutTopicsHasNothingToStart) {
    SimulatorWorld w;
    SimulatorViewmodel vm(servicesOf(w));
    const SimulatedDevice d = vm.addDevice(generatedDevice("Empty", 1));
    // Not running is not enough to be stopped work: there must also be something that could run.
    EXPECT_FALSE(vm.hasStoppedWork());
    EXPECT_EQ(vm.runningCountOf(d), 0);
    EXPECT_EQ(vm.errorCountOf(d), 0);
}

TEST(SimulatorViewmodel, ARefusedRateIsShownRoundedAndInfinityAsItsSign) {
    struct Case {
        double rate;
        std::string shown;
    };
    // Halves round up, as 1234.5 gives "1235" and 1000.5 gives "1001". NaN shares the infinity
    // sign. The last value checks that a large rate prints all its digits, without an exponent or
    // a cut to 32 bits.
    const Case cases[] = {{1234.6, "1235"},
                          {1234.5, "1235"},
                          {1234.4, "1234"},
                          {1000.5, "1001"},
                          {std::numeric_limits<double>::infinity(), "∞"},
                          {std::numeric_limits<double>::quiet_NaN(), "∞"},
                          {1e15 + 0.5, "1000000000000001"}};
    for (const Case& c : cases) {
        EXPECT_EQ(SimulatorViewmodel::shownRate(c.rate), QString::fromStdString(c.shown)) << c.rate;
    }
}

TEST_F(SimulatorViewmodelBroker, TheRateWarnsAboveAHundredAndTheGuardShowsARefusal) {
    SimulatorWorld w(settings("simvm-rate"));
    SimulatorViewmodel vm(servicesOf(w));
    Shown shown;
    shown.attach(vm);
    EXPECT_TRUE(vm.canStart());
    // 10 instances every 100 ms: exactly 100 messages per second.
    const SimulatedDevice ten = vm.addDevice(generatedDevice("Ten", 10, {counterTopic("simvm/ten/{n}", 100)}));
    vm.byId()->startTopicId(ten.id, ten.topics[0].id);
    EXPECT_DOUBLE_EQ(vm.runningRate(), 100);
    // The warning starts above 100, not at it: 10 instances × 10 messages per second is just the
    // limit.
    EXPECT_FALSE(vm.isRateHigh());
    // One more every 2 s: 100.5.
    const SimulatedDevice half = vm.addDevice(generatedDevice("Half", 1, {counterTopic("simvm/half", 2000)}));
    vm.byId()->startDeviceId(half.id);
    EXPECT_DOUBLE_EQ(vm.runningRate(), 100.5);
    EXPECT_TRUE(vm.isRateHigh());
    // Counts topics and not instances: two are running, though eleven instances publish.
    EXPECT_EQ(vm.runningCount(), 2);
    EXPECT_EQ(vm.runningCountOf(ten), 1);
    // Stops everything so that the refused rate below comes from the next device alone.
    vm.stopAll();

    // 1000 instances every 810 ms: 1234.57 messages per second.
    const SimulatedDevice big = vm.addDevice(generatedDevice("Big", 1000, {counterTopic("simvm/big/{n}", 810)}));
    // 1000 × 1000 / 810 = 1234.57 is over the limit of 1000. The message shows it rounded to 1235,
    // and the topic does not start at a reduced rate.
    vm.startTopic(big, big.topics[0]);
    ASSERT_EQ(shown.errors.size(), 1);
    EXPECT_EQ(shown.errors[0], QStringLiteral("The simulation would publish 1235 messages per second; the limit is 1000"));
    EXPECT_FALSE(vm.isAnyRunning());

    // An interval of 0 ms: an infinite rate.
    const SimulatedDevice zero = vm.addDevice(generatedDevice("Zero", 1, {counterTopic("simvm/zero", 0)}));
    vm.startDevice(zero);
    ASSERT_EQ(shown.errors.size(), 2);
    EXPECT_TRUE(shown.errors[1].contains(QStringLiteral("publish ∞ messages"))) << shown.errors[1].toStdString();

    // Without the page's callback the refusal is dropped.
    vm.showError = nullptr;
    vm.startAll();
    // One start for all devices is refused as a whole: even "Ten", which ran earlier on its own,
    // stays stopped because the sum is over the limit.
    EXPECT_FALSE(vm.isAnyRunning());
}

TEST_F(SimulatorViewmodelBroker, ATopicInErrorIsStoppedWorkAndOneError) {
    SimulatorWorld w(settings("simvm-error"));
    SimulatorViewmodel vm(servicesOf(w));
    // A wildcard topic is refused by the runner's checks: an error, not a run.
    const SimulatedDevice d = vm.addDevice(generatedDevice("Bad", 1, {counterTopic("simvm/bad/#", 1000)}));
    vm.startDevice(d);
    ASSERT_EQ(vm.stateOf(d.topics[0]), TopicRunState::error);
    // An error counts on both sides: the topic can be started again, so it is stopped work, and it
    // adds to the device's errors but not to its running topics.
    EXPECT_TRUE(vm.hasStoppedWork());
    EXPECT_EQ(vm.errorCountOf(d), 1);
    EXPECT_EQ(vm.runningCountOf(d), 0);
}

TEST_F(SimulatorViewmodelBroker, ADisconnectStopShowsTheBarAndEveryEventNotifiesUntilDisposed) {
    SimulatorWorld w(settings("simvm-events"));
    SimulatorViewmodel vm(servicesOf(w));
    Shown shown;
    shown.attach(vm);
    const SimulatedDevice d = vm.addDevice(generatedDevice("Run", 1, {counterTopic("simvm/run", 1000)}));
    vm.startDevice(d);
    ASSERT_TRUE(vm.isAnyRunning());
    test_support::runTask(w.adapter.disconnect());
    // One bar for the stop, raised by the real disconnect and not by an event sent by hand.
    EXPECT_EQ(shown.stopped, 1);
    EXPECT_FALSE(vm.isAnyRunning());
    // Starting needs a connection, and that is gone now.
    EXPECT_FALSE(vm.canStart());

    QSignalSpy notified(&vm, &VlmChangeNotifier::changed);
    // Each entry raises one of the followed signals directly, so a missing subscription shows up
    // under its index.
    const std::vector<std::function<void()>> events = {
        [&] { Q_EMIT w.simulator->changedEvent(); },
        [&] { Q_EMIT w.simulator->stoppedByDisconnectEvent(); },
        [&] { Q_EMIT w.simulator->runner().changedEvent(); },
        [&] { Q_EMIT w.simulator->runner().statsChangedEvent(); },
        [&] { Q_EMIT w.adapter.connectedEvent(); },
        [&] { Q_EMIT w.adapter.disconnectedEvent(); },
        [&] { Q_EMIT w.projects.projectOpenedEvent(); },
        [&] { Q_EMIT w.projects.projectClosedEvent(); },
        [&] { Q_EMIT w.viewer->topicSubscriptionsChangedEvent(); },
    };
    // Ties the list to the view model's own count: a subscription added there without an entry
    // here fails at once.
    ASSERT_EQ(int(events.size()), SimulatorViewmodel::kSubscriptionCount);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const int before = int(notified.count());
        events[i]();
        // Some services answer with events of their own (a project opened
        // raises the simulator's change too).
        EXPECT_GE(notified.count(), before + 1) << "event " << i;
    }
    // One from the real disconnect and one from the event raised by hand; the other eight events
    // must not show the bar.
    EXPECT_EQ(shown.stopped, 2);

    vm.dispose();
    // Cleared after disposing, so that any notification from dispose() itself does not count
    // against the silence checked below.
    notified.clear();
    for (const auto& event : events) event();
    EXPECT_EQ(notified.count(), 0);
    EXPECT_EQ(shown.stopped, 2);
}

}  // namespace simulator_viewmodel_test

// The simulator tab on screen, offscreen at 1280×800: the watermarks without
// a project and without devices, a running simulation with every kind of
// row (screenshots into the build folder), readable texts, and the error bar
// of a stop by a lost connection, passed up only while the page exists.

#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/widgets/simulation_list_model.h"
#include "app/simulator/widgets/simulator_page_state.h"
#include "app/simulator/widgets/simulator_viewmodel.h"
#include "english_table.h"
#include "mosquitto_broker.h"
#include "qml_window.h"
#include "shared_broker.h"
#include "simulator_world.h"
#include "text_contrast.h"

#include <QDir>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace simulator_page_screen_test {

using test_support::MosquittoBroker;
using test_support::QmlWindow;
using test_support::counterTopic;
using test_support::servicesOf;
using test_support::SimulatorWorld;
using test_support::waitUntil;

// The page in a window of the given size with its state made here.
struct PageWindow {
    // The page is told not to make its own state, so the test builds one from the world's services
    // and hands it over as a property once the page is loaded.
    explicit PageWindow(SimulatorWorld& w)
        : window("SimulatorPage { objectName: \"page\"; anchors.fill: parent; makesState: false }", 1280, 800) {
        state = new SimulatorPageState(servicesOf(w));
        page()->setProperty("pageState", QVariant::fromValue(state));
        window.settle();
    }
    // The body runs before the window member is destroyed, so the state is disposed and deleted
    // while the page still exists.
    ~PageWindow() {
        state->dispose();
        delete state;
    }
    QQuickItem* page() const { return window.find(QStringLiteral("page")); }
    // Looks through the visual tree from the window's content item; the tests use the pointer as a
    // yes or no, so null means that no such item was found.
    QQuickItem* shown(const char* name) const { return QmlWindow::findVisual(window.window->contentItem(), QString::fromLatin1(name)); }
    void save(const char* name) {
        window.settle(100);
        // The folder is made first because saving an image does not create missing directories.
        // The macro must be a string literal, since it is joined with "/" at compile time.
        QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        EXPECT_TRUE(window.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
    }

    QmlWindow window;
    SimulatorPageState* state = nullptr;
};

// Every shown text below `item` reads at 4.5:1 or better on white.
void expectReadable(QQuickItem* item) {
    // A std::function instead of auto, so that the lambda can name itself for the recursion.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        for (QQuickItem* child : i->childItems()) {
            // Skipping a hidden child skips its whole subtree too, so texts in collapsed or
            // inactive parts are not measured.
            if (!child->isVisible()) continue;
            const QMetaObject* meta = child->metaObject();
            // Texts are recognised by having text, color and font properties, not by their type,
            // so labels and other controls with these three are checked as well.
            const bool isText = meta->indexOfProperty("text") >= 0 && meta->indexOfProperty("color") >= 0 &&
                                meta->indexOfProperty("font") >= 0 && !child->property("text").toString().isEmpty();
            // A disabled text is not measured, yet the walk still goes on into its children.
            if (isText && child->isEnabled()) {
                EXPECT_GE(test_support::textContrast(child, "color", QColor(Qt::white)), 4.5)
                    << child->property("text").toString().toStdString();
            }
            walk(child);
        }
    };
    walk(item);
}

class SimulatorPageScreen : public test_support::SimulatorBroker<SimulatorPageScreen> {};

TEST_F(SimulatorPageScreen, WatermarksWithoutAProjectAndWithoutDevices) {
    SimulatorWorld w(std::nullopt, false);
    PageWindow p(w);
    EXPECT_TRUE(p.shown("noProjectWatermark"));
    EXPECT_FALSE(p.shown("columnHeader"));
    p.save("simulator_tab_no_project.png");

    // The project is opened under the page that is already shown, so the change of watermark has
    // to come from notifications and not from building the page anew.
    w.open(MqttSettings());
    p.window.settle();
    EXPECT_FALSE(p.shown("noProjectWatermark"));
    EXPECT_TRUE(p.shown("columnHeader"));
    EXPECT_TRUE(p.shown("noDevicesWatermark"));
    expectReadable(p.page());
    p.save("simulator_tab_no_devices.png");
}

TEST_F(SimulatorPageScreen, ARunningSimulationShowsEveryKindOfRow) {
    SimulatorWorld w(settings("simpage-rows"));
    PageWindow p(w);
    SimulatorViewmodel& vm = *p.state->viewmodel();
    SimulatedDevice line;
    line.name = QStringLiteral("Packaging line");
    line.instanceCount = 3;
    // Each topic ends in a different condition: one sends every 500 ms, one is retained and sends
    // every 2 s, one has a wildcard and so cannot be published to, and one is never started.
    line.topics = {counterTopic(QStringLiteral("plant/line{n}/temperature"), 500),
                   counterTopic(QStringLiteral("plant/line{n}/status"), 2000, 2000, true),
                   counterTopic(QStringLiteral("plant/line{n}/#"), 1000), counterTopic(QStringLiteral("plant/line{n}/idle"), 1000)};
    // From here on the device that addDevice returned is used, not the one passed in.
    line = vm.addDevice(line);
    SimulatedDevice replay;
    replay.name = QStringLiteral("Night shift replay");
    replay.kind = DeviceKind::recorded;
    RecordedSource source;
    // Nothing in this test adds a recording with this id, so the replay's row is drawn for a
    // source that is not there.
    source.recordingId = QStringLiteral("gone");
    source.fileName = QStringLiteral("gone.rec");
    source.recordingName = QStringLiteral("Night shift");
    replay.recorded = source;
    replay = vm.addDevice(replay);
    SimulatedDevice fleet = vm.newVda5050Device();
    fleet.instanceCount = 3;
    fleet = vm.addDevice(fleet);
    SimulatedDevice edge = vm.newSparkplugDevice();
    edge.instanceCount = 2;
    edge = vm.addDevice(edge);
    SimulatedDevice later = vm.newVda5050Device();
    later.name = QStringLiteral("Spare robots");
    later.instanceCount = 2;
    // Two instances from 5 on are numbers 5 and 6. The device is never started, which puts a
    // stopped fleet beside the running one.
    later.firstInstance = 5;
    later = vm.addDevice(later);

    // The topics are started one by one so that the fourth stays idle; starting the whole device
    // would include it.
    vm.startTopic(line, line.topics[0]);
    vm.startTopic(line, line.topics[1]);
    vm.startTopic(line, line.topics[2]);
    vm.startDevice(fleet);
    vm.startDevice(edge);
    vm.selectDevice(fleet);
    ASSERT_TRUE(waitUntil([&] {
        SimulatedSparkplugDevice* sparkplug = vm.sparkplugOf(edge);
        // Without the check for an empty list the loop below would have nothing to reject, and the
        // wait could end before any edge node exists.
        if (!sparkplug || sparkplug->nodes().empty()) return false;
        for (const auto& node : sparkplug->nodes()) {
            if (node->state() != EdgeNodeState::online || node->sent() == 0) return false;
        }
        // At one message every 500 ms the fourth takes well over a second, so the counters in the
        // screenshot are no longer at their start.
        return vm.statsOf(line.topics[0]).sent > 3;
    }));
    // Gives the rows the chance of one more statistics update before they are checked. The result
    // of the wait is ignored: without a signal the test goes on after 1.5 s.
    QSignalSpy ticks(&w.simulator->runner(), &SimulatorRunner::statsChangedEvent);
    ticks.wait(1500);
    p.window.settle(100);

    for (const char* name : {"topicRow", "robotRow", "nodeRow", "noTopicsLine", "deviceHeader"}) {
        EXPECT_TRUE(p.shown(name)) << name;
    }
    expectReadable(p.page());
    p.save("simulator_tab_running.png");
    vm.stopAll();
}

// The header's buttons reach the view model; the list asks the page for
// the dialogs it cannot open itself.
TEST_F(SimulatorPageScreen, TheRowButtonsActAndAskForDialogs) {
    SimulatorWorld w(settings("simpage-buttons"));
    PageWindow p(w);
    SimulatorViewmodel& vm = *p.state->viewmodel();
    SimulatedDevice d;
    d.name = QStringLiteral("Pump");
    d.topics = {counterTopic(QStringLiteral("simpage/pump/a"), 1000), counterTopic(QStringLiteral("simpage/pump/b"), 1000)};
    d = vm.addDevice(d);
    p.window.settle();
    // One header row for the device and one row for each of its two topics.
    ASSERT_EQ(p.state->list()->rowCount(), 3);

    p.window.click(p.shown("startDeviceButton"));
    EXPECT_EQ(vm.runningCountOf(d), 2);
    // Only one of the two running topics is stopped, so the count falls from 2 to 1 and not to 0.
    p.window.click(p.shown("stopTopicButton"));
    EXPECT_EQ(vm.runningCountOf(d), 1);

    // The signals are looked up by their text signature, since the page is only known here as a
    // QQuickItem and offers no member pointer for them.
    QSignalSpy edit(p.page(), SIGNAL(editDeviceRequested(QString)));
    QSignalSpy remove(p.page(), SIGNAL(deleteTopicRequested(QString,QString)));
    p.window.click(p.shown("editDeviceButton"));
    p.window.click(p.shown("deleteTopicButton"));
    ASSERT_EQ(edit.count(), 1);
    EXPECT_EQ(edit.at(0).at(0).toString(), d.id);
    ASSERT_EQ(remove.count(), 1);
    EXPECT_EQ(remove.at(0).at(0).toString(), d.id);
    // The delete button only asks: both topics are still there because nobody answers the request
    // in this test.
    EXPECT_EQ(vm.deviceById(d.id)->topics.size(), 2u);

    // Folding removes the two topic rows and leaves the header, so 3 rows become 1. The device is
    // read again by its id for the check below.
    p.window.click(p.shown("expandButton"));
    EXPECT_EQ(p.state->list()->rowCount(), 1);
    EXPECT_FALSE(vm.isExpanded(*vm.deviceById(d.id)));
    vm.stopAll();
}

TEST_F(SimulatorPageScreen, ALostConnectionIsPassedUpOnlyWhileThePageExists) {
    SimulatorWorld w(settings("simpage-lost"));
    SimulatedDevice d;
    d.name = QStringLiteral("Pump");
    d.topics = {counterTopic(QStringLiteral("simpage/pump"), 1000)};
    {
        PageWindow p(w);
        // The spy must exist before the disconnect, as it records only what is emitted after its
        // construction.
        QSignalSpy bar(p.page(), SIGNAL(stoppedByDisconnect(QString)));
        d = p.state->viewmodel()->addDevice(d);
        p.state->viewmodel()->startDevice(d);
        test_support::runTask(w.adapter.disconnect());
        ASSERT_EQ(bar.count(), 1);
        // Compared through the translator, so the check holds for whatever text the key has.
        EXPECT_EQ(bar.at(0).at(0).toString(), VlmTranslator::instance().tr(QStringLiteral("simulator.stoppeddisconnected.error")));

        // Gone: nothing is shown any more.
        QSignalSpy stateBar(p.state, &SimulatorPageState::stoppedByDisconnect);
        // Disposes the state early while page and state both still exist, so silence afterwards
        // comes from the ended subscriptions and not from a deleted receiver. PageWindow's
        // destructor disposes it again, so dispose() has to bear a second call.
        p.state->dispose();
        // Connected again and started through the service itself, because the next disconnect must
        // have a running simulation to stop; otherwise the zero below would prove nothing.
        test_support::runTask(w.adapter.connect(settings("simpage-lost")));
        w.simulator->startDevice(d);
        test_support::runTask(w.adapter.disconnect());
        EXPECT_EQ(stateBar.count(), 0);
        // Still the one signal from the first disconnect.
        EXPECT_EQ(bar.count(), 1);
    }
}

}  // namespace simulator_page_screen_test

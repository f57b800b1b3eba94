// The main page's joins of the recorder tab to the tabs above it, without a
// window: a selected recording goes into the open project's simulation with
// its stored playback options and the simulator tab shows; the recording
// menu's discovery reaches the documentation service and shows its tab; the
// documentation tab's documented topics reach the simulator once joined.
#include "app/documentation/check_service.h"
#include "app/documentation/discovery_service.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/widgets/documentation_page_state.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/main_window/main_page_controller.h"
#include "app/recorder/engine/recorder_settings_store.h"
#include "app/recorder/widgets/recorder_command_state.h"
#include "app/recorder/widgets/recorder_page_state.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_library_actions.h"
#include "app/recorder/widgets/recording_menu.h"
#include "app/simulator/engine/simulator.h"
#include "app/model/simulation/simulation.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include "english_table.h"
#include "recorder_world.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace main_page_recorder_test {

using test_support::FixtureRecording;
using test_support::runTask;
using test_support::waitUntil;

// Ten messages 400,000 µs apart, so at 0 to 3,600,000 µs, inside a recording of 4,000,000 µs. The
// tests tell recordings apart by `id`; `name` is what a simulated device made from one is called.
FixtureRecording fixture(const QString& name, const QString& id) {
    FixtureRecording f;
    f.name = name;
    f.id = id;
    f.footerProject = "Plant";
    for (int i = 0; i < 10; ++i) f.messages.push_back({i * 400'000, "plant/a", "21.5"});
    f.durationMicros = 4'000'000;
    return f;
}

// The services live in the process-wide registry but work on the objects of `world`, so the two
// must be torn down in order. A test opens projects and writes recordings through `world`, then
// calls `build()` if it needs the recorder page.
struct MainPageRecorder : ::testing::Test {
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    Simulator* simulator = nullptr;
    DocumentationService* documentation = nullptr;
    std::unique_ptr<RecorderPageState> page;

    void SetUp() override {
        test_support::loadEnglish();
        auto& registry = ServiceRegistry::instance();
        // The registry outlives a single test, so it is emptied before this test's services go in.
        // It owns what is registered; the raw pointers kept here are valid until the reset in
        // `TearDown`.
        registry.reset();
        simulator = &registry.registerSingleton(
            std::make_unique<Simulator>(world.adapter, world.projects, &world.library, [](const TopicSubscription&) {}));
        documentation = &registry.registerSingleton(std::make_unique<DocumentationService>(&world.projects));
    }
    void TearDown() override {
        // The page goes first, while the services still exist, then the services, while the
        // `world` members they were built on still exist. Members are destroyed after `TearDown`,
        // so leaving this to them would reverse the order.
        page.reset();
        ServiceRegistry::instance().reset();
    }
    RecorderViewmodel& vm() { return *page->viewmodel(); }
    // Write at least one recording before calling this: it waits for a non-empty list and fails
    // after 2 seconds without one. A failed assertion here leaves this helper, not the calling
    // test.
    void build() {
        page = std::make_unique<RecorderPageState>(world.services());
        ASSERT_TRUE(waitUntil([&] { return !vm().recordings().isEmpty(); }, 2000));
    }
    // Looks a menu item up by its `value`. Without a match the map is empty, and reading "visible"
    // or "enabled" from it gives false, so a missing item looks the same as a hidden or disabled
    // one.
    QVariantMap entry(const QString& id, const QString& value) {
        for (const QVariant& item : page->menu()->itemsFor(id)) {
            if (item.toMap().value("value").toString() == value) return item.toMap();
        }
        return {};
    }
};

TEST_F(MainPageRecorder, AddsTheSelectedRecordingWithItsStoredOptionsAndShowsTheSimulator) {
    auto project = world.openProject("Plant");
    const RecordingInfo a = world.write(fixture("Line A", "a"));
    build();
    MainPageController controller;
    // Not joined yet: the button stays hidden and adds nothing.
    EXPECT_FALSE(page->commands()->addToSimulationShown());
    EXPECT_EQ(vm().libraryActions()->addToSimulation(), "");

    // The spy has to be in place before the join, as the signal is expected from `connectRecorder`
    // itself.
    QSignalSpy commandsChanged(page->commands(), &RecorderCommandState::changed);
    controller.connectRecorder(page.get());
    EXPECT_TRUE(page->commands()->addToSimulationShown());
    // Later counts are relative to this one, so the test holds whatever devices the opened project
    // starts with.
    const std::size_t before = simulator->devices().size();
    EXPECT_GE(commandsChanged.count(), 1);
    // The live recording selected: nothing added, the tab stays.
    vm().selectLive();
    EXPECT_FALSE(page->commands()->addToSimulationEnabled());
    EXPECT_EQ(controller.addToSimulation(page.get()), "");
    EXPECT_EQ(simulator->devices().size(), before);
    EXPECT_EQ(controller.currentTab(), MainPageController::kTopicViewerTab);

    runTask(vm().select(a));
    PlaybackOptions options = vm().options();
    options.speed = 0;  // the simulator replays at 1× instead
    options.loop = true;
    // The range runs from the second message (1 × 400,000) to the sixth (5 × 400,000), so it
    // differs from the whole recording at both ends and a lost bound would show.
    options.rangeStartMicros = 400'000;
    options.rangeEndMicros = 2'000'000;
    runTask(vm().applyOptions(options));
    // Read back by recording id, because the device must match what was stored, not the local
    // `options`.
    const auto stored = runTask(RecorderSettingsStore::playbackOptions("a"));
    ASSERT_TRUE(stored);

    ASSERT_TRUE(page->commands()->addToSimulationEnabled());
    const QString name = controller.addToSimulation(page.get());
    EXPECT_EQ(name, "Line A");
    EXPECT_EQ(controller.currentTab(), MainPageController::kSimulatorTab);
    ASSERT_EQ(simulator->devices().size(), before + 1);
    const SimulatedDevice& device = simulator->devices().back();
    EXPECT_EQ(device.name, name);
    ASSERT_EQ(device.kind, DeviceKind::recorded);
    ASSERT_TRUE(device.recorded.has_value());
    EXPECT_EQ(device.recorded->recordingId, "a");
    // Speed is the one field allowed to differ: 0 becomes 1. The loop flag and both range ends
    // must arrive as stored.
    PlaybackOptions expected = *stored;
    expected.speed = 1;
    EXPECT_EQ(device.recorded->playback, expected);
    // The project holds it too.
    const Simulation saved = Simulation::fromJson(project->simulation);
    // The test makes no save call, so adding the device must itself have updated the project's
    // simulation JSON.
    ASSERT_EQ(saved.devices.size(), before + 1);
    EXPECT_EQ(saved.devices.back().name, name);

    // A second add gets a name of its own.
    controller.setCurrentTab(MainPageController::kRecorderTab);
    // Recording "a" is still selected, so the same source is added twice; the second device must
    // not be called "Line A" again.
    const QString second = controller.addToSimulation(page.get());
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, name);
    EXPECT_EQ(simulator->devices().size(), before + 2);
}

TEST_F(MainPageRecorder, AFailedAddShowsItsErrorAndKeepsTheTab) {
    world.openProject("Plant");
    const RecordingInfo a = world.write(fixture("Line A", "a"));
    build();
    MainPageController controller;
    controller.setCurrentTab(MainPageController::kRecorderTab);
    controller.connectRecorder(page.get());
    QStringList errors;
    // Connected before anything can fail, so the list holds each error the page shows during the
    // test.
    QObject::connect(page.get(), &RecorderPageState::errorShown, [&](const QString& text) { errors << text; });
    page->setShown(true);
    runTask(vm().select(a));
    // The simulator refuses: the project is closed under it.
    vm().libraryActions()->setSimulationAdder([](const RecordingInfo&, const PlaybackOptions&) -> QString {
        // This adder is set after `connectRecorder`, so it is the one in place when the add runs.
        // Its message must reach the page word for word.
        throw StateError(QStringLiteral("No simulation here"));
    });
    // The exception must not escape to the caller: a failed add returns an empty name, just as an
    // add with the live recording selected does.
    EXPECT_EQ(controller.addToSimulation(page.get()), "");
    EXPECT_EQ(controller.currentTab(), MainPageController::kRecorderTab);
    EXPECT_EQ(errors, QStringList{"No simulation here"});
}

TEST_F(MainPageRecorder, DiscoverGoesToTheDocumentationServiceAndShowsItsTab) {
    world.write(fixture("Line A", "a"));
    // No project is open yet, which lets the checks below separate the two conditions: joining
    // makes the item visible, opening a project enables it.
    build();
    MainPageController controller;
    // Offered only once joined, and only with an open project.
    EXPECT_FALSE(entry("a", "discover").value("visible").toBool());
    controller.connectRecorder(page.get());
    EXPECT_TRUE(entry("a", "discover").value("visible").toBool());
    EXPECT_FALSE(entry("a", "discover").value("enabled").toBool());
    world.openProject("Plant");
    // Polled, since the menu may take up the newly opened project a little later.
    ASSERT_TRUE(waitUntil([&] { return entry("a", "discover").value("enabled").toBool(); }, 2000));

    QStringList requested;
    QObject::connect(documentation, &DocumentationService::discoverRequestedEvent,
                     [&](const DocDiscoverEventArgs& args) { requested << args.recordingId; });
    // Called on the controller directly, not through the menu item; the event must carry the same
    // recording id.
    controller.requestDiscover("a");
    EXPECT_EQ(requested, QStringList{"a"});
    EXPECT_EQ(controller.currentTab(), MainPageController::kDocumentationTab);
}

}  // namespace main_page_recorder_test

namespace main_page_documentation_test {

// The main page joins the documentation tab to the simulator: documented
// topics become simulated devices only once joined.
using main_page_recorder_test::MainPageRecorder;

// Shares the fixture for its registered services and `world`, but does not call `build()`, so
// `page` stays null. The using-declaration names the same class, as gtest requires for tests of
// one suite.
TEST_F(MainPageRecorder, JoinsTheDocumentationTabToTheSimulator) {
    world.openProject("Plant");
    DiscoveryService::Options d;
    d.projects = &world.projects;
    DiscoveryService discovery(d);
    CheckService::Options c;
    c.projectManager = &world.projects;
    CheckService check(c);
    // The view model is handed `discovery` and `check`, so both are declared before it and outlive
    // it.
    DocumentationViewmodel vm(DocumentationServices{*documentation, world.projects, discovery, check});
    DocumentationPageState state(&vm);
    auto topic = std::make_shared<DocNode>(QStringLiteral("plant/line/temp"));
    // Giving the node a topic spec makes it a documented topic, not just a level in the tree.
    topic->topic = TopicSpec();
    documentation->addNode(topic);
    EXPECT_THROW(vm.createSimulation(QStringLiteral("plant")), StateError);
    MainPageController controller;
    controller.connectDocumentation(&state);
    // The argument is the branch "plant"; the device made for "plant/line/temp" is named after the
    // last level, "temp".
    EXPECT_EQ(vm.createSimulation(QStringLiteral("plant")), QStringList{QStringLiteral("temp")});
    QStringList names;
    for (const SimulatedDevice& device : simulator->devices()) names << device.name;
    EXPECT_TRUE(names.contains(QStringLiteral("temp")));
    // Disposed from the user down to what it uses: the view model before the two services it was
    // given.
    vm.dispose();
    check.dispose();
    discovery.dispose();
}

}  // namespace main_page_documentation_test

// The recorder tab on screen in a window of 1280 x 800: a stored recording
// with its tabs, the list filtered and not, the menu, the details and folder
// dialogs; and, against mosquitto, a recording of load/# with the live
// overview, its per-topic counts beside mosquitto_sub's, and a replay that
// a running recording would record again.
#include "app/mqtt/mqtt_adapter.h"
#include "app/recorder/model/recorder_config.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/widgets/import_viewmodel.h"
#include "app/recorder/widgets/recorder_command_state.h"
#include "app/recorder/widgets/recorder_page_state.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_list_model.h"
#include "app/recorder/widgets/recording_overview_model.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/models/forms/abstract_control.h"

#include "english_table.h"
#include "fake_file_dialogs.h"
#include "qml_window.h"
#include "quick_file_dialog.h"
#include "recorder_world.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace recorder_tab_screen_test {

using test_support::FixtureRecording;
using test_support::QmlWindow;
using test_support::runTask;
using test_support::waitUntil;

void shoot(QmlWindow& w, const QString& name) {
    QTest::mouseMove(w.window, QPoint(1270, 790));
    w.settle(400);
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    w.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
#else
    Q_UNUSED(name);
#endif
}

// The page over the world's services, with the window's dialogs.
struct TabWindow {
    std::unique_ptr<RecorderPageState> state;
    QmlWindow window;
    std::unique_ptr<VlmDialogService> dialogs;
    QQuickItem* page = nullptr;

    explicit TabWindow(test_support::RecorderWorld& world)
        : state(std::make_unique<RecorderPageState>(world.services())),
          window("property var pageState: null\nproperty var dialogService: null\n"
                 "RecorderPage { id: page; objectName: \"recorderPage\"; anchors.fill: parent; makesState: false; pageState: root.pageState; "
                 "dialogs: root.dialogService }\n"
                 "function openFolderDialog(current, fallback) { page.recorderDialogs._simple(\"recordingsfolder.title\", "
                 "page.recorderDialogs.folderDialog, { current: current, defaultFolder: fallback }, 560, f => {}) }\n"
                 "id: root\n",
                 1280, 800) {
        dialogs = std::make_unique<VlmDialogService>(&window.engine);
        dialogs->setHost(window.window->contentItem());
        window.root->setProperty("dialogService", QVariant::fromValue<QObject*>(dialogs.get()));
        window.root->setProperty("pageState", QVariant::fromValue<QObject*>(state.get()));
        page = window.find(QStringLiteral("recorderPage"));
        window.settle(300);
    }
    ~TabWindow() { state->dispose(); }
    QObject* recorderDialogs() const { return qvariant_cast<QObject*>(page->property("recorderDialogs")); }
};

FixtureRecording plant(const QString& name, const QString& id, int minutes) {
    FixtureRecording f;
    f.name = name;
    f.id = id;
    f.footerProject = "Plant";
    f.startedAt = DateTime::local(2024, 6, 1, 8 + minutes / 60, minutes % 60, 0);
    const char* topics[] = {"plant/line1/temperature", "plant/line1/state", "plant/line2/pressure", "plant/truck/gps"};
    const char* payloads[] = {"21.5", "{\"mode\":\"run\",\"speed\":3}", "1.013", "48.137,11.575"};
    for (int i = 0; i < 400; ++i) f.messages.push_back({qint64(i) * 250'000, topics[i % 4], payloads[i % 4]});
    f.durationMicros = 100'000'000;
    f.bookmarks = {Bookmark{30'000'000, "Valve opened"}};
    return f;
}

struct TabScreen : ::testing::Test {
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    void SetUp() override { test_support::loadEnglish(); }
    void TearDown() override { FileDialogs::setCurrent(nullptr); }
};

TEST_F(TabScreen, AStoredRecordingTheListTheMenuAndTheDialogs) {
    world.openProject("Plant");
    world.write(plant("Morning shift", "m", 0));
    world.write(plant("Night shift", "n", 90));
    FixtureRecording lab = plant("Lab run", "l", 120);
    lab.footerProject = "Lab";
    world.write(lab);
    TabWindow w(world);
    RecorderViewmodel& vm = *w.state->viewmodel();
    ASSERT_TRUE(waitUntil([&] { return vm.selected().has_value(); }, 5000));
    EXPECT_EQ(vm.selected()->footer.name, "Night shift") << "the newest visible recording";
    w.window.settle(500);
    QQuickItem* tabs = w.window.find("recordingTabs");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->findChild<QQuickItem*>("headTitle")->property("text").toString(), "Night shift");
    EXPECT_EQ(w.state->list()->count(), 2);
    shoot(w.window, "recorder_tab_selected");

    // The timeline tab, then the overview again.
    w.window.click(w.window.find("recordingTab1"));
    w.window.settle(500);
    shoot(w.window, "recorder_tab_timeline");
    w.window.click(w.window.find("recordingTab0"));

    // The list of every project.
    w.window.click(w.window.find("projectFilterButton"));
    ASSERT_TRUE(waitUntil([&] { return w.state->list()->count() == 3; }, 2000));
    EXPECT_EQ(w.window.find("filterLine")->property("text").toString(), "All projects: 3 recordings");
    shoot(w.window, "recorder_list_unfiltered");
    w.window.click(w.window.find("projectFilterButton"));
    ASSERT_TRUE(waitUntil([&] { return w.state->list()->count() == 2; }, 2000));

    // The menu at the selected item's right click.
    QQuickItem* item = w.window.find("recordingItem");
    ASSERT_TRUE(item);
    w.window.click(item, Qt::RightButton, QPointF(120, 30));
    w.window.settle(300);
    QQuickItem* trim = w.window.find("recordingMenu_trim");
    ASSERT_TRUE(trim);
    EXPECT_FALSE(trim->isEnabled()) << "no range is set";
    ASSERT_TRUE(w.window.find("recordingMenu_rename"));
    EXPECT_TRUE(w.window.find("recordingMenu_rename")->isEnabled());
    ASSERT_TRUE(w.window.root->findChild<QQuickItem*>("recordingMenu_discover"));
    EXPECT_FALSE(w.window.root->findChild<QQuickItem*>("recordingMenu_discover")->isVisible()) << "discovery stays hidden";
    shoot(w.window, "recorder_menu");
    QTest::keyClick(w.window.window, Qt::Key_Escape);
    w.window.settle(200);

    // The details dialog of the selected recording.
    QMetaObject::invokeMethod(w.recorderDialogs(), "onMenuAction", Q_ARG(QVariant, QString("n")), Q_ARG(QVariant, QString("edit")));
    w.window.settle(400);
    QQuickItem* nameField = w.window.find("detailsNameField");
    ASSERT_TRUE(nameField);
    shoot(w.window, "recording_details_dialog");
    QTest::keyClick(w.window.window, Qt::Key_Escape);
    w.window.settle(300);

    QMetaObject::invokeMethod(w.window.root.get(), "openFolderDialog", Q_ARG(QVariant, QString("/home/user/Documents/Ombrix/Recordings")),
                              Q_ARG(QVariant, QString("/home/user/Documents/Ombrix/Recordings")));
    w.window.settle(400);
    QQuickItem* fallback = w.window.find("defaultFolderButton");
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(fallback->isEnabled()) << "the chosen folder is the default";
    shoot(w.window, "recordings_folder_dialog");
    QTest::keyClick(w.window.window, Qt::Key_Escape);
    w.window.settle(200);
}

// Import through the window: the list's import button, the import dialog's
// choose button, the window's own file dialog played as a user, and the
// imported recording listed with the messages of the chosen file.
TEST_F(TabScreen, ARecordingImportedFromAFileChosenInTheWindowIsListed) {
    FileDialogs::setCurrent(nullptr);
    world.openProject("Plant");
    QTemporaryDir captures;
    {
        QFile capture(captures.filePath("boiler.txt"));
        ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
        capture.write("plant/boiler/temp 81.5\nplant/boiler/temp 82.0\nplant/boiler/state on\n");
    }
    TabWindow w(world);
    RecorderViewmodel& vm = *w.state->viewmodel();
    QQuickItem* importButton = w.window.find("importButton");
    ASSERT_TRUE(importButton);
    ASSERT_TRUE(waitUntil([&] { return importButton->isEnabled(); }, 5000));
    w.window.click(importButton);
    ASSERT_TRUE(waitUntil([&] { return w.dialogs->openDialogs().size() == 1; }, 5000));
    QQuickItem* body = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        body = qvariant_cast<QQuickItem*>(w.dialogs->openDialogs().last()->property("contentObject"));
        return body && body->findChild<QQuickItem*>("importChoose");
    }, 5000));
    w.window.settle(200);
    w.window.click(body->findChild<QQuickItem*>("importChoose"));

    test_support::QuickFileDialog files = test_support::QuickFileDialog::waitFor(w.window.window);
    ASSERT_TRUE(files.found()) << "no file dialog was shown";
    EXPECT_EQ(files.title(), "Choose a file to import");
    ASSERT_TRUE(files.goTo(captures.path()));
    ASSERT_TRUE(files.select("boiler.txt"));
    shoot(w.window, "import_file_dialog");
    ASSERT_TRUE(files.accept());
    auto* form = qobject_cast<ImportViewmodel*>(body->property("viewModel").value<QObject*>());
    ASSERT_TRUE(form);
    ASSERT_TRUE(waitUntil([&] { return form->control("name")->value().toString() == "boiler"; }, 5000));
    EXPECT_EQ(form->control("file")->value().toString(), "boiler.txt");
    w.window.click(body->findChild<QQuickItem*>("importButton"));
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordingInfo& info : vm.recordings()) {
            if (info.footer.name == "boiler") return true;
        }
        return false;
    }, 10000)) << "the imported recording is not listed";
    EXPECT_TRUE(w.dialogs->openDialogs().isEmpty());
}

// A folder picker that cannot be shown says why in the folder dialog.
TEST_F(TabScreen, AFolderPickerThatCannotBeShownSaysWhyInTheFolderDialog) {
    auto files = std::make_shared<test_support::FakeFileDialogs>();
    files->failure = "The file dialog could not be opened: there is no window to show it in";
    FileDialogs::setCurrent(files);
    TabWindow w(world);
    QMetaObject::invokeMethod(w.window.root.get(), "openFolderDialog", Q_ARG(QVariant, QString("/srv/recordings")),
                              Q_ARG(QVariant, QString("/home/user/Documents/Ombrix/Recordings")));
    w.window.settle(400);
    QQuickItem* choose = w.window.find("chooseFolderButton");
    ASSERT_TRUE(choose);
    w.window.click(choose);
    QQuickItem* error = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (error = w.window.find("folderPickerError")) != nullptr; }, 3000));
    EXPECT_EQ(error->property("text").toString(), *files->failure);
    EXPECT_EQ(w.window.find("chosenFolder")->property("text").toString(), "/srv/recordings");
    shoot(w.window, "recordings_folder_dialog_picker_error");
}

// Against mosquitto: record load/# while mosquitto_pub sends; the live item
// and overview count up; on stop the new recording is selected and its
// per-topic counts are mosquitto_sub's. A replay onto a recorded topic asks
// first, and "no" publishes nothing.
class TabAgainstBroker : public test_support::SharedBroker<TabAgainstBroker> {};

TEST_F(TabAgainstBroker, RecordsLoadSelectsTheRecordingAndAsksBeforeARecordedReplay) {
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    test_support::loadEnglish();
    world.openProject("Load", _broker);
    runTask(world.adapter.connect(world.projects.currentProject()->mqttSettings));
    TabWindow w(world);
    RecorderViewmodel& vm = *w.state->viewmodel();
    EXPECT_TRUE(w.window.find("recordingListWatermark")->isVisible());

    RecorderConfig config;
    config.name = "Load test";
    RecorderFilter filter;
    filter.filter = "load/#";
    config.filters = {filter};
    w.state->commands()->startRecording(QString::fromStdString(config.toJson().dump()));
    ASSERT_TRUE(waitUntil([&] { return world.recorder->state() == RecorderState::recording; }, 10000));
    ASSERT_TRUE(vm.liveSelected());

    constexpr int kTopics = 5;
    constexpr int kEach = 40;
    std::unique_ptr<QProcess> sub(_broker->startClient(
        "mosquitto_sub", {"-t", "load/#", "-v", "-q", "1", "-C", QString::number(kTopics * kEach), "-W", "30"}));
    ASSERT_TRUE(waitUntil([&] { return _broker->log().count("Sending SUBACK to") >= 2; }, 10000));
    QTest::qWait(200);
    std::vector<std::unique_ptr<QProcess>> pubs;
    for (int t = 0; t < kTopics; ++t) {
        pubs.emplace_back(_broker->startClient("mosquitto_pub", {"-t", QStringLiteral("load/t%1").arg(t), "-m", "x", "-q",
                                                                 "1", "--repeat", QString::number(kEach)}));
    }
    for (auto& pub : pubs) ASSERT_TRUE(pub->waitForFinished(20000));
    ASSERT_TRUE(sub->waitForFinished(35000));
    QMap<QString, int> seen;
    for (const QString& line : QString::fromUtf8(sub->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        ++seen[line.section(' ', 0, 0)];
    ASSERT_EQ(seen.size(), kTopics);

    ASSERT_TRUE(waitUntil([&] { return world.recorder->storedMessages() == kTopics * kEach; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return w.state->overview()->rowCount() == kTopics; }, 3000));
    EXPECT_EQ(w.state->overview()->mode(), "live");
    EXPECT_TRUE(w.state->list()->liveShown());
    EXPECT_FALSE(w.state->list()->watermarkShown()) << "the live item alone, without watermark";
    ASSERT_TRUE(waitUntil([&] { return w.state->list()->liveMeta().contains(QStringLiteral("%1 messages").arg(kTopics * kEach)); }, 3000))
        << w.state->list()->liveMeta().toStdString();
    for (const auto& row : w.state->overview()->rows()) {
        EXPECT_EQ(row.gaps, "–");
        EXPECT_FALSE(row.played);
    }
    shoot(w.window, "recorder_tab_recording");

    w.state->commands()->stopRecording();
    ASSERT_TRUE(waitUntil([&] { return vm.selected().has_value(); }, 10000));
    EXPECT_EQ(vm.selected()->footer.name, "Load test");
    ASSERT_TRUE(waitUntil([&] { return w.state->overview()->mode() == "stored" && w.state->overview()->rowCount() == kTopics; }, 3000));
    for (const auto& row : w.state->overview()->rows()) EXPECT_EQ(row.messages, QString::number(seen.value(row.key))) << row.key.toStdString();
    ASSERT_TRUE(waitUntil([&] { return w.window.find("recordingTabs") != nullptr; }, 3000));

    // A second recording runs on replay/#; the replay rewrites load/ onto it: play asks first.
    const RecordingInfo stored = *vm.selected();
    RecorderConfig second = config;
    second.name = "Replay catcher";
    second.filters.first().filter = "replay/#";
    runTask(vm.startRecording(second));
    ASSERT_EQ(world.recorder->state(), RecorderState::recording);
    EXPECT_TRUE(vm.liveSelected());
    runTask(vm.select(stored));
    PlaybackOptions options = vm.options();
    options.remaps = {TopicRemap{"load/", "replay/"}};
    runTask(vm.applyOptions(options));
    EXPECT_TRUE(w.state->commands()->playbackWouldBeRecorded());
    QMetaObject::invokeMethod(w.recorderDialogs(), "play");
    w.window.settle(300);
    QObjectList open = w.dialogs->openDialogs();
    ASSERT_EQ(open.size(), 1) << "the confirmation";
    shoot(w.window, "recorder_replay_confirmation");
    w.dialogs->popRoute(false);  // "no"
    w.window.settle(500);
    EXPECT_EQ(world.playback.state(), PlaybackState::stopped);
    EXPECT_EQ(world.recorder->storedMessages(), 0) << "nothing was published";
    runTask(vm.stopRecording());

    // Paused: play resumes, pause is off, stop is on; the recording cannot be deleted meanwhile.
    runTask(vm.select(stored));
    PlaybackOptions slow = vm.options();
    slow.remaps.clear();
    slow.speed = 0.1;
    runTask(vm.applyOptions(slow));
    RecorderCommandState& commands = *w.state->commands();
    ASSERT_TRUE(commands.playEnabled());
    commands.play();
    ASSERT_TRUE(waitUntil([&] { return commands.pauseEnabled(); }, 5000));
    EXPECT_FALSE(commands.playEnabled());
    commands.pause();
    ASSERT_TRUE(waitUntil([&] { return vm.playbackState() == PlaybackState::paused; }, 5000));
    EXPECT_TRUE(commands.playEnabled());
    EXPECT_FALSE(commands.pauseEnabled());
    EXPECT_TRUE(commands.stopPlaybackEnabled());
    auto deletable = [&] {
        for (const auto& row : w.state->list()->rows())
            if (row.key == stored.header.id) return row.canDelete;
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return !deletable(); }, 3000)) << "a playing recording cannot be deleted";
    commands.stopPlayback();
    ASSERT_TRUE(waitUntil([&] { return vm.playbackState() == PlaybackState::stopped; }, 5000));
    EXPECT_TRUE(waitUntil(deletable, 3000));
    runTask(world.adapter.disconnect());
}

}  // namespace recorder_tab_screen_test

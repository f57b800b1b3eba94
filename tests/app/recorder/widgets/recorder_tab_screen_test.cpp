// The recorder tab on screen in a window of 1280 x 800: a stored recording
// with its tabs, the list filtered and not, the menu, the details and folder
// dialogs; and, against mosquitto, a recording of load/# with the live
// overview, its per-topic counts beside mosquitto_sub's, and a replay that
// a running recording would record again.
#include "app/mqtt/mqtt_adapter.h"
#include "app/model/recording/recorder_config.h"
#include "app/recorder/widgets/anonymize_viewmodel.h"
#include "app/recorder/widgets/compare_viewmodel.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/widgets/import_viewmodel.h"
#include "app/recorder/widgets/recorder_command_state.h"
#include "app/recorder/widgets/recorder_page_state.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_list_model.h"
#include "app/recorder/widgets/recording_charts_viewmodel.h"
#include "app/recorder/widgets/recording_overview_model.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/models/forms/abstract_control.h"

#include "english_table.h"
#include "fake_file_dialogs.h"
#include "qml_window.h"
#include "quick_file_dialog.h"
#include "recorder_world.h"
#include "recording_test_files.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"
#include "text_contrast.h"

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

// Parks the mouse in the bottom right corner so that no item is drawn as hovered, and waits for
// animations to end. Both happen without a screenshot folder too, so a test goes through the same
// steps in either build.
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
    // The state is declared before the window and so outlives it, since the page in the window
    // refers to it until the end.
    std::unique_ptr<RecorderPageState> state;
    QmlWindow window;
    std::unique_ptr<VlmDialogService> dialogs;
    QQuickItem* page = nullptr;

    // Loads the page in a small QML root whose two properties start as null and are filled in the
    // body. With makesState off, the page works on the state given here, which lets a test reach
    // the same view model as the screen. The helper openFolderDialog opens the folder dialog with
    // chosen paths and drops its result.
    explicit TabWindow(test_support::RecorderWorld& world)
        : state(std::make_unique<RecorderPageState>(world.services())),
          window("property var pageState: null\nproperty var dialogService: null\n"
                 "RecorderPage { id: page; objectName: \"recorderPage\"; anchors.fill: parent; makesState: false; pageState: root.pageState; "
                 "dialogs: root.dialogService }\n"
                 "function openFolderDialog(current, fallback) { page.recorderDialogs._simple(\"recordingsfolder.title\", "
                 "page.recorderDialogs.folderDialog, { current: current, defaultFolder: fallback }, 560, f => {}) }\n"
                 "id: root\n",
                 1280, 800) {
        // The dialog service needs the window's engine and content item, so it can only be made
        // once the window exists. It is handed over before the state, so the page has its dialogs
        // when the state arrives.
        dialogs = std::make_unique<VlmDialogService>(&window.engine);
        dialogs->setHost(window.window->contentItem());
        window.root->setProperty("dialogService", QVariant::fromValue<QObject*>(dialogs.get()));
        window.root->setProperty("pageState", QVariant::fromValue<QObject*>(state.get()));
        page = window.find(QStringLiteral("recorderPage"));
        window.settle(300);
    }
    // The state is shut down while the window and the dialogs are still alive.
    ~TabWindow() { state->dispose(); }
    QObject* recorderDialogs() const { return qvariant_cast<QObject*>(page->property("recorderDialogs")); }
};

// Builds 400 messages, one every 250 ms, over four topics in turn, so each topic gets 100 messages
// that are 1 s apart. The last one falls at 99.75 s of the 100 s duration. The minutes count from
// 8:00 and decide which recording is the newest: 90 gives 9:30.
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
    // Declared before the world, so the settings are redirected by the time the world is built.
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    void SetUp() override { test_support::loadEnglish(); }
    // The current file dialogs are global, so a fake one left in place would carry over into the
    // next test.
    void TearDown() override { FileDialogs::setCurrent(nullptr); }
};

TEST_F(TabScreen, AStoredRecordingTheListTheMenuAndTheDialogs) {
    world.openProject("Plant");
    world.write(plant("Morning shift", "m", 0));
    world.write(plant("Night shift", "n", 90));
    // Starting at 10:00, this is the newest recording of all, but it belongs to another project.
    // The list therefore shows two recordings and selects Night shift from 9:30.
    FixtureRecording lab = plant("Lab run", "l", 120);
    lab.footerProject = "Lab";
    world.write(lab);
    TabWindow w(world);
    RecorderViewmodel& vm = *w.state->viewmodel();
    // The library loads after the window is up, so the selection is waited for.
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
    // The filter is put back before the menu is opened, so the steps below work on the recordings
    // of the open project.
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
    // The entry has to exist and yet be hidden. Its existence is asserted first, since the
    // visibility could not be read from a null pointer.
    ASSERT_TRUE(w.window.root->findChild<QQuickItem*>("recordingMenu_discover"));
    EXPECT_FALSE(w.window.root->findChild<QQuickItem*>("recordingMenu_discover")->isVisible()) << "discovery stays hidden";
    shoot(w.window, "recorder_menu");
    // An open menu would lie over the page in the next steps.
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

    // QML functions without declared types take their arguments as QVariant. The current folder
    // and the default are the same path here, so the button that returns to the default has
    // nothing to do and is off.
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

// Every item of the window whose text starts with `start`.
QList<QQuickItem*> textsStartingWith(QQuickItem* item, const QString& start) {
    QList<QQuickItem*> found;
    // Walks the visual children, which also reaches delegates that are not QObject children of the
    // item they are drawn in. A hidden child is still descended into but adds nothing, as an item
    // counts as visible only when its parents are.
    for (QQuickItem* child : item->childItems()) {
        if (child->isVisible() && child->property("text").toString().startsWith(start)) found << child;
        found << textsStartingWith(child, start);
    }
    return found;
}

// Every shown item of the visual tree under `item` with this object name.
QList<QQuickItem*> shownNamed(QQuickItem* item, const QString& name) {
    QList<QQuickItem*> found;
    for (QQuickItem* child : item->childItems()) {
        // A hidden item ends the search of its branch. The item passed in is not tested itself,
        // only what lies under it.
        if (!child->isVisible()) continue;
        if (child->objectName() == name) found << child;
        found << shownNamed(child, name);
    }
    return found;
}

// The item lies within the window's 1280 x 800.
bool onScreen(QmlWindow& w, QQuickItem* item) {
    // Compares the outline alone: an item cut off by a clipping parent would still pass. For that
    // reason the anonymise rule below is also checked against its own row.
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return r.left() >= 0 && r.top() >= 0 && r.right() <= w.window->width() && r.bottom() <= w.window->height();
}

// The longest texts the tab gets at 1280 x 800: two parts of a split whose
// names of 100 characters differ only at their ends, a topic of 200
// characters sent every 459 to 558 ms, the comparison's first press, and the
// dialogs of the recording menu opened over the page.
TEST_F(TabScreen, LongNamesAndTopicsFitThePageAndItsDialogs) {
    world.openProject("Plant");
    const QString stem = QStringLiteral("Line 2 commissioning run with the new valve controller and the second packing robot at dawn");
    QString longTopic = QStringLiteral("plant/line2/conveyor");
    for (int i = 1; longTopic.size() < 200; ++i) longTopic += QStringLiteral("/segment%1").arg(i);
    // Cut to 188 characters, then given an ending of 12, which makes exactly 200. The distinct
    // ending is what an elision in the middle has to keep visible.
    longTopic = longTopic.left(188) + QStringLiteral("/motor/speed");
    ASSERT_EQ(longTopic.size(), 200);
    FixtureRecording first = plant(stem + QStringLiteral(" (part 1)"), "p1", 0);
    FixtureRecording second = plant(stem + QStringLiteral(" (part 2)"), "p2", 30);
    qint64 t = 0;
    for (int i = 0; i < 61; ++i) {
        second.messages.push_back({t, longTopic, QByteArray::number(1200 + i)});
        // The gap depends on i * 37 % 100. It is 0 for i = 0, which gives 459 ms, and 99 for i =
        // 27, since 27 * 37 is 999, which gives 558 ms. The gap added after the last message is
        // followed by nothing and does not count.
        t += 459'000 + (i * 37 % 100) * 1000;
    }
    // The new messages were appended behind those of the plant, which run to 99.75 s, so they are
    // merged into time order. A stable sort keeps the plant's message in front of the long topic's
    // where both stand at time 0.
    std::stable_sort(second.messages.begin(), second.messages.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    ASSERT_EQ(second.name.size(), 100) << "the longest name a recording takes";
    world.write(first);
    world.write(second);
    TabWindow w(world);
    RecorderViewmodel& vm = *w.state->viewmodel();
    ASSERT_TRUE(waitUntil([&] { return vm.selected().has_value(); }, 5000));
    // The second part starts at 8:30, half an hour after the first, and is selected as the newest.
    EXPECT_EQ(vm.selected()->header.id, "p2");
    w.window.settle(500);

    // The list keeps the ends of the names, where the parts differ.
    const QList<QQuickItem*> titles = shownNamed(w.window.window->contentItem(), QStringLiteral("recordingTitle"));
    ASSERT_EQ(titles.size(), 2);
    for (QQuickItem* title : titles) {
        // Both names must really be too long for the list, or the check of where they are
        // shortened would prove nothing.
        EXPECT_TRUE(title->property("truncated").toBool());
        EXPECT_EQ(title->property("elide").toInt(), int(Qt::ElideMiddle));
    }
    // The date, duration and size of each stand whole under its name.
    for (QQuickItem* meta : shownNamed(w.window.window->contentItem(), QStringLiteral("recordingMeta")))
        EXPECT_FALSE(meta->property("truncated").toBool()) << meta->property("text").toString().toStdString();
    // The overview's table fits its pane: no sideways scrolling at 1280 px.
    QQuickItem* table = w.window.find("overviewTable");
    ASSERT_TRUE(table);
    // A content no wider than the table leaves nothing to scroll sideways.
    EXPECT_LE(table->property("contentWidth").toReal(), table->width());
    shoot(w.window, "recorder_long_names_overview");

    // Compare: B shows what the form holds, and the first press says what is missing.
    w.window.click(w.window.find("recordingTab4"));
    w.window.settle(500);
    QQuickItem* box = w.window.find("recordingBox");
    ASSERT_TRUE(box);
    // Nothing is chosen yet, so the box shows its prompt instead of quietly offering the first
    // recording.
    EXPECT_EQ(box->property("currentIndex").toInt(), -1);
    EXPECT_EQ(box->property("displayText").toString(), "Choose a recording");
    QQuickItem* options = w.window.find("compareOptions");
    QObject* flick = options->property("contentItem").value<QObject*>();
    ASSERT_TRUE(flick);
    // Scrolls the form to its end, where the button is. In a form longer than its pane, the press
    // then has to scroll back for the error to be seen. The lower bound of 0 covers a form that
    // fits without scrolling.
    flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toReal() - options->height()));
    w.window.settle(100);
    w.window.click(w.window.find("compareButton"));
    w.window.settle(300);
    QQuickItem* error = w.window.find("recordingError");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->property("text").toString(), "Choose a recording to compare with");
    // Both outlines are brought into scene coordinates, because the message moves with the
    // scrolled content while the pane stays where it is.
    const QRectF shown = options->mapRectToScene(QRectF(0, 0, options->width(), options->height()));
    const QRectF at = error->mapRectToScene(QRectF(0, 0, error->width(), error->height()));
    EXPECT_TRUE(shown.contains(at)) << "the message is scrolled into view";
    // The keyboard focus goes to the field that is missing its value.
    EXPECT_TRUE(box->hasActiveFocus());
    shoot(w.window, "recorder_compare_first_press");

    // With B chosen: the long topic, the messages and the intervals fit their columns.
    QQuickItem* compareTab = w.window.find("compareTab");
    auto* compare = qobject_cast<CompareViewmodel*>(compareTab->property("viewmodel").value<QObject*>());
    ASSERT_TRUE(compare);
    // The choice is made on the form and not in the popup. The box has to follow it, which the
    // index and the text below confirm.
    qobject_cast<FormControl*>(compare->form()->control("recording"))->updateFromUser(QStringLiteral("p1"));
    w.window.settle(100);
    EXPECT_EQ(box->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(box->property("displayText").toString().startsWith(stem)) << box->property("displayText").toString().toStdString();
    // Runs until the comparison is finished, so a missing result is a failure and not a matter of
    // waiting longer.
    runTask(compare->compare());
    ASSERT_TRUE(compare->hasResult()) << compare->errorText().toStdString();
    w.window.settle(400);
    // Starts at 1, so the heading of the first column is not part of this check.
    for (int column = 1; column < 5; ++column) {
        QQuickItem* header = w.window.find(QStringLiteral("compareHeader%1").arg(column));
        ASSERT_TRUE(header);
        EXPECT_FALSE(header->property("truncated").toBool()) << column;
    }
    // The topic of 200 characters keeps its start and its end; the short ones show whole.
    int longRows = 0;
    // The check works in both directions: the long topic must be shortened, and each of the short
    // ones must not be.
    for (QQuickItem* cell : shownNamed(w.window.window->contentItem(), QStringLiteral("compareTopic"))) {
        const bool isLong = cell->property("text").toString() == longTopic;
        longRows += isLong;
        EXPECT_EQ(cell->property("truncated").toBool(), isLong) << cell->property("text").toString().toStdString();
        if (isLong) EXPECT_EQ(cell->property("elide").toInt(), int(Qt::ElideMiddle));
    }
    // Without this count the loop would also pass if the long topic had no row at all.
    EXPECT_EQ(longRows, 1);
    shoot(w.window, "recorder_compare_long_topic");

    // Charts of the long topic: its histogram's bars span 459 to 558 ms.
    w.window.click(w.window.find("recordingTab3"));
    w.window.settle(300);
    auto* charts = qobject_cast<RecordingChartsViewmodel*>(w.window.find("chartsTab")->property("viewmodel").value<QObject*>());
    ASSERT_TRUE(charts);
    charts->chooseTopic(longTopic);
    // The analysis has to be stored and the charts have to be done loading before the bins are
    // read, or they could still be empty.
    ASSERT_TRUE(waitUntil([&] { return world.analysis.cached(*vm.selected()) != nullptr && !charts->loading(); }, 5000));
    w.window.settle(400);
    const QList<IntervalBin> bins = charts->intervalBins();
    ASSERT_FALSE(bins.isEmpty());
    // The bins start at the shortest gap and end at the longest, as produced for i = 0 and i = 27
    // above, and not at rounded values around them.
    EXPECT_EQ(bins.first().fromMicros, 459'000);
    EXPECT_EQ(bins.last().toMicros, 558'000);
    shoot(w.window, "recorder_charts_long_topic");

    // The anonymise dialog: a rule with a fixed value shows the value and the
    // remove button on screen, and refuses an empty value.
    QMetaObject::invokeMethod(w.recorderDialogs(), "onMenuAction", Q_ARG(QVariant, QString("p2")), Q_ARG(QVariant, QString("anonymize")));
    w.window.settle(400);
    auto* anonymize = qobject_cast<AnonymizeViewmodel*>(w.window.find("anonymizeDialog")->property("viewModel").value<QObject*>());
    ASSERT_TRUE(anonymize);
    anonymize->addRule();
    // The dialog already holds a rule at index 0, so the added one is at index 1.
    qobject_cast<FormControl*>(anonymize->ruleAt(1)->control("target"))->updateFromUser(QStringLiteral("jsonPath"));
    qobject_cast<FormControl*>(anonymize->ruleAt(1)->control("detail"))->updateFromUser(QStringLiteral("$.operator.name"));
    qobject_cast<FormControl*>(anonymize->ruleAt(1)->control("action"))->updateFromUser(QStringLiteral("fixed"));
    w.window.settle(200);
    // Applied with the value still empty, which an action of fixed does not accept.
    w.window.click(w.window.find("anonymizeApply"));
    w.window.settle(300);
    EXPECT_EQ(w.dialogs->openDialogs().size(), 1) << "an empty fixed value keeps the dialog open";
    EXPECT_EQ(anonymize->ruleAt(1)->control("value")->errorText(), "This field is required");
    QQuickItem* rule = w.window.find("anonymizeRule1");
    ASSERT_TRUE(rule);
    for (const QString name : {"anonymizeValue", "anonymizeRemove", "anonymizeTargetLabel", "anonymizeActionLabel"}) {
        const QList<QQuickItem*> parts = shownNamed(rule, name);
        // Exactly one of each has to be shown in the row; the index 0 used below relies on it.
        ASSERT_EQ(parts.size(), 1) << name.toStdString();
        EXPECT_TRUE(onScreen(w.window, parts[0])) << name.toStdString();
        // The row clips what lies beyond its width: each part lies within it.
        const QRectF inRow = parts[0]->mapRectToItem(rule, QRectF(0, 0, parts[0]->width(), parts[0]->height()));
        EXPECT_TRUE(QRectF(0, 0, rule->width(), rule->height()).contains(inRow))
            << name.toStdString() << " at " << inRow.x() << "+" << inRow.width() << " of " << rule->width();
    }
    EXPECT_EQ(shownNamed(rule, QStringLiteral("anonymizeTargetLabel"))[0]->property("text").toString(), "What");
    EXPECT_EQ(shownNamed(rule, QStringLiteral("anonymizeActionLabel"))[0]->property("text").toString(), "How");
    shoot(w.window, "recorder_anonymize_dialog");
    // Closing with an empty value ends the dialog without a result, so the recording stays as it
    // is for the next dialog.
    w.dialogs->popRoute(QVariant());
    w.window.settle(300);

    // The merge dialog names the recording it merges.
    QMetaObject::invokeMethod(w.recorderDialogs(), "onMenuAction", Q_ARG(QVariant, QString("p2")), Q_ARG(QVariant, QString("merge")));
    w.window.settle(400);
    const QList<QQuickItem*> mergeTitles = textsStartingWith(w.window.window->contentItem(), QStringLiteral("Merge \""));
    ASSERT_EQ(mergeTitles.size(), 1);
    // The whole name of 100 characters has to be in the title, not a shortened copy, and the title
    // still has to lie within the window.
    EXPECT_EQ(mergeTitles[0]->property("text").toString(), QStringLiteral("Merge \"%1\" with").arg(second.name));
    EXPECT_TRUE(onScreen(w.window, mergeTitles[0]));
    shoot(w.window, "recorder_merge_dialog");
    w.dialogs->popRoute(QVariant());
    w.window.settle(300);

    // The record dialog labels the QoS and the type of each filter.
    QMetaObject::invokeMethod(w.recorderDialogs(), "record");
    // The filter row may appear some time after the dialog is asked for, so its first box is
    // waited for before the labels are read.
    ASSERT_TRUE(waitUntil([&] { return w.window.find("qosBox0") != nullptr; }, 3000));
    w.window.settle(300);
    EXPECT_EQ(w.window.find("qosBox0Label")->property("text").toString(), "QoS");
    EXPECT_EQ(w.window.find("typeBox0Label")->property("text").toString(), "Type");
    EXPECT_TRUE(w.window.find("qosBox0Label")->isVisible());
    // The labels read on the dialog's white.
    EXPECT_GE(test_support::textContrast(w.window.find("qosBox0Label"), "color", QColor(Qt::white)), 4.5);
    EXPECT_GE(test_support::textContrast(w.window.find("typeBox0Label"), "color", QColor(Qt::white)), 4.5);
    shoot(w.window, "recorder_record_dialog");
    w.dialogs->popRoute(QVariant());
    w.window.settle(300);
}

// A damaged recording: the overview's facts begin with the damage, drawn
// in the error colour at a readable contrast.
TEST_F(TabScreen, ADamagedRecordingIsMarkedInTheOverview) {
    world.openProject("Plant");
    const RecordingInfo info = world.write(plant("Damaged shift", "d", 0));
    const QString path = world.folder.filePath(info.file);
    // The file is damaged before the window is opened, so the page meets the damage when it reads
    // the recording. The index counts from 0: messages 0 to 149 stay readable, which gives the 150
    // of 400 below. What follows the damaged record is not counted as readable.
    const recording_test::DamagedBytes damaged = recording_test::damageMessageInFile(path, 150, recording_test::Damage::checksum);
    // A negative position would mean that no message was damaged, and the rest of the test would
    // check an intact file.
    ASSERT_GE(damaged.position, 0);
    TabWindow w(world);
    RecorderViewmodel& vm = *w.state->viewmodel();
    ASSERT_TRUE(waitUntil([&] { return vm.selected().has_value(); }, 5000));
    QQuickItem* facts = w.window.find("overviewFacts");
    ASSERT_TRUE(facts);
    QQuickItem* first = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            w.window.settle(50);
            // Cleared on each attempt, because the facts may be built anew between two attempts
            // and an item found earlier may be gone.
            first = nullptr;
            for (QQuickItem* child : facts->childItems()) {
                if (child->property("text").toString().startsWith("Damaged: ")) first = child;
            }
            return first != nullptr;
        },
        5000));
    // The text is compared up to the byte position only, which depends on how the records are laid
    // out in the file.
    EXPECT_TRUE(first->property("text").toString().startsWith("Damaged: 150 of 400 messages readable, the records stop at byte "))
        << first->property("text").toString().toStdString();
    EXPECT_EQ(first->x(), 0) << "the damage is the first fact";
    EXPECT_GE(test_support::textContrast(first), 4.5);
    // The longer text with the damage still has to fit the width of the facts.
    EXPECT_LE(first->x() + first->width(), facts->width());
    shoot(w.window, "recorder_tab_damaged");
}

// Import through the window: the list's import button, the import dialog's
// choose button, the window's own file dialog played as a user, and the
// imported recording listed with the messages of the chosen file.
TEST_F(TabScreen, ARecordingImportedFromAFileChosenInTheWindowIsListed) {
    // No replacement is set, so the window's own file dialog opens and can be played through.
    FileDialogs::setCurrent(nullptr);
    world.openProject("Plant");
    QTemporaryDir captures;
    {
        // The braces close the file, so its three lines are on disk before the dialog reads the
        // folder.
        QFile capture(captures.filePath("boiler.txt"));
        ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
        capture.write("plant/boiler/temp 81.5\nplant/boiler/temp 82.0\nplant/boiler/state on\n");
    }
    TabWindow w(world);
    RecorderViewmodel& vm = *w.state->viewmodel();
    QQuickItem* importButton = w.window.find("importButton");
    ASSERT_TRUE(importButton);
    // The button is off until the page is ready to import, and a click before that would do
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return importButton->isEnabled(); }, 5000));
    w.window.click(importButton);
    ASSERT_TRUE(waitUntil([&] { return w.dialogs->openDialogs().size() == 1; }, 5000));
    QQuickItem* body = nullptr;
    // The dialog can be open before its content is there, so the search is repeated until the
    // choose button exists. The body found here is used for the rest of the test.
    ASSERT_TRUE(waitUntil([&] {
        body = qvariant_cast<QQuickItem*>(w.dialogs->openDialogs().last()->property("contentObject"));
        return body && body->findChild<QQuickItem*>("importChoose");
    }, 5000));
    w.window.settle(200);
    w.window.click(body->findChild<QQuickItem*>("importChoose"));

    test_support::QuickFileDialog files = test_support::QuickFileDialog::waitFor(w.window.window);
    ASSERT_TRUE(files.found()) << "no file dialog was shown";
    EXPECT_EQ(files.title(), "Choose a file to import");
    // The dialog starts in a folder of its own choice, so it is led to the temporary one before
    // the file is picked by name.
    ASSERT_TRUE(files.goTo(captures.path()));
    ASSERT_TRUE(files.select("boiler.txt"));
    shoot(w.window, "import_file_dialog");
    ASSERT_TRUE(files.accept());
    auto* form = qobject_cast<ImportViewmodel*>(body->property("viewModel").value<QObject*>());
    ASSERT_TRUE(form);
    // The name is proposed from the file name without its ending. Waiting for it also shows that
    // the chosen file has arrived in the form, so the import button is not pressed too early.
    ASSERT_TRUE(waitUntil([&] { return form->control("name")->value().toString() == "boiler"; }, 5000));
    EXPECT_EQ(form->control("file")->value().toString(), "boiler.txt");
    // The page has a button of the same name, the one that opened this dialog, so the search is
    // limited to the dialog's body.
    w.window.click(body->findChild<QQuickItem*>("importButton"));
    ASSERT_TRUE(waitUntil([&] {
        // The import runs on after the click, so the list is asked again until the new name turns
        // up or 10 s have passed.
        for (const RecordingInfo& info : vm.recordings()) {
            if (info.footer.name == "boiler") return true;
        }
        return false;
    }, 10000)) << "the imported recording is not listed";
    // A successful import closes its dialog by itself.
    EXPECT_TRUE(w.dialogs->openDialogs().isEmpty());
}

// A folder picker that cannot be shown says why in the folder dialog.
TEST_F(TabScreen, AFolderPickerThatCannotBeShownSaysWhyInTheFolderDialog) {
    auto files = std::make_shared<test_support::FakeFileDialogs>();
    // With a failure set, the fake picker reports this text instead of returning a folder.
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
    // The assignment inside the condition is intended: it keeps the item that was found for the
    // check below.
    ASSERT_TRUE(waitUntil([&] { return (error = w.window.find("folderPickerError")) != nullptr; }, 3000));
    EXPECT_EQ(error->property("text").toString(), *files->failure);
    // A picker that fails must leave the folder chosen before as it was.
    EXPECT_EQ(w.window.find("chosenFolder")->property("text").toString(), "/srv/recordings");
    shoot(w.window, "recordings_folder_dialog_picker_error");
}

// Against mosquitto: record load/# while mosquitto_pub sends; the live item
// and overview count up; on stop the new recording is selected and its
// per-topic counts are mosquitto_sub's. A replay onto a recorded topic asks
// first, and "no" publishes nothing.
class TabAgainstBroker : public test_support::SharedBroker<TabAgainstBroker> {};

TEST_F(TabAgainstBroker, RecordsLoadSelectsTheRecordingAndAsksBeforeARecordedReplay) {
    // Made before the world for the same reason as in the fixture of the other tests: the settings
    // have to be redirected first.
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    test_support::loadEnglish();
    world.openProject("Load", _broker);
    runTask(world.adapter.connect(world.projects.currentProject()->mqttSettings));
    TabWindow w(world);
    RecorderViewmodel& vm = *w.state->viewmodel();
    // The library is empty at this point and nothing is being recorded, so the list shows its
    // watermark.
    EXPECT_TRUE(w.window.find("recordingListWatermark")->isVisible());

    RecorderConfig config;
    config.name = "Load test";
    RecorderFilter filter;
    filter.filter = "load/#";
    config.filters = {filter};
    // The command takes the configuration as JSON text, so this also covers the way back from text
    // to a configuration.
    w.state->commands()->startRecording(QString::fromStdString(config.toJson().dump()));
    ASSERT_TRUE(waitUntil([&] { return world.recorder->state() == RecorderState::recording; }, 10000));
    // A starting recording takes the selection, so the overview shows live counts without a click.
    ASSERT_TRUE(vm.liveSelected());

    constexpr int kTopics = 5;
    constexpr int kEach = 40;
    // The subscriber ends by itself after 200 messages, or after 30 s if some are missing. With -v
    // it prints the topic in front of each payload, which is what the count per topic is taken
    // from.
    std::unique_ptr<QProcess> sub(_broker->startClient(
        "mosquitto_sub", {"-t", "load/#", "-v", "-q", "1", "-C", QString::number(kTopics * kEach), "-W", "30"}));
    // Both the recorder and mosquitto_sub have to be subscribed before anything is sent. The
    // messages are not retained, so a subscriber that came later would miss the first ones.
    ASSERT_TRUE(waitUntil([&] { return _broker->log().count("Sending SUBACK to") >= 2; }, 10000));
    QTest::qWait(200);
    std::vector<std::unique_ptr<QProcess>> pubs;
    for (int t = 0; t < kTopics; ++t) {
        pubs.emplace_back(_broker->startClient("mosquitto_pub", {"-t", QStringLiteral("load/t%1").arg(t), "-m", "x", "-q",
                                                                 "1", "--repeat", QString::number(kEach)}));
    }
    // Waited for only after all five are started, so the topics arrive mixed and not one after the
    // other.
    for (auto& pub : pubs) ASSERT_TRUE(pub->waitForFinished(20000));
    // Longer than the 30 s the subscriber allows itself, so it has ended on its own by then.
    ASSERT_TRUE(sub->waitForFinished(35000));
    QMap<QString, int> seen;
    for (const QString& line : QString::fromUtf8(sub->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        ++seen[line.section(' ', 0, 0)];
    ASSERT_EQ(seen.size(), kTopics);

    // Publishing is over before the last messages are stored, so the full 200 are waited for
    // before the recording is stopped. The list and the overview refresh later than the recorder
    // counts, hence their own waits.
    ASSERT_TRUE(waitUntil([&] { return world.recorder->storedMessages() == kTopics * kEach; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return w.state->overview()->rowCount() == kTopics; }, 3000));
    EXPECT_EQ(w.state->overview()->mode(), "live");
    EXPECT_TRUE(w.state->list()->liveShown());
    EXPECT_FALSE(w.state->list()->watermarkShown()) << "the live item alone, without watermark";
    ASSERT_TRUE(waitUntil([&] { return w.state->list()->liveMeta().contains(QStringLiteral("%1 messages").arg(kTopics * kEach)); }, 3000))
        << w.state->list()->liveMeta().toStdString();
    for (const auto& row : w.state->overview()->rows()) {
        // Gaps and playing belong to a stored recording; live rows show a dash and are not marked
        // as played.
        EXPECT_EQ(row.gaps, "–");
        EXPECT_FALSE(row.played);
    }
    shoot(w.window, "recorder_tab_recording");

    w.state->commands()->stopRecording();
    ASSERT_TRUE(waitUntil([&] { return vm.selected().has_value(); }, 10000));
    EXPECT_EQ(vm.selected()->footer.name, "Load test");
    // The live overview had five rows as well, so the number alone would not tell whether the
    // stored recording is on screen yet.
    ASSERT_TRUE(waitUntil([&] { return w.state->overview()->mode() == "stored" && w.state->overview()->rowCount() == kTopics; }, 3000));
    // A topic that mosquitto_sub never saw gives 0 here, so an extra row fails as well as a wrong
    // count.
    for (const auto& row : w.state->overview()->rows()) EXPECT_EQ(row.messages, QString::number(seen.value(row.key))) << row.key.toStdString();
    ASSERT_TRUE(waitUntil([&] { return w.window.find("recordingTabs") != nullptr; }, 3000));

    // A second recording runs on replay/#; the replay rewrites load/ onto it: play asks first.
    const RecordingInfo stored = *vm.selected();
    // A copy of the first configuration with only the name and the filter changed. Its filter does
    // not match load/, so an unchanged replay would not be recorded by it.
    RecorderConfig second = config;
    second.name = "Replay catcher";
    second.filters.first().filter = "replay/#";
    runTask(vm.startRecording(second));
    ASSERT_EQ(world.recorder->state(), RecorderState::recording);
    EXPECT_TRUE(vm.liveSelected());
    // Starting the second recording moved the selection to the live item, so the stored one is
    // selected again before its options are set.
    runTask(vm.select(stored));
    PlaybackOptions options = vm.options();
    // The start of each topic is replaced: load/t0 is sent as replay/t0, which the running
    // recording's filter replay/# matches.
    options.remaps = {TopicRemap{"load/", "replay/"}};
    runTask(vm.applyOptions(options));
    EXPECT_TRUE(w.state->commands()->playbackWouldBeRecorded());
    // Goes through the page's dialogs, where the question is asked; further down, play is called
    // on the command state directly.
    QMetaObject::invokeMethod(w.recorderDialogs(), "play");
    w.window.settle(300);
    QObjectList open = w.dialogs->openDialogs();
    ASSERT_EQ(open.size(), 1) << "the confirmation";
    shoot(w.window, "recorder_replay_confirmation");
    // The value handed to popRoute is the answer the dialog returns, so false means no.
    w.dialogs->popRoute(false);  // "no"
    // Gives a replay that started in spite of the answer time to publish something, so that the
    // zero below means more than being too early.
    w.window.settle(500);
    EXPECT_EQ(world.playback.state(), PlaybackState::stopped);
    EXPECT_EQ(world.recorder->storedMessages(), 0) << "nothing was published";
    // Ended here so that the playback below runs without a second recording beside it.
    runTask(vm.stopRecording());

    // Paused: play resumes, pause is off, stop is on; the recording cannot be deleted meanwhile.
    runTask(vm.select(stored));
    PlaybackOptions slow = vm.options();
    // The topics go out under their own names again.
    slow.remaps.clear();
    // At a tenth of the speed the playback lasts ten times as long, which leaves time to pause it
    // before it ends.
    slow.speed = 0.1;
    runTask(vm.applyOptions(slow));
    RecorderCommandState& commands = *w.state->commands();
    ASSERT_TRUE(commands.playEnabled());
    // The command returns before the playback is running, so the test waits for pause to become
    // available.
    commands.play();
    ASSERT_TRUE(waitUntil([&] { return commands.pauseEnabled(); }, 5000));
    EXPECT_FALSE(commands.playEnabled());
    commands.pause();
    ASSERT_TRUE(waitUntil([&] { return vm.playbackState() == PlaybackState::paused; }, 5000));
    // While paused, play is on because it resumes, and stop stays on because the playback has not
    // ended.
    EXPECT_TRUE(commands.playEnabled());
    EXPECT_FALSE(commands.pauseEnabled());
    EXPECT_TRUE(commands.stopPlaybackEnabled());
    // The progress has a line of its own under the estimate, and fits it.
    auto shownItem = [&](const char* name) -> QQuickItem* {
        // Several items may carry the same name with only one of them shown, so the hidden ones
        // are passed over.
        for (QQuickItem* item : w.window.root->findChildren<QQuickItem*>(QString::fromLatin1(name))) {
            if (item->isVisible()) return item;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shownItem("progressText") != nullptr; }, 3000));
    w.window.settle(300);
    EXPECT_FALSE(shownItem("progressText")->property("truncated").toBool());
    ASSERT_TRUE(shownItem("estimateText"));
    EXPECT_FALSE(shownItem("estimateText")->property("truncated").toBool());
    shoot(w.window, "recorder_tab_paused");
    // Reads the flag from the list's own row, the one the screen uses. A missing row counts as
    // deletable, so the wait for the opposite can only succeed when the row is there.
    auto deletable = [&] {
        for (const auto& row : w.state->list()->rows())
            if (row.key == stored.header.id) return row.canDelete;
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return !deletable(); }, 3000)) << "a playing recording cannot be deleted";
    commands.stopPlayback();
    ASSERT_TRUE(waitUntil([&] { return vm.playbackState() == PlaybackState::stopped; }, 5000));
    // The row follows the end of the playback with a delay, so this too is asked repeatedly and
    // not just once.
    EXPECT_TRUE(waitUntil(deletable, 3000));
    // The broker is shared between tests, so the connection is closed before the world goes.
    runTask(world.adapter.disconnect());
}

}  // namespace recorder_tab_screen_test

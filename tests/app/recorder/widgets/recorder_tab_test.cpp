// The recorder tab's parts without a window: the command bar's enabling and
// tooltips, the recording menu, the recording list, the overview table, the
// tabs' bookkeeping and the forms of the details and folder dialogs, over a
// temporary library and the real recording services.
#include "app/recorder/engine/recorder_settings_store.h"
#include "app/recorder/widgets/recorder_command_state.h"
#include "app/recorder/widgets/recorder_page_state.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_details_viewmodel.h"
#include "app/recorder/widgets/recording_edits.h"
#include "app/recorder/widgets/recording_list_model.h"
#include "app/recorder/widgets/recording_menu.h"
#include "app/recorder/widgets/recording_messages_viewmodel.h"
#include "app/recorder/widgets/recording_overview_model.h"
#include "app/recorder/widgets/recording_tabs_state.h"
#include "app/recorder/widgets/recordings_folder_viewmodel.h"
#include "vlm_kit/src/models/forms/abstract_control.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include "english_table.h"
#include "fake_file_dialogs.h"
#include "recorder_world.h"
#include "recording_test_files.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace recorder_tab_test {

using test_support::FixtureRecording;
using test_support::runTask;
using test_support::waitUntil;

// Twenty messages on two topics, 0.4 s apart (all at 0 for a recording of no duration), of the project Plant.
FixtureRecording fixture(const QString& name, const QString& id, qint64 durationMicros = 10'000'000) {
    // Ten messages land on each topic: even indexes go to plant/a, odd ones to plant/b. The
    // project stands in the footer only, so a test that wants a recording without a project, or
    // one named by its header, has to reset footerProject first.
    FixtureRecording f;
    f.name = name;
    f.id = id;
    f.footerProject = "Plant";
    // With the default duration the last message lies at 19 * 0.4 s = 7.6 s, well inside the 10 s.
    for (int i = 0; i < 20; ++i)
        f.messages.push_back({durationMicros > 0 ? i * 400'000 : 0, i % 2 ? "plant/b" : "plant/a", "21.5"});
    f.durationMicros = durationMicros;
    return f;
}

// The page is built late, by build(), so that a test can first open a project and write the
// recordings the page is to find. Members are destroyed in reverse order: page goes before world,
// whose services it uses, and the settings sandbox goes last.
struct Tab : ::testing::Test {
    test_support::SettingsSandbox sandbox;
    test_support::RecorderWorld world;
    std::unique_ptr<RecorderPageState> page;

    void SetUp() override { test_support::loadEnglish(); }
    RecorderViewmodel& vm() { return *page->viewmodel(); }
    // Call this after the project is open and the recordings are written, and before any use of
    // vm() or page.
    void build() {
        page = std::make_unique<RecorderPageState>(world.services());
        // Recordings in the list or a known library location end the wait; the second covers a
        // folder in which nothing is listed. The load that follows then runs to its end, so the
        // tests start from a complete list.
        ASSERT_TRUE(waitUntil([&] { return !vm().recordings().isEmpty() || world.library.location(); }, 2000));
        runTask(vm().loadRecordings());
    }
    // Looks an entry up by its value, not its position. An unknown value gives an empty map, whose
    // enabled and visible both read as false.
    QVariantMap entry(const QString& id, const QString& value) {
        for (const QVariant& item : page->menu()->itemsFor(id)) {
            if (item.toMap().value("value").toString() == value) return item.toMap();
        }
        return {};
    }
};

TEST_F(Tab, WithoutAProjectRecordAndAddToSimulationAreOffWithTheNoProjectTip) {
    FixtureRecording loose = fixture("A", "a");
    // fixture() sets no header project, so without the footer's one the recording belongs to no
    // project at all.
    loose.footerProject.reset();
    world.write(loose);
    build();
    auto& commands = *page->commands();
    EXPECT_FALSE(commands.recordEnabled());
    // The command bar hands out text keys, not translated texts, so the tooltips are compared with
    // keys although the English table is loaded.
    EXPECT_EQ(commands.recordTooltip(), "recorder.record.noproject.tooltip");
    EXPECT_FALSE(commands.addToSimulationEnabled());
    EXPECT_EQ(commands.addToSimulationTooltip(), "recorder.record.noproject.tooltip");
    // Until the main page joins the simulator, the button stays hidden.
    EXPECT_FALSE(commands.addToSimulationShown());
    // Without a project the list is not filtered and its filter is off.
    EXPECT_FALSE(page->list()->projectOpen());
    EXPECT_FALSE(page->list()->filterChecked());
    EXPECT_EQ(page->list()->filterLine(), "");
}

TEST_F(Tab, ASelectionWithoutConnectionCannotPlayAndSaysConnectFirst) {
    world.openProject("Plant");
    // The returned info is what select() takes. The file has to exist before build() loads the
    // list.
    const RecordingInfo a = world.write(fixture("A", "a"));
    build();
    auto& commands = *page->commands();
    // Recording needs just the open project here: it is on although nothing is connected, while
    // playing is not.
    EXPECT_TRUE(commands.recordEnabled());
    EXPECT_EQ(commands.recordTooltip(), "recorder.record.tooltip");
    runTask(vm().select(a));
    EXPECT_FALSE(commands.playEnabled());
    EXPECT_FALSE(commands.playEnabled());  // step follows play
    EXPECT_EQ(commands.playTooltip(), "recorder.connectfirst.tooltip");
    EXPECT_FALSE(commands.pauseEnabled());
    EXPECT_FALSE(commands.stopPlaybackEnabled());
    // Speed and menu depend on the stored selection, not on the connection.
    EXPECT_TRUE(commands.speedEnabled());
    EXPECT_TRUE(commands.menuEnabled());
    // The speed list offers Max last; choosing it stores 0.
    EXPECT_EQ(RecorderCommandState::speedLabels().last(), "Max");
    // Index 8 is the entry for speed 0: the choice goes in as an index, reaches the options as 0
    // and is mapped back to index 8.
    commands.chooseSpeed(8);
    ASSERT_TRUE(waitUntil([&] { return vm().options().speed == 0; }, 2000));
    EXPECT_EQ(commands.speedIndex(), 8);
    // The options are read back from the settings under the recording's id, which shows that the
    // choice was saved and not just held by the view model.
    const auto stored = runTask(RecorderSettingsStore::playbackOptions("a"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->speed, 0);
}

TEST_F(Tab, TheLiveSelectionDisablesTheMenuAndTheSpeedGroup) {
    world.openProject("Plant");
    world.write(fixture("A", "a"));
    build();
    // Recording A is in the library but not selected, so the commands that act on a stored
    // recording have nothing to work on.
    vm().selectLive();
    auto& commands = *page->commands();
    EXPECT_FALSE(commands.menuEnabled());
    EXPECT_FALSE(commands.speedEnabled());
    EXPECT_FALSE(commands.addToSimulationEnabled());
    EXPECT_EQ(commands.playTooltip(), "recorder.play.tooltip");  // no stored recording selected
    // Nothing runs: the overview shows nothing selected.
    EXPECT_EQ(page->overview()->mode(), "none");
}

TEST_F(Tab, TheMenuOfAnotherRecordingOffersAtMostEditAssignAndDelete) {
    world.openProject("Plant");
    // B names another project than the open one. That makes it a candidate for assign, which A,
    // already in Plant, is not.
    FixtureRecording other = fixture("B", "b");
    other.footerProject = "Elsewhere";
    const RecordingInfo a = world.write(fixture("A", "a"));
    world.write(other);
    build();
    // B belongs to Elsewhere and would be left out while the list is filtered by Plant, so every
    // project is shown first.
    runTask(vm().toggleAllProjects());
    runTask(vm().select(a));
    // The range starts at 1 s and has no end. One bound is enough for trim to be offered.
    runTask(vm().setRange(1'000'000, std::nullopt));
    // The selected recording: every edit is offered (trim: a range is set).
    for (const char* value : {"edit", "trim", "rename", "anonymize", "merge", "split", "export", "delete"})
        EXPECT_TRUE(entry("a", value).value("enabled").toBool()) << value;
    EXPECT_FALSE(entry("a", "assign").value("enabled").toBool());  // it belongs to Plant already
    EXPECT_FALSE(entry("a", "topics").value("enabled").toBool());  // every topic is played
    // Another recording: edit, assign and delete only.
    QStringList enabled;
    // An entry counts as offered when it is both enabled and visible. The list keeps the menu's
    // order, so the comparison below checks the order of the three entries too.
    for (const QVariant& item : page->menu()->itemsFor("b")) {
        const QVariantMap m = item.toMap();
        if (m.value("enabled").toBool() && m.value("visible").toBool()) enabled << m.value("value").toString();
    }
    EXPECT_EQ(enabled, (QStringList{"edit", "assign", "delete"}));
    // Fourteen entries, three of them dividers; discovery hidden until the documentation takes it.
    EXPECT_EQ(page->menu()->itemsFor("b").size(), 14);
    EXPECT_FALSE(entry("b", "discover").value("visible").toBool());
    // The title names the open project, the target of the move, and not the project B comes from.
    EXPECT_EQ(entry("b", "assign").value("title").toString(), "Move to project \"Plant\"");
    // While an edit runs, the edits of the selected recording are off; edit, assign and delete follow their own rules.
    QCoro::Task<> slow = vm().edits()->_busy("recorder.edit.trim.busy", []() -> QCoro::Task<> {
        // The timer lives in the coroutine's frame and so survives the suspension. It keeps the
        // edit busy for 300 ms, while the menu is checked.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(300);
        co_await timer;
    });
    // A QCoro task starts at once and runs up to its first suspension, so the busy state is
    // already set here without a turn of the event loop.
    EXPECT_TRUE(vm().edits()->isBusy());
    for (const char* value : {"trim", "rename", "anonymize", "merge", "split", "export"})
        EXPECT_FALSE(entry("a", value).value("enabled").toBool()) << value;
    EXPECT_TRUE(entry("a", "edit").value("enabled").toBool());
    EXPECT_TRUE(entry("a", "delete").value("enabled").toBool());
    // The edit is run to its end before the test returns, so that it does not resume after the
    // page is gone.
    runTask(std::move(slow));
}

TEST_F(Tab, TheListFiltersByProjectAndNamesTheProjectWhenShowingAll) {
    world.openProject("Plant");
    FixtureRecording header = fixture("Header", "h");
    // The header's project is matched with the open project Plant without regard to case, yet
    // shown as it is spelled here: "plant / Header" further down.
    header.headerProject = "plant";  // another letter case
    FixtureRecording footer = fixture("Footer", "f");
    footer.headerProject = "Plant";
    footer.footerProject = "Lab";  // the footer's project wins
    FixtureRecording none = fixture("Loose", "n");
    // With the footer's project gone, the header's one decides for Header, and Loose has neither.
    header.footerProject.reset();
    none.footerProject.reset();
    world.write(header);
    world.write(footer);
    world.write(none);
    build();
    auto& list = *page->list();
    QStringList titles;
    for (const auto& row : list.rows()) titles << row.title;
    // Footer is left out although its header says Plant, because its footer says Lab; Loose has no
    // project to match.
    EXPECT_EQ(titles, QStringList{"Header"});
    EXPECT_TRUE(list.filterChecked());
    // The first number counts the rows shown, the second the recordings in the library.
    EXPECT_EQ(list.filterLine(), "Plant: 1 of 3 recordings");
    EXPECT_EQ(list.filterTooltip(), "Show the recordings of every project, not only of \"Plant\"");
    list.toggleAllProjects();
    ASSERT_TRUE(waitUntil([&] { return list.count() == 3; }, 2000));
    titles.clear();
    for (const auto& row : list.rows()) titles << row.title;
    // Sorted because the order of the rows is not the subject here. The sort is case-sensitive, so
    // "plant / Header" comes after both titles with a capital L.
    titles.sort();
    // The project is put before the title only while all projects are shown; under the filter the
    // same row was plain "Header". A recording without a project gets no prefix.
    EXPECT_EQ(titles, (QStringList{"Lab / Footer", "Loose", "plant / Header"}));
    EXPECT_EQ(list.filterLine(), "All projects: 3 recordings");
    EXPECT_FALSE(list.watermarkShown());
}

TEST_F(Tab, TheOverviewTableOfAStoredRecording) {
    world.openProject("Plant");
    // A duration of 0 also puts all twenty messages at time 0.
    FixtureRecording zero = fixture("Zero", "z", 0);
    const RecordingInfo info = world.write(zero);
    build();
    runTask(vm().select(info));
    auto& overview = *page->overview();
    ASSERT_EQ(overview.mode(), "stored");
    ASSERT_EQ(overview.rowCount(), 2);
    EXPECT_EQ(overview.rows()[0].key, "plant/a");  // alphabetical
    for (const auto& row : overview.rows()) {
        EXPECT_EQ(row.rate, "–") << "a recording of zero duration has no rate";
        // The kind comes from the payload's content: the text "21.5" counts as a number.
        EXPECT_EQ(row.payload, "Number");
        EXPECT_TRUE(row.played);
    }
    // The header box: checked with all played; pressing it unchecks all, pressing again checks all.
    EXPECT_EQ(overview.headerCheckState(), Qt::Checked);
    // The change of the played topics arrives later, so each press is followed by a wait for the
    // new state.
    overview.pressHeaderBox();
    ASSERT_TRUE(waitUntil([&] { return overview.headerCheckState() == Qt::Unchecked; }, 2000));
    // One of two topics played gives the partial state. A press from there checks all; only a
    // fully checked box unchecks.
    overview.toggleTopic("plant/a", true);
    ASSERT_TRUE(waitUntil([&] { return overview.headerCheckState() == Qt::PartiallyChecked; }, 2000));
    overview.pressHeaderBox();
    ASSERT_TRUE(waitUntil([&] { return overview.headerCheckState() == Qt::Checked; }, 2000));
    EXPECT_EQ(overview.selectedTopicsText(), "2 of 2 topics played");
}

// A recording whose records stop short of what its footer counts is marked
// damaged in the overview's facts, first and as an error: the table's
// counts are the footer's, and only part of them can be read.
TEST_F(Tab, TheOverviewMarksADamagedRecording) {
    world.openProject("Plant");
    const RecordingInfo whole = world.write(fixture("Whole", "w"));
    // Both recordings are written the same way, so the damage done to this one is the only
    // difference the overview can react to.
    const RecordingInfo info = world.write(fixture("Damaged", "d"));
    const QString path = world.folder.filePath(info.file);
    // The index counts from 0: with message 6 damaged, messages 0 to 5 stay readable, which gives
    // the "6 of 20" expected below.
    const recording_test::DamagedBytes damaged = recording_test::damageMessageInFile(path, 6, recording_test::Damage::checksum);
    ASSERT_GE(damaged.position, 0);
    // The footer is still found in the damaged file. Its position is where the records should have
    // ended, the second byte number of the expected text.
    auto reader = runTask(world.library.openReader(info.file));
    const qint64 end = *reader->footerPosition();
    // The reader is closed before the page is built, so the page opens the file on its own.
    runTask(reader->close());
    build();
    auto& overview = *page->overview();
    // The facts may still be empty while the file is being analysed; an empty map then reads as no
    // error and the wait goes on.
    auto firstFact = [&] { return overview.facts().isEmpty() ? QVariantMap() : overview.facts().first().toMap(); };

    runTask(vm().select(info));
    ASSERT_TRUE(waitUntil([&] { return firstFact().value("error").toBool(); }, 5000));
    EXPECT_EQ(firstFact().value("label").toString(), "Damaged:");
    EXPECT_EQ(firstFact().value("value").toString(),
              QStringLiteral("6 of 20 messages readable, the records stop at byte %1 of %2").arg(damaged.position).arg(end));
    // The table still shows what the footer counts.
    EXPECT_EQ(overview.rowCount(), 2);

    runTask(vm().select(whole));
    // Before the analysis is done there would be no error to see in either case. Waiting for the
    // cached result makes the check below say something about the whole recording.
    ASSERT_TRUE(waitUntil([&] { return world.analysis.cached(whole) != nullptr; }, 5000));
    for (const QVariant& fact : overview.facts()) EXPECT_FALSE(fact.toMap().value("error").toBool()) << fact.toMap().value("label").toString().toStdString();
}

TEST(OverviewRows, ATopicWithoutSummaryShowsZerosAndDashesAndEqualKindsTakeTheFirst) {
    // This test does not use the Tab fixture, so it has to load the texts itself.
    test_support::loadEnglish();
    const TopicSummary none;
    const OverviewTopicRow empty =
        RecordingOverviewModel::rowOf("x/y", none, std::nullopt, std::chrono::seconds(10), true, std::nullopt);
    EXPECT_EQ(empty.messages, "0");
    // 0 messages in 10 s is a real rate of 0.00, unlike the dash for a recording of zero duration,
    // where nothing can be divided.
    EXPECT_EQ(empty.rate, "0.00");
    EXPECT_EQ(empty.interval, "–");
    EXPECT_EQ(empty.range, "–");
    EXPECT_EQ(empty.payload, "–");
    EXPECT_EQ(empty.size, "0 B");
    EXPECT_EQ(empty.gaps, "–");
    // No gap count was passed, which is unknown and not the same as zero gaps.
    EXPECT_TRUE(empty.gapsUnknown);
    EXPECT_EQ(empty.retained, "–");
    // Without a colour of its own the topic gets opaque black; the top byte is the alpha value.
    EXPECT_EQ(empty.color, 0xFF000000u);

    // Json and Number share the highest count, 4. Json wins, being first both in the alphabet and
    // in the order of insertion.
    TopicSummary tie;
    tie.kinds.insert("Text", 0);
    tie.kinds.insert("Json", 4);
    tie.kinds.insert("Number", 4);
    EXPECT_EQ(RecordingOverviewModel::mainKind(tie), "Json");
    // A kind with a count of 0 is no candidate, so there is no main kind although the map is not
    // empty.
    TopicSummary zeros;
    zeros.kinds.insert("Text", 0);
    EXPECT_FALSE(RecordingOverviewModel::mainKind(zeros));
    // One snapshot message is enough for the column to say "Snapshot" instead of the retained
    // count of 2.
    TopicSummary snapshot;
    snapshot.count = 3;
    snapshot.snapshotCount = 1;
    snapshot.retainedCount = 2;
    const OverviewTopicRow gaps = RecordingOverviewModel::rowOf("t", snapshot, 0xFF3F51B5u, std::chrono::seconds(1), false, 2);
    EXPECT_EQ(gaps.retained, "Snapshot");
    EXPECT_EQ(gaps.gaps, "2");
    EXPECT_TRUE(gaps.gapsAreError);
    // 3 messages in 1 s: the snapshot message counts towards the rate as well.
    EXPECT_EQ(gaps.rate, "3.00");
}

TEST_F(Tab, TheTabsTellOnlyTheShownTabAndOnlyWhatChanged) {
    world.openProject("Plant");
    const RecordingInfo a = world.write(fixture("A", "a"));
    const RecordingInfo b = world.write(fixture("B", "b"));
    build();
    runTask(vm().select(a));
    // The tabs work on the library and the analysis of the world through pointers, so they must
    // not outlive it.
    RecordingTabsState tabs(RecordingTabsState::Dependencies{&world.library, &world.analysis});
    tabs.setRecorder(&vm());
    // The spy is set before the first tab is shown, so the first recording given to the messages
    // tab is counted too.
    QSignalSpy otherRecording(&tabs, &RecordingTabsState::messagesRecordingChanged);
    tabs.showActive();  // the overview reads the view model itself
    tabs.setCurrentIndex(2);
    // The messages load in the background; the key of the loaded recording is set once they are
    // there.
    ASSERT_TRUE(waitUntil([&] { return tabs.messages()->loadedKey().has_value(); }, 5000));
    EXPECT_EQ(otherRecording.count(), 1);
    tabs.setCurrentIndex(3);
    tabs.setCurrentIndex(2);
    EXPECT_EQ(tabs.toldCount(2), 1) << "Messages → Charts → Messages with the same recording loads once";
    EXPECT_EQ(tabs.toldCount(3), 1);
    // A renamed recording (its size changes) is told again; the messages stay loaded.
    const QString loaded = *tabs.messages()->loadedKey();
    RecordingLibrary::MetadataChange change;
    change.name = QStringLiteral("A, renamed at length");
    // The new name goes into the file, the reload brings the changed info to the view model, and
    // showActive() then passes it to the shown tab. Without the reload the tabs would still
    // compare with the old info.
    runTask(world.library.updateMetadata(a, change));
    runTask(vm().loadRecordings());
    tabs.showActive();
    EXPECT_EQ(tabs.toldCount(2), 2);
    // The key is unchanged after the rename, so the tab takes the new info without reading the
    // messages again.
    EXPECT_EQ(*tabs.messages()->loadedKey(), loaded);
    EXPECT_FALSE(tabs.messages()->loading());
    EXPECT_EQ(otherRecording.count(), 1) << "the same recording keeps the selected message";
    EXPECT_EQ(tabs.head().value("title").toString(), "A, renamed at length");
    // Another recording clears the viewer's selection.
    runTask(vm().select(b));
    tabs.showActive();
    EXPECT_EQ(otherRecording.count(), 2);
    // The tabs are disposed of while the view model they were given still exists.
    tabs.dispose();
}

TEST(RecordingDetails, TheNameTakes100CharactersAndTheNotes2000) {
    // Each limit is tried at its last accepted length and one above it. The name in blanks is 1 +
    // 99 + 1 = 101 characters and fails, although it would fit once trimmed; a name of blanks
    // alone counts as none.
    struct Case {
        QString name;
        QString notes;
        bool saves;
    };
    const std::vector<Case> cases{{QString(100, 'n'), "", true},
                                  {QString(101, 'n'), "", false},
                                  {" " + QString(99, 'n') + " ", "", false},  // blanks count
                                  {"  ", "", false},
                                  {"Shift 2", QString(2000, 'x'), true},
                                  {"Shift 2", QString(2001, 'x'), false}};
    for (const Case& c : cases) {
        // A new form for each case, so that neither values nor the touched mark carry over from
        // the one before.
        RecordingDetailsViewmodel vm;
        vm.load("old", "");
        // The values go in the way a user's typing does, not through load(), which sets the
        // starting values.
        qobject_cast<FormControl*>(vm.control("name"))->updateFromUser(c.name);
        qobject_cast<FormControl*>(vm.control("notes"))->updateFromUser(c.notes);
        // An empty map means that the form was not valid and nothing is to be saved.
        const QVariantMap saved = vm.save();
        EXPECT_EQ(!saved.isEmpty(), c.saves) << c.name.size() << " " << c.notes.size();
        EXPECT_TRUE(vm.control("name")->touched());
    }
    RecordingDetailsViewmodel vm;
    vm.load("  Morning  ", "notes");
    // The name is trimmed on saving, so "  Morning  " is stored as "Morning"; the length was
    // checked with its blanks.
    EXPECT_EQ(vm.save().value("name").toString(), "Morning");
}

TEST(RecordingsFolder, TheDefaultButtonAndNoChangeGivesNothing) {
    RecordingsFolderViewmodel vm;
    // The current folder is what result() compares with; the default folder only decides whether
    // the default button has something to do.
    vm.setCurrent("/data/default");
    vm.setDefaultFolder("/data/default");
    EXPECT_FALSE(vm.canTakeDefault());
    EXPECT_EQ(vm.result(), "") << "saving without a change gives nothing";
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    // The fake dialog answers with this folder at once in the user's place. The answer still
    // reaches the form later, hence the wait.
    dialogs->folder = QStringLiteral("/data/other");
    vm.setFileDialogs(dialogs);
    vm.choose("Recordings folder");
    ASSERT_TRUE(waitUntil([&] { return vm.folder() == "/data/other"; }, 2000));
    EXPECT_TRUE(vm.canTakeDefault());
    EXPECT_EQ(vm.result(), "/data/other");

    // The reverse case: the current folder is not the default, so taking the default is a change
    // and result() returns it.
    RecordingsFolderViewmodel elsewhere;
    elsewhere.setCurrent("/data/other");
    elsewhere.setDefaultFolder("/data/default");
    EXPECT_TRUE(elsewhere.canTakeDefault());
    elsewhere.takeDefault();
    EXPECT_FALSE(elsewhere.canTakeDefault());
    EXPECT_EQ(elsewhere.result(), "/data/default");
}

}  // namespace recorder_tab_test

namespace recorder_tab_test {

// A recording whose file was removed outside the program: selecting it,
// browsing its tabs and saving its details show the failure, and no empty
// file of that name is left in the folder.
TEST_F(Tab, ARecordingWhoseFileWasRemovedFailsAndLeavesNoEmptyFileBehind) {
    world.openProject("Plant");
    const RecordingInfo gone = world.write(fixture("Gone", "g"));
    build();
    QStringList errors;
    vm().notices.onError = [&](const QString& text) { errors << text; };
    const QString path = QDir(world.folder.path()).filePath(gone.file);
    // The file is removed only after build(), so the list still holds the recording and it can be
    // selected.
    ASSERT_TRUE(QFile::remove(path));
    // Selecting through the list returns before the selection is made, so its id is waited for.
    page->list()->select("g");
    ASSERT_TRUE(waitUntil([&] { return vm().selectedIdText() == "g"; }, 2000));
    RecordingTabsState tabs(RecordingTabsState::Dependencies{&world.library, &world.analysis});
    tabs.setRecorder(&vm());
    // Index 0, the overview, is skipped because it reads the view model itself. Visiting the
    // others lets each of them try the missing file.
    for (int index = 1; index < RecordingTabsState::kTabCount; ++index) tabs.setCurrentIndex(index);
    tabs.setCurrentIndex(2);
    ASSERT_TRUE(waitUntil([&] { return tabs.messages()->failed(); }, 5000)) << "the messages tab shows its failed state";
    EXPECT_TRUE(tabs.messages()->statusIsError());
    // Saving is the path that writes, and its failure is reported through the notice collected
    // above.
    vm().libraryActions()->saveDetailsOf("g", "Renamed", "");
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 5000)) << "saving the details of a removed file fails";
    page->commands()->step();
    // Nothing signals the end of the step, so the event loop runs for a while to let work still
    // under way finish before the folder is inspected.
    QTest::qWait(300);
    tabs.dispose();
    EXPECT_FALSE(QFileInfo::exists(path)) << "no empty recording was left behind";
    // Looks at every file in the folder, so an empty one under another name would be found too.
    for (const QFileInfo& file : QDir(world.folder.path()).entryInfoList(QDir::Files))
        EXPECT_GT(file.size(), 0) << file.fileName().toStdString();
}

}  // namespace recorder_tab_test

// The recorder view model's library and edit operations over a temporary
// library and the real engine: export, import, edits under the busy state,
// deletion and the recordings folder.
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_edits.h"
#include "app/recorder/widgets/recording_library_actions.h"
#include "app/widgets/folder_opener.h"
#include "app/ombrix_ui.h"

#include "english_table.h"
#include "fake_file_dialogs.h"
#include "recorder_world.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace recorder_operations_test {

using test_support::FakeFileDialogs;
using test_support::FixtureRecording;
using test_support::runTask;
using test_support::waitUntil;

// Notes the paths it is asked to open and reports success, so the folder action runs without
// starting a file manager.
class StubOpener : public FolderOpener {
public:
    QStringList opened;
    bool open(const QString& path) override {
        opened << path;
        return true;
    }
};

// Holds one temporary library, one view model and one set of fake dialogs per test. Building the
// view model is left to each test, because the recordings have to be written before build loads
// the library.
class RecorderOperations : public test_support::SharedBroker<RecorderOperations> {
protected:
    void SetUp() override {
        SharedBroker::SetUp();
        test_support::loadEnglish();
        world = std::make_unique<test_support::RecorderWorld>();
        dialogs = std::make_shared<FakeFileDialogs>();
    }
    void TearDown() override {
        // The view model is made over the world's services, so it goes first.
        vm.reset();
        world.reset();
    }

    // Writes a recording of 2 s with messages at 0, 0.5 and 1 s; the edit tests count on these
    // times. The payloads are JSON, a text with comma, quotes and a line break that CSV has to
    // quote, and two bytes that are not valid UTF-8. The day sets the order of age between
    // fixtures.
    RecordingInfo fixture(const QString& name, const QString& id, int day, QList<Bookmark> bookmarks = {}) {
        FixtureRecording f;
        f.name = name;
        f.id = id;
        f.startedAt = DateTime::local(2024, 6, day, 12, 0, 0);
        f.messages = {{0, "a/1", "{\"v\":1}"}, {500'000, "a/2", "plain, \"quoted\"\ntext"}, {1'000'000, "b/1", "\xff\xfe"}};
        f.durationMicros = 2'000'000;
        f.bookmarks = std::move(bookmarks);
        return world->write(f);
    }

    RecorderViewmodel& build() {
        vm = std::make_unique<RecorderViewmodel>(world->services());
        // The notices are collected before the load, so that an error while reading the library is
        // caught as well. Tests then compare the three lists, and often expect the error list to
        // be empty.
        vm->notices.onError = [this](const QString& t) { errors << t; };
        vm->notices.onWarning = [this](const QString& t) { warnings << t; };
        vm->notices.onInfo = [this](const QString& t) { infos << t; };
        vm->edits()->setFileDialogs(dialogs);
        vm->libraryActions()->setFileDialogs(dialogs);
        // Blocks until the library is read, so a test can use the selection as soon as build
        // returns.
        runTask(vm->loadRecordings());
        return *vm;
    }

    // Answers the save dialog in advance, then exports the selected recording. The path comes back
    // whether or not a file was written, which lets a test check that a failed export left nothing
    // there.
    QString exportTo(const QString& name, ExportRequest request) {
        dialogs->savePath = out.filePath(name);
        runTask(vm->edits()->exportRecording(request));
        return out.filePath(name);
    }

    test_support::SettingsSandbox sandbox;
    std::unique_ptr<test_support::RecorderWorld> world;
    std::unique_ptr<RecorderViewmodel> vm;
    std::shared_ptr<FakeFileDialogs> dialogs;
    QTemporaryDir out;
    QStringList errors, warnings, infos;
};

// Gives the exit code of an outside tool, or -1 when it does not start or takes longer than 20 s.
// Both output channels are joined, so a failed assertion can print what the tool complained about.
int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(20000)) return -1;
    if (output) *output = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
}

TEST_F(RecorderOperations, ExportsACopyJsonLinesAndCsvThatOtherToolsRead) {
    // The two slashes in this name would lead into other folders if they reached the file name.
    // Each becomes an underscore, while the dots and the space stay.
    const RecordingInfo info = fixture("Line/3 ../x", "r1", 1);
    build();
    ASSERT_EQ(vm->selectedId(), "r1");

    ExportRequest copy;
    copy.format = ExportFormat::mqttrec;
    const QString copied = exportTo("copy.mqttrec", copy);
    // The name the save dialog proposes is one path component.
    EXPECT_EQ(dialogs->lastSuggestedName, "Line_3 .._x.mqttrec");
    // cmp ends with 0 only when both files are the same byte for byte.
    EXPECT_EQ(run("cmp", {copied, world->folder.filePath(info.file)}), 0);
    EXPECT_TRUE(infos.isEmpty());
    EXPECT_FALSE(vm->edits()->isBusy());

    // A request with no format set is written as JSON Lines.
    ExportRequest lines;
    const QString jsonl = exportTo("out.jsonl", lines);
    QByteArray jqOut;
    EXPECT_EQ(run("jq", {"-c", ".", jsonl}, &jqOut), 0) << jqOut.toStdString();
    // With -c, jq prints each value on one line, so four values give four line breaks. If the file
    // cannot be opened the expected number is -1, which no count can equal.
    EXPECT_EQ(jqOut.count('\n'), QFile(jsonl).open(QIODevice::ReadOnly) ? 4 : -1);  // header and three messages
    ASSERT_EQ(infos.size(), 1);
    EXPECT_TRUE(infos[0].contains(jsonl));

    ExportRequest csv;
    csv.format = ExportFormat::csv;
    // Only the first message has a v. Its value 1 is therefore looked for in the last column of
    // the first row after the header.
    csv.columns = {JsonPath::parse("$.v")};
    const QString csvPath = exportTo("out.csv", csv);
    QByteArray rows;
    // The second payload contains a line break, so the rows are counted by a real CSV reader
    // instead of by lines. Four rows of equal length, the header and three messages, show that the
    // quoting holds. Opening with newline='' leaves the line breaks to that reader.
    ASSERT_EQ(run("python3", {"-c",
                              "import csv,sys\nr=list(csv.reader(open(sys.argv[1],newline='')))\n"
                              "print(len(r)); print(all(len(x)==len(r[0]) for x in r)); print(r[1][-1])",
                              csvPath},
                  &rows),
              0)
        << rows.toStdString();
    EXPECT_EQ(rows, "4\nTrue\n1\n");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(RecorderOperations, ACopyOfAVanishedFileShowsTheErrorAndWritesNothing) {
    const RecordingInfo info = fixture("Gone", "g", 1);
    build();
    // Removed after the library was loaded, so the recording is still listed and selected and the
    // failure comes from the export itself.
    ASSERT_TRUE(QFile::remove(world->folder.filePath(info.file)));
    ExportRequest copy;
    copy.format = ExportFormat::mqttrec;
    const QString target = exportTo("gone.mqttrec", copy);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(world->folder.filePath(info.file)));  // no new empty file in the library
    EXPECT_FALSE(vm->edits()->isBusy());
}

TEST_F(RecorderOperations, CancellingTheSaveDialogStaysIdle) {
    fixture("One", "o", 1);
    build();
    int changes = 0;
    // The changed signal also announces the busy state. A count of zero shows that a cancelled
    // dialog ends the export before it becomes busy.
    QObject::connect(vm->edits(), &RecordingEdits::changed, [&] { ++changes; });
    runTask(vm->edits()->exportRecording(ExportRequest{}));
    EXPECT_EQ(dialogs->saveCalls, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(vm->edits()->isBusy());
}

TEST_F(RecorderOperations, ImportsASubscriberCaptureWarnsOfSkippedLinesAndSelectsIt) {
    fixture("Old", "old", 1);
    build();
    ImportRequest request;
    request.fileName = "capture.txt";
    // Each line needs a time, a topic and a payload. The second has no time and is skipped, which
    // leaves two messages and one warning, worded in the singular.
    request.bytes = QByteArray("1717243200.100000 plant/temp 21.5\n"
                               "garbage without a time\n"
                               "1717243200.600000 plant/speed {\"v\":3}\n");
    request.format = ImportFormat::mosquittoTimed;
    request.name = "Capture";
    QList<bool> busyStates;
    // The state is read inside the signal, since the import is already over when runTask returns
    // and a check after it could only see the idle state.
    QObject::connect(vm->edits(), &RecordingEdits::changed, [&] { busyStates << vm->edits()->isBusy(); });
    runTask(vm->edits()->importRecording(request));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "1 line could not be read and was skipped");
    // The finished import takes over the selection from the older recording.
    ASSERT_TRUE(vm->selected());
    EXPECT_EQ(vm->selected()->footer.name, "Capture");
    EXPECT_EQ(vm->selected()->footer.summary.messages, 2);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_TRUE(infos[0].contains("Capture"));
    ASSERT_FALSE(busyStates.isEmpty());
    EXPECT_TRUE(busyStates.first());
    EXPECT_FALSE(vm->edits()->isBusy());
}

TEST_F(RecorderOperations, EditsTakeTheSelectedRecordingAndItsOptions) {
    // The bookmark at 0.5 s is the cut for the split at bookmarks further down. Each edit selects
    // its result, which is why the test selects this recording again before the next one.
    const RecordingInfo a = fixture("A", "a", 1, {Bookmark{500'000, "half"}});
    const RecordingInfo b = fixture("B", "b", 2);
    build();
    runTask(vm->select(a));

    // Merge: the selected recording first, whatever the dialog gave.
    runTask(vm->edits()->merge({b}, "Both"));
    ASSERT_TRUE(vm->selected());
    EXPECT_EQ(vm->selected()->footer.name, "Both");
    // The ids keep the order of the merge, so the first one tells which recording was put in
    // front.
    EXPECT_EQ(vm->selected()->header.sourceRecordingIds, (QStringList{"a", "b"}));

    // Trim with only a start runs to the end.
    runTask(vm->select(a));
    // The start belongs to the range: the message at exactly 1 s is kept, and the two before it
    // go. The new duration is 2 s less 1 s.
    runTask(vm->setRange(1'000'000, std::nullopt));
    EXPECT_TRUE(vm->edits()->canTrim());
    runTask(vm->edits()->trimToRange());
    ASSERT_TRUE(vm->selected());
    EXPECT_EQ(vm->selected()->footer.summary.messages, 1);
    EXPECT_EQ(vm->selected()->footer.durationMicros, 1'000'000);

    // Split at the playhead of a recording that is not playing: one part.
    runTask(vm->select(a));
    // Counted only now, because the merge and the trim above have already added recordings to the
    // library.
    const int before = vm->recordings().size();
    runTask(vm->edits()->split(SplitMode::atPlayhead));
    EXPECT_EQ(vm->recordings().size(), before + 1);
    // With the playhead at the start there is nothing to cut off, so the one part holds all three
    // messages.
    EXPECT_EQ(vm->selected()->footer.summary.messages, 3);
    // At its one bookmark: two parts.
    runTask(vm->select(a));
    runTask(vm->edits()->split(SplitMode::atBookmarks));
    // One recording from the split at the playhead and two from the split at the bookmark.
    EXPECT_EQ(vm->recordings().size(), before + 3);

    // Keep only the played topics.
    runTask(vm->select(a));
    // Playing is switched off for this topic alone, so the edit keeps the other two.
    runTask(vm->toggleTopic("b/1", false));
    EXPECT_TRUE(vm->edits()->canKeepTopics());
    runTask(vm->edits()->keepSelectedTopics());
    EXPECT_EQ(vm->selected()->footer.topics, (QStringList{"a/1", "a/2"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(RecorderOperations, AFailingEditShowsTheErrorAndClearsTheBusyState) {
    const RecordingInfo info = fixture("Damaged", "d", 1);
    build();
    // Damage the file after its listing: its records past the header are gone.
    QFile file(world->folder.filePath(info.file));
    // ReadWrite leaves the content in place until the resize, where WriteOnly would empty the file
    // on opening.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(20));
    file.close();
    runTask(vm->edits()->renameTopics({TopicRemap{"a/", "x/"}}));
    ASSERT_EQ(errors.size(), 1);
    // Only the beginning is compared, so the reason that follows it may differ.
    EXPECT_TRUE(errors[0].startsWith(VlmTranslator::instance().t("recorder.edit.error", QStringList{""}))) << errors[0].toStdString();
    EXPECT_FALSE(vm->edits()->isBusy());
    // -1 stands for no progress to show, so the value must fall back to it after a failure too.
    EXPECT_EQ(vm->edits()->busyProgressValue(), -1);
    EXPECT_TRUE(vm->edits()->canImport());
}

TEST_F(RecorderOperations, DeletingThePlayingRecordingWaitsForTheStop) {
    const RecordingInfo info = fixture("Playing", "p", 1);
    // Playback publishes through the adapter, so it needs a connection first, and the settings for
    // that come from the open project.
    world->openProject("Plant", _broker);
    runTask(world->adapter.connect(world->projects.currentProject()->mqttSettings));
    build();
    // The fixture names no project while Plant is open, so the list is switched to all projects
    // before the recording is selected.
    runTask(vm->toggleAllProjects());
    runTask(vm->select(info));
    ASSERT_TRUE(vm->libraryActions()->canDelete(info));
    PlaybackOptions slow;
    // At a hundredth of the speed the 2 s recording takes 200 s, so it is still playing when the
    // checks below run.
    slow.speed = 0.01;
    runTask(vm->applyOptions(slow));
    runTask(vm->play());
    ASSERT_TRUE(waitUntil([&] { return world->playback.isPlayingRecording("p"); }))
        << errors.join("; ").toStdString() << warnings.join("; ").toStdString() << infos.join("; ").toStdString();
    // The same recording could be deleted before play and can be again after the stop; in between
    // its file is in use.
    EXPECT_FALSE(vm->libraryActions()->canDelete(info));
    runTask(vm->stopPlayback());
    EXPECT_TRUE(vm->libraryActions()->canDelete(info));
    runTask(vm->libraryActions()->deleteRecording(info));
    EXPECT_FALSE(QFile::exists(world->folder.filePath(info.file)));
}

TEST_F(RecorderOperations, FolderActions) {
    fixture("Here", "h", 1);
    build();
    auto opener = std::make_shared<StubOpener>();
    vm->libraryActions()->setFolderOpener(opener);
    runTask(vm->libraryActions()->openFolder());
    EXPECT_EQ(opener->opened, QStringList{world->folder.path()});

    QList<std::optional<QString>> stored;
    // The saver is a coroutine, hence the co_return in a body that waits for nothing. It notes
    // what would be stored in the settings, so the test can tell a real change of folder from an
    // ignored one.
    vm->libraryActions()->setFolderSaver([&](std::optional<QString> folder) -> QCoro::Task<> {
        stored << folder;
        co_return;
    });
    // The folder in use: nothing happens.
    runTask(vm->libraryActions()->changeFolder(world->folder.path()));
    EXPECT_TRUE(stored.isEmpty());
    QTemporaryDir other;
    // This folder does not exist yet. Choosing it still succeeds, and the list and the selection
    // end up empty because it holds no recordings.
    dialogs->folder = other.path() + "/new";
    runTask(vm->libraryActions()->chooseFolder());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0], other.path() + "/new");
    EXPECT_TRUE(vm->recordings().isEmpty());
    EXPECT_FALSE(vm->selected());
    // A path the file system refuses shows the folder error.
    QFile blocker(other.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file stands where the parent folder should be, so the path cannot be created. The
    // saver must not be called either, which is why the stored list still has one entry.
    runTask(vm->libraryActions()->changeFolder(other.filePath("file/sub")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(stored.size(), 1);
}

// The page's busy line over a long operation, with its progress, in a window
// of 1280 x 800.
class RecorderBusyLineScreen : public RecorderOperations {};

TEST_F(RecorderBusyLineScreen, ShowsTheLabelAndProgressWhileBusy) {
    fixture("Long", "l", 1);
    build();
    // The style has to be set before the first QML that uses Qt Quick Controls is loaded;
    // afterwards it has no effect.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    QQuickWindow window;
    window.resize(1280, 800);
    window.setColor(Qt::white);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ombrix/recorder/widgets/RecorderBusyLine.qml")));
    // Setting the parent item below gives the line a place in the window but no owner. The pointer
    // owns it and, being declared last, releases it before the component, the window and the
    // engine go.
    std::unique_ptr<QQuickItem> line(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"edits", QVariant::fromValue<QObject*>(vm->edits())}})));
    ASSERT_TRUE(line) << component.errorString().toStdString();
    line->setParentItem(window.contentItem());
    line->setPosition(QPointF(24, 24));
    // 24 px of margin on either side of 1232 fill the 1280 of the window.
    line->setWidth(1232);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(line->isVisible());

    // An operation that waits, with 40 % done reported.
    bool release = false;
    // Kept in a variable because the coroutine reads the lambda's captures again after each wait,
    // so the lambda must outlive it. The short timer hands control back to the event loop, which
    // lets the window update while the operation is held.
    std::function<QCoro::Task<>()> action = [&]() -> QCoro::Task<> {
        vm->edits()->_onBusyProgress(0.4);
        while (!release) {
            QTimer timer;
            timer.start(10);
            co_await timer;
        }
    };
    // The task is held and not awaited here, so the operation stays open while the checks run.
    auto running = vm->edits()->_busy(QStringLiteral("recorder.import.busy"), action);
    QTest::qWait(100);
    EXPECT_TRUE(line->isVisible());
    auto* label = line->findChild<QQuickItem*>(QStringLiteral("recorderBusyLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), VlmTranslator::instance().t("recorder.import.busy"));
    auto* progress = line->findChild<QQuickItem*>(QStringLiteral("recorderBusyProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_DOUBLE_EQ(progress->property("value").toDouble(), 0.4);
    EXPECT_FALSE(vm->edits()->canEdit());
    EXPECT_FALSE(vm->edits()->canImport());
#ifdef OMBRIX_SCREENSHOT_DIR
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/recorder_busy_line.png"));
#endif
    // The operation is let go and run to its end before the view model and the flag it refers to
    // disappear.
    release = true;
    runTask(std::move(running));
    QTest::qWait(50);
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(vm->edits()->canImport());
}

}  // namespace recorder_operations_test

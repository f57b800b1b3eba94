/*
 * Exercises the recorder view model from listing and selection through stored playback options to
 * live recording and refused playback, then the helpers that propose a new recording's
 * configuration and filters. The fixture gives each view model test a fresh world; recordings are
 * written there first, then the view model is built over that world's services, because
 * constructing it already starts a listing. Notices are collected in lists, so a test can compare
 * the exact texts and notice an extra one. Asynchronous calls are run to their end with runTask,
 * whereas effects that arrive later through events are polled with waitUntil.
 */
#include "app/recorder/engine/recorder_settings_store.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/widgets/playback_topic_choice.h"
#include "app/recorder/widgets/record_setup.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "english_table.h"
#include "qt_print.h"
#include "recorder_world.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QProcess>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace recorder_viewmodel_test {

using test_support::FixtureRecording;
using test_support::runTask;
using test_support::waitUntil;

// Keeps the order of the input, so comparing the result with a list checks the sorting as well as
// the membership.
QStringList idsOf(const QList<RecordingInfo>& recordings) {
    QStringList out;
    for (const auto& info : recordings) out.append(info.header.id);
    return out;
}

// Every text that the view model showed, by callback.
struct Shown {
    QStringList errors, warnings, infos;
    // The callbacks capture this object's address, so it must stay in place for as long as the
    // view model can raise a notice. Texts from successive view models accumulate in the same
    // lists.
    void attach(RecorderViewmodel& vm) {
        vm.notices.onError = [this](const QString& t) { errors.append(t); };
        vm.notices.onWarning = [this](const QString& t) { warnings.append(t); };
        vm.notices.onInfo = [this](const QString& t) { infos.append(t); };
    }
};

// Tests that need real messages pass the inherited _broker when they open a project; the others
// work on files alone.
class RecorderViewmodelTest : public test_support::SharedBroker<RecorderViewmodelTest> {
protected:
    void SetUp() override {
        SharedBroker::SetUp();
        // Several tests compare complete notice texts, so the English table has to be in place
        // before a view model produces one.
        test_support::loadEnglish();
        _world = std::make_unique<test_support::RecorderWorld>();
    }
    void TearDown() override {
        // The view model uses the world's services and writes its notices into _shown, so it goes
        // before both. Member order alone would destroy _shown first.
        _vm.reset();
        _world.reset();
    }

    test_support::RecorderWorld& world() { return *_world; }

    // Replaces an earlier view model, and references to that one become invalid. The new one is
    // constructed before the old one is destroyed, so both exist for a moment; a test that
    // imitates a restart disposes of the old one first.
    RecorderViewmodel& build() {
        _vm = std::make_unique<RecorderViewmodel>(world().services());
        _shown.attach(*_vm);
        return *_vm;
    }
    // Builds the view model and waits for its first listing and selection.
    RecorderViewmodel& buildListed() {
        auto& vm = build();
        runTask(vm.loadRecordings());
        return vm;
    }

    // The day, at noon in June 2024, decides the place in the newest-first list. A project left at
    // nullopt is absent from that part of the recording, which differs from naming another
    // project.
    RecordingInfo fixture(const QString& name, const QString& id, int day, std::optional<QString> footerProject = {},
                          std::optional<QString> headerProject = {}) {
        FixtureRecording f;
        f.name = name;
        f.id = id;
        f.startedAt = DateTime::local(2024, 6, day, 12, 0, 0);
        f.footerProject = std::move(footerProject);
        f.headerProject = std::move(headerProject);
        // Offsets are in microseconds: three messages on three different topics at 0, 0.5 and 1
        // second, the last one exactly at the duration. The topic selection test relies on the
        // count of three.
        f.messages = {{0, "a/1", "1"}, {500'000, "a/2", "2"}, {1'000'000, "b/1", "3"}};
        f.durationMicros = 1'000'000;
        return world().write(f);
    }

    // One including filter and a name; all other settings keep the defaults of RecorderConfig.
    RecorderConfig configFor(const QString& name, const QString& filter) const {
        RecorderConfig config;
        config.name = name;
        RecorderFilter f;
        f.filter = filter;
        config.filters = {f};
        return config;
    }

    // Declared first, so it is set up before the world and outlives both the world and the view
    // model.
    test_support::SettingsSandbox _sandbox;
    std::unique_ptr<test_support::RecorderWorld> _world;
    std::unique_ptr<RecorderViewmodel> _vm;
    Shown _shown;
};

// The footer's project outranks the header's: "f-over" names "plant" in its header but "other" in
// its footer, so it stays hidden while "Plant" is open. The header counts when the footer names
// none, as in "h-only".
TEST_F(RecorderViewmodelTest, ShowsTheOpenProjectsRecordingsInAnyLetterCase) {
    fixture("footer other case", "f-case", 6, "PLANT");
    fixture("header only", "h-only", 5, std::nullopt, "PLANT");
    fixture("footer over header", "f-over", 4, "other", "plant");
    fixture("no project", "none", 3);
    fixture("other project", "other", 2, "Other");
    world().openProject("Plant");

    auto& vm = buildListed();
    EXPECT_TRUE(vm.isFiltered());
    EXPECT_EQ(idsOf(vm.visibleRecordings()), (QStringList{"f-case", "h-only"}));
    EXPECT_EQ(vm.selectedId(), "f-case");  // the newest visible one

    runTask(vm.toggleAllProjects());
    EXPECT_FALSE(vm.isFiltered());
    EXPECT_EQ(idsOf(vm.visibleRecordings()), (QStringList{"f-case", "h-only", "f-over", "none", "other"}));

    // A selection that becomes hidden gives way to the newest visible one.
    runTask(vm.select(vm.recordings().at(3)));
    // Index 3 in newest-first order is "none", which has no project and so disappears when the
    // filter comes back.
    runTask(vm.toggleAllProjects());
    EXPECT_EQ(vm.selectedId(), "f-case");

    // Without a project nothing is filtered.
    runTask(world().projects.closeProject(true));
    // Polled, because the end of closeProject does not promise that the view model has already
    // reacted to it.
    ASSERT_TRUE(waitUntil([&] { return !vm.isFiltered(); }));
    EXPECT_EQ(vm.visibleRecordings().size(), 5);
}

// With nothing selected, the queries must still answer with neutral values such as zero, false or
// an empty list.
TEST_F(RecorderViewmodelTest, WithoutRecordingsNothingIsSelectedOrPlayable) {
    world().openProject("Empty");
    auto& vm = buildListed();
    EXPECT_TRUE(vm.visibleRecordings().isEmpty());
    EXPECT_FALSE(vm.selected());
    EXPECT_FALSE(vm.liveSelected());
    EXPECT_FALSE(vm.canPlay());
    EXPECT_EQ(vm.estimate(), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_EQ(vm.bookmarkCount(), 0);
    EXPECT_EQ(vm.selectedTopicCount(), 0);
    EXPECT_FALSE(vm.gapCountOf("a/1"));
}

TEST_F(RecorderViewmodelTest, ADeletedSelectionGivesWayToTheNewestVisibleRecording) {
    const auto older = fixture("older", "older", 1);
    fixture("newer", "newer", 2);
    auto& vm = buildListed();
    // Selected explicitly, because the first listing picks the newest recording, here "newer".
    runTask(vm.select(older));
    EXPECT_EQ(vm.selectedId(), "older");

    runTask(world().library.deleteRecording(older));
    ASSERT_TRUE(waitUntil([&] { return vm.recordings().size() == 1; }));
    // A separate wait, since the shorter list may be visible before the replacement selection has
    // settled.
    ASSERT_TRUE(waitUntil([&] { return vm.selectedId() == QStringLiteral("newer"); }));
    EXPECT_FALSE(vm.liveSelected());
}

TEST_F(RecorderViewmodelTest, OptionsArePerRecordingAndSurviveARestart) {
    const auto a = fixture("a", "rec-a", 1);
    const auto b = fixture("b", "rec-b", 2);
    {
        auto& vm = buildListed();
        runTask(vm.select(a));
        runTask(vm.setSpeed(2));
        runTask(vm.toggleLoop());
        runTask(vm.select(b));
        // Selecting the second recording must load its own untouched defaults, not carry over the
        // speed and loop just set for the first.
        EXPECT_EQ(vm.options(), PlaybackOptions());
        runTask(vm.select(a));
        EXPECT_EQ(vm.options().speed, 2);
        EXPECT_TRUE(vm.options().loop);
        // The fixture still holds this view model until the next build, so it is shut down here to
        // leave a single active one.
        vm.dispose();
    }
    // A new view model, as after a restart, reads them from the store.
    auto& again = buildListed();
    runTask(again.select(a));
    EXPECT_EQ(again.options().speed, 2);
    EXPECT_TRUE(again.options().loop);
    // Read past the view model, which proves that the values were saved under the recording's id
    // and not merely remembered.
    const auto stored = runTask(RecorderSettingsStore::playbackOptions("rec-a"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->speed, 2);
}

TEST_F(RecorderViewmodelTest, OverlappingSelectionsKeepTheLastOnesOptions) {
    const auto a = fixture("a", "rec-a", 1);
    const auto b = fixture("b", "rec-b", 2);
    PlaybackOptions slow;
    slow.speed = 0.5;
    PlaybackOptions fast;
    fast.speed = 10;
    runTask(RecorderSettingsStore::savePlaybackOptions("rec-a", slow));
    runTask(RecorderSettingsStore::savePlaybackOptions("rec-b", fast));
    auto& vm = buildListed();

    // Both reads are under way at once; the first completes after the second began.
    auto first = vm.select(a);
    // A QCoro task starts running when it is called, so the first selection is already in progress
    // here, before either task is awaited.
    auto second = vm.select(b);
    runTask(std::move(first));
    runTask(std::move(second));
    // If the older read were applied late, the selection would be "rec-b" with the speed 0.5 of
    // "rec-a" instead of 10.
    EXPECT_EQ(vm.selectedId(), "rec-b");
    EXPECT_EQ(vm.options().speed, 10);
}

// A folder whose listing takes a while, as on a slow disk.
class SlowStore final : public RecordingStore {
public:
    // Everything but the listing is passed straight to the folder store, so the delay affects
    // nothing else.
    explicit SlowStore(QString folder) : _inner(std::move(folder)) {}
    std::optional<QString> location() const override { return _inner.location(); }
    QCoro::Task<QStringList> names() override {
        // The timer lives in the coroutine frame and therefore survives the suspension. Awaiting
        // it returns control to the event loop for about 100 ms, which leaves a test time to act
        // in the middle of a listing.
        QTimer delay;
        delay.setSingleShot(true);
        delay.start(100);
        co_await delay;
        co_return co_await _inner.names();
    }
    QCoro::Task<bool> exists(QString name) override { return _inner.exists(std::move(name)); }
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override { return _inner.create(std::move(name)); }
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override { return _inner.open(std::move(name)); }
    QCoro::Task<> deleteFile(QString name) override { return _inner.deleteFile(std::move(name)); }
    QCoro::Task<std::optional<DateTime>> modified(QString name) override { return _inner.modified(std::move(name)); }

private:
    FolderRecordingStore _inner;
};

TEST_F(RecorderViewmodelTest, DisposedDuringAListingItNotifiesNothing) {
    fixture("a", "rec-a", 1);
    // A second library over the world's folder, whose listing can be caught halfway. It is
    // declared before the view models that use it and so outlives them.
    RecordingLibrary slow(std::make_unique<SlowStore>(world().folder.path()));
    auto services = world().services();
    // The members are given by position; the slow library takes the third place and the other
    // services stay those of the world.
    RecorderServices withSlowListing{services.recorder, services.playback, slow,
                                     services.projects, services.connection, services.analysis};
    auto vm = std::make_unique<RecorderViewmodel>(withSlowListing);  // its listing is under way
    int notified = 0;
    vm->addListener([&] { ++notified; });
    // Disposed but not destroyed: the object stays readable, so the checks below can show that the
    // late result was dropped.
    vm->dispose();
    // This listing starts after the view model's and waits just as long, so the earlier one has
    // had its time when this one returns. The short wait afterwards lets pending continuations
    // run.
    ASSERT_EQ(runTask(slow.list()).size(), 1);  // the view model's listing ends meanwhile
    QTest::qWait(20);
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(vm->recordings().isEmpty());
    EXPECT_FALSE(vm->selectedId());
    // Nor do the services' events reach it.
    Q_EMIT world().playback.changedEvent();
    Q_EMIT slow.changedEvent();
    // Longer than the 100 ms listing delay, so a reload wrongly started by one of the two events
    // would have time to show itself.
    QTest::qWait(150);
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(vm->recordings().isEmpty());

    // Destroyed while a listing is under way, it is not touched afterwards.
    auto gone = std::make_unique<RecorderViewmodel>(withSlowListing);
    // Destroyed without a prior dispose. There is nothing left to assert on; a continuation
    // touching the dead object would show up as a crash or a sanitizer report.
    gone.reset();
    runTask(slow.list());
    QTest::qWait(20);
}

// The option has three forms: no list means all topics, an empty list means none, and a filled
// list names the chosen ones.
TEST_F(RecorderViewmodelTest, TopicSelectionStoresNoneWhenEveryTopicIsOn) {
    const auto a = fixture("a", "rec-a", 1);
    auto& vm = buildListed();
    runTask(vm.select(a));
    EXPECT_EQ(vm.selectedTopicCount(), 3);

    runTask(vm.toggleTopic("a/2", false));
    // The first change away from "all" has to write out the remaining topics, here two of the
    // three.
    EXPECT_EQ(vm.options().topics, (QStringList{"a/1", "b/1"}));
    EXPECT_FALSE(vm.isTopicSelected("a/2"));
    EXPECT_EQ(vm.selectedTopicCount(), 2);
    runTask(vm.toggleTopic("a/2", true));
    EXPECT_FALSE(vm.options().topics);  // every topic, not the full list

    runTask(vm.setAllTopics(false));
    // An absent list would compare unequal to an empty one, so this tells "none" apart from "all".
    EXPECT_EQ(vm.options().topics, QStringList());
    EXPECT_EQ(vm.selectedTopicCount(), 0);
    EXPECT_FALSE(vm.canPlay());
    runTask(vm.setAllTopics(true));
    EXPECT_FALSE(vm.options().topics);
    EXPECT_EQ(runTask(RecorderSettingsStore::playbackOptions("rec-a"))->topics, std::nullopt);
}

TEST_F(RecorderViewmodelTest, ARunningRecordingIsSelectedAndItsFileAfterwards) {
    fixture("old", "old", 1);
    world().openProject("Live", _broker);
    // Started before the view model exists, which must therefore pick up the running state by
    // itself rather than from a start event.
    runTask(world().recorder->start(configFor("Live one", "vm-live/#")));
    ASSERT_EQ(world().recorder->state(), RecorderState::recording);

    auto& vm = buildListed();
    EXPECT_TRUE(vm.liveSelected());
    EXPECT_FALSE(vm.selectedId());  // the stored recording is not selected
    EXPECT_TRUE(vm.isRecording());
    EXPECT_EQ(vm.liveName(), "Live one");

    std::unique_ptr<QProcess> pub(_broker->startClient(
        "mosquitto_pub", {"-p", QString::number(_broker->tcpPort()), "-t", "vm-live/x", "-m", "hello"}));
    // Waiting for the count before stopping makes sure the message is in the recording; the
    // singular "1 message" in the notice below depends on it.
    ASSERT_TRUE(waitUntil([&] { return vm.liveMessages() == 1; }));
    const auto written = runTask(vm.stopRecording());
    ASSERT_TRUE(written);
    // The written file becomes the selection some time after the stop, so this is polled.
    ASSERT_TRUE(waitUntil([&] { return vm.selected().has_value(); }));
    EXPECT_FALSE(vm.liveSelected());
    EXPECT_EQ(vm.selectedId(), written->header.id);
    EXPECT_EQ(_shown.infos, QStringList{"Recording \"Live one\" saved with 1 message."});
}

TEST_F(RecorderViewmodelTest, FinishMessages) {
    world().openProject("Finish", _broker);
    auto& vm = buildListed();

    // A start condition that never holds: nothing is recorded.
    auto waiting = configFor("Waiting", "vm-finish/#");
    // Nothing publishes to this topic, so the recorder stays in its waiting state and the stop
    // yields no recording.
    waiting.startWhen = MessageCondition::parse("vm-finish/never");
    runTask(vm.startRecording(waiting));
    ASSERT_EQ(world().recorder->state(), RecorderState::waiting);
    EXPECT_TRUE(vm.liveSelected());
    EXPECT_FALSE(runTask(vm.stopRecording()));
    // Checked at once: without a written file the live entry simply ends.
    EXPECT_FALSE(vm.liveSelected());

    // A flight recorder stopped before any save.
    auto flight = configFor("Flight", "vm-finish/#");
    flight.mode = RecorderMode::flightRecorder;
    runTask(vm.startRecording(flight));
    ASSERT_EQ(world().recorder->state(), RecorderState::recording);
    runTask(vm.stopRecording());
    EXPECT_EQ(_shown.infos, (QStringList{"Nothing was recorded.", "Flight recorder stopped after 0 saves."}));

    // A write error reaches the screens through the error event only.
    _shown.infos.clear();
    // The two events are raised by hand in place of a real full disk. The checks follow without a
    // wait, so both must be handled during the emit. The finish with writeError adds no text,
    // otherwise the user would see the same failure twice.
    Q_EMIT world().recorder->errorEvent(RecorderErrorEventArgs{"No space left on device"});
    Q_EMIT world().recorder->finishedEvent(RecordingFinishedEventArgs{std::nullopt, RecordingStopReason::writeError, {}});
    EXPECT_TRUE(_shown.infos.isEmpty());
    EXPECT_EQ(_shown.warnings, QStringList{"Recorder: No space left on device"});

    // The configuration was stored as the last one before each start.
    EXPECT_EQ(runTask(RecorderSettingsStore::lastRecorderConfig())->name, "Flight");
}

TEST_F(RecorderViewmodelTest, AStartThatFailsIsShownAsAnError) {
    world().openProject("Busy", _broker);
    auto& vm = buildListed();
    runTask(vm.startRecording(configFor("First", "vm-busy/#")));
    EXPECT_FALSE(vm.canRecord());
    // Called although canRecord is false: the refusal comes back from the start itself and must
    // end as a notice, with the first recording still running.
    runTask(vm.startRecording(configFor("Second", "vm-busy/#")));
    EXPECT_EQ(_shown.errors, QStringList{"The recording could not be started: A recording is already running"});
    EXPECT_EQ(vm.liveName(), "First");
}

TEST_F(RecorderViewmodelTest, ARefusedPlaybackShowsItsRateRoundedHalfAwayFromZero) {
    // Halves tell the rounding modes apart: rounding to even would turn 1250.5 into 1250 and 0.5
    // into 0.
    EXPECT_EQ(RecorderViewmodel::shownRate(1250.5), 1251);
    EXPECT_EQ(RecorderViewmodel::shownRate(1250.49), 1250);
    EXPECT_EQ(RecorderViewmodel::shownRate(0.5), 1);

    FixtureRecording busy;
    busy.name = "busy";
    busy.id = "busy";
    // One message every 10 ms, from 0 to 990,000 microseconds; over the duration of one second
    // this makes 100 messages per second.
    for (int i = 0; i < 100; ++i) busy.messages.push_back({i * 10'000, "p/1", "x"});
    busy.durationMicros = 1'000'000;
    const auto info = world().write(busy);
    world().openProject("Play", _broker);
    runTask(world().adapter.connect(world().projects.currentProject()->mqttSettings));
    world().simulatorRate = 990;  // leaves 10 msg/s; the recording needs 100

    auto& vm = buildListed();
    runTask(vm.select(info));
    // Being playable does not take the rate into account; the refusal comes from play itself.
    ASSERT_TRUE(vm.canPlay());
    runTask(vm.play());
    ASSERT_EQ(_shown.errors.size(), 1);
    // The text names the combined rate: 990 from the simulator plus 100 from the recording.
    EXPECT_TRUE(_shown.errors.first().contains("about 1090 messages")) << _shown.errors.first().toStdString();
    EXPECT_EQ(vm.playbackState(), PlaybackState::stopped);
    runTask(world().adapter.disconnect());
}

// Name and filters start afresh while the other settings set here carry over from the last
// configuration. Taken names are compared without regard to case and gaps are filled: with 1, 2
// and 4 in use, the proposal is 3.
TEST(RecordSetup, InitialConfigNamesTheFirstFreeDefaultAndKeepsNoFilters) {
    test_support::loadEnglish();
    RecorderConfig last;
    last.name = "Last";
    RecorderFilter old;
    old.filter = "plant/#";
    last.filters = {old};
    last.mode = RecorderMode::flightRecorder;
    last.preRollSeconds = 30;
    last.maxBytes = 5 * 1024 * 1024;
    last.recordRetainedSnapshot = false;

    const RecorderConfig config = RecordSetup::initialConfig({"RECORDING 1", "recording 2", "Recording 4"}, last);
    EXPECT_EQ(config.name, "Recording 3");
    ASSERT_EQ(config.filters.size(), 1);
    // One blank filter replaces the old "plant/#", giving the user a row to fill in.
    EXPECT_EQ(config.filters.first().filter, "");
    EXPECT_FALSE(config.filters.first().exclude);
    EXPECT_EQ(config.filters.first().qos, MqttQos::exactlyOnce);
    EXPECT_EQ(config.mode, RecorderMode::flightRecorder);
    EXPECT_EQ(config.preRollSeconds, 30);
    EXPECT_EQ(config.maxBytes, 5 * 1024 * 1024);
    EXPECT_FALSE(config.recordRetainedSnapshot);

    // With no names and no last configuration, the number starts at 1 and the settings are the
    // defaults.
    const RecorderConfig fresh = RecordSetup::initialConfig({}, std::nullopt);
    EXPECT_EQ(fresh.name, "Recording 1");
    EXPECT_EQ(fresh.mode, RecorderMode::normal);
    EXPECT_EQ(fresh.maxBytes, RecorderConfig::kDefaultMaxBytes);
    EXPECT_TRUE(fresh.recordRetainedSnapshot);
    EXPECT_EQ(fresh.filters.size(), 1);
}

// Subscriptions come first, then the last configuration's filters. A shared subscription is
// reduced to the topic filter behind its group: "$share/g/a/b" gives "a/b", while "$share/g" has
// no such part and stays whole. "$share/h/c/#" gives "c/#", which is already listed and is
// dropped.
TEST(RecordSetup, FilterSuggestions) {
    const std::vector<TopicSubscription> subscriptions{
        TopicSubscription("$share/g/a/b", MqttQos::atMostOnce),
        TopicSubscription("$share/g", MqttQos::atMostOnce),
        TopicSubscription("c/#", MqttQos::atMostOnce),
        TopicSubscription("$share/h/c/#", MqttQos::atMostOnce),
    };
    RecorderConfig last;
    RecorderFilter include;
    include.filter = "a/b";
    RecorderFilter exclude;
    exclude.filter = "x/#";
    exclude.exclude = true;
    RecorderFilter empty;
    RecorderFilter extra;
    extra.filter = "d/+";
    // Of these four, "a/b" is a duplicate, "x/#" excludes and the third is empty, so "d/+" alone
    // is added.
    last.filters = {include, exclude, empty, extra};
    EXPECT_EQ(RecordSetup::filterSuggestions(subscriptions, last), (QStringList{"a/b", "$share/g", "c/#", "d/+"}));
    EXPECT_EQ(RecordSetup::filterSuggestions({}, std::nullopt), QStringList());
}

}  // namespace recorder_viewmodel_test

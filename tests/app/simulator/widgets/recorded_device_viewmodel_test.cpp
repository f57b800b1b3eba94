/*
 * Checks the model of the dialog that turns a recording into a simulated device. The model first
 * lists the library in the background, and the tests wait for that listing before they read or
 * change anything. Then a recording, a name, the topics to play and the playback options are
 * chosen, and save returns a device only if there is neither a finding nor an invalid field. The
 * last tests cover a listing that fails, is empty or outlasts its model, and the exchange with the
 * playback options dialog.
 */
#include "app/recorder/storage/recording_store.h"
#include "app/recorder/widgets/playback_options_viewmodel.h"
#include "app/simulator/widgets/recorded_device_viewmodel.h"
#include "qt_print.h"
#include "recorder_world.h"
#include "run_task.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace recorded_device_viewmodel_test {

using test_support::FixtureRecording;
using test_support::RecorderWorld;
using test_support::waitUntil;
using test_support::runTask;

// Goes through the control as typing would, so the model's reactions run, such as loading the
// topics of a newly chosen recording. The name has to belong to a single control, because the cast
// is unchecked.
void type(RecordedDeviceViewmodel& model, const char* name, const QVariant& value) {
    static_cast<FormControl*>(model.form()->control(QString::fromLatin1(name)))->updateFromUser(value);
}

FixtureRecording fixture(const QString& name, const QString& id, int day, QStringList topics) {
    FixtureRecording f;
    f.name = name;
    f.id = id;
    f.startedAt = DateTime::local(2024, 6, day, 12, 0, 0);
    // The messages lie 1000 microseconds apart, starting at 1000, and the recording ends 1000
    // after the last one. Three topics give 1000, 2000 and 3000 with a duration of 4000.
    qint64 offset = 0;
    for (const QString& topic : topics) f.messages.emplace_back(offset += 1000, topic, QByteArray("1"));
    f.durationMicros = offset + 1000;
    return f;
}

// Two recordings: "Line" (older, two topics) and "Press" (newest, three topics).
struct Library {
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the two recordings below are written through it. The topics are given out of order so that
    // the tests can tell that the model sorts them.
    RecorderWorld world;
    RecordingInfo line = world.write(fixture("Line", "id-line", 1, {"line/b", "line/a"}));
    RecordingInfo press = world.write(fixture("Press", "id-press", 2, {"press/z", "press/x", "press/y"}));
};

Simulation named(const QStringList& names) {
    Simulation simulation;
    for (const QString& name : names) {
        SimulatedDevice device;
        device.name = name;
        simulation.devices.push_back(device);
    }
    return simulation;
}

// The model starts with its listing still running, so topics, recording and findings are not
// settled before this returns. A failed assertion here leaves only this helper; the test goes on
// with the failure recorded.
void waitListed(RecordedDeviceViewmodel& model) { ASSERT_TRUE(waitUntil([&] { return !model.loading(); })); }

TEST(RecordedDeviceViewmodel, NewDeviceTakesTheNewestRecordingUnderAFreeName) {
    Library library;
    // Names are compared without regard to case or to spaces around them. So press already takes
    // Press, and with " press 2 " taken as well the first free name is Press 3.
    const std::vector<std::pair<QStringList, QString>> cases{
        {{}, "Press"}, {{"press"}, "Press 2"}, {{"Press", " press 2 "}, "Press 3"}};
    for (const auto& [taken, expected] : cases) {
        RecordedDeviceViewmodel model(std::nullopt, named(taken), library.world.library);
        waitListed(model);
        EXPECT_EQ(model.control("name")->value().toString(), expected);
        ASSERT_TRUE(model.recording());
        EXPECT_EQ(model.recording()->header.id, "id-press");
        EXPECT_EQ(model.topics(), (QStringList{"press/x", "press/y", "press/z"}));
        EXPECT_TRUE(model.isTopicPlayed("press/y"));
        const auto saved = model.save();
        ASSERT_TRUE(saved) << expected.toStdString();
        EXPECT_EQ(saved->name, expected);
        EXPECT_EQ(saved->kind, DeviceKind::recorded);
        EXPECT_EQ(saved->instanceCount, 1);
        EXPECT_EQ(saved->firstInstance, 1);
        EXPECT_EQ(saved->recorded->instanceStart, InstanceStart::staggered);
        EXPECT_EQ(saved->recorded->fileName, library.press.file);
        // With all topics played the options equal the defaults, so the choice of everything is
        // stored as no list and not as a list of the three names.
        EXPECT_EQ(saved->recorded->playback, PlaybackOptions());
    }
}

TEST(RecordedDeviceViewmodel, AnotherRecordingKeepsTheTypedNameAndTheOptions) {
    Library library;
    RecordedDeviceViewmodel model(std::nullopt, Simulation(), library.world.library);
    waitListed(model);
    model.setTopicPlayed("press/x", false);
    PlaybackOptions options;
    options.speed = 2;
    options.loop = true;
    options.remaps = {TopicRemap{"press/", "site/{n}/"}};
    // This list must not win: the topic choice belongs to this model, and options coming from
    // outside replace all but that. The check after setPlayback sees press/x still switched off.
    options.topics = QStringList{"ignored"};
    model.setPlayback(options);
    EXPECT_FALSE(model.isTopicPlayed("press/x"));  // the options dialog keeps the choice made here
    type(model, "name", "Mine");
    // A name that was typed is kept, whereas an untouched one would follow the recording. The
    // topic choice is dropped because it names topics of the other recording, but speed, loop and
    // remaps are kept.
    type(model, "recording", "id-line");
    EXPECT_EQ(model.control("name")->value().toString(), "Mine");
    EXPECT_EQ(model.topics(), (QStringList{"line/a", "line/b"}));
    EXPECT_FALSE(model.playback().topics.has_value());
    EXPECT_EQ(model.playback().speed, 2);
    EXPECT_TRUE(model.playback().loop);
    EXPECT_EQ(model.remapTexts(), QStringList{"press/ → site/{n}/"});
}

TEST(RecordedDeviceViewmodel, TopicChoiceAndFindings) {
    Library library;
    RecordedDeviceViewmodel model(std::nullopt, Simulation(), library.world.library);
    waitListed(model);
    for (const QString& topic : model.topics()) model.setTopicPlayed(topic, false);
    EXPECT_FALSE(model.hasPlayedTopics());
    // An empty list means that nothing is played, and a missing list means that everything is. The
    // two must not be mixed up, and a device with the empty list cannot be saved.
    EXPECT_EQ(model.playback().topics, QStringList());
    EXPECT_FALSE(model.save());
    model.setTopicPlayed("press/z", true);
    EXPECT_EQ(model.playback().topics, QStringList{"press/z"});
    model.setTopicPlayed("press/x", true);
    // Stored in the order of the topic list and not in the order of switching on: press/z came
    // first here but stands last.
    EXPECT_EQ(model.playback().topics, (QStringList{"press/x", "press/z"}));
    model.setTopicPlayed("press/y", true);
    EXPECT_FALSE(model.playback().topics.has_value());  // every topic: no list stored
    ASSERT_TRUE(model.save());

    struct Case {
        qint64 instances;
        QString start;
        bool loop;
        QString remapTo;
        std::vector<SimulationIssueKind> findings;
        bool fieldError;
    };
    using K = SimulationIssueKind;
    // Two instances need {n} in their topics, with or without a width as in {n:3}, or they would
    // publish to the same ones. A random start position needs a loop. An instance count of 0 is
    // reported twice, as a finding and as an error on the field itself.
    const std::vector<Case> cases{
        {2, "staggered", false, "", {K::recordedNeedsInstance}, false},
        {2, "staggered", false, "site/{n}/", {}, false},
        {2, "staggered", false, "site/{n:3}/", {}, false},
        {1, "randomPosition", false, "", {K::recordedRandomNeedsLoop}, false},
        {1, "randomPosition", true, "", {}, false},
        {0, "staggered", false, "", {K::instanceCount}, true},
    };
    for (const Case& c : cases) {
        RecordedDeviceViewmodel m(std::nullopt, Simulation(), library.world.library);
        waitListed(m);
        PlaybackOptions options;
        options.loop = c.loop;
        if (!c.remapTo.isEmpty()) options.remaps = {TopicRemap{"press/", c.remapTo}};
        m.setPlayback(options);
        type(m, "instanceCount", c.instances);
        type(m, "instanceStart", c.start);
        std::vector<K> kinds;
        for (const SimulationIssue& issue : m.issues()) kinds.push_back(issue.kind);
        EXPECT_EQ(kinds, c.findings) << c.instances << " " << c.remapTo.toStdString();
        // Either kind of problem is enough to refuse saving, so a case without findings must save
        // and each of the others must not.
        EXPECT_EQ(m.save().has_value(), c.findings.empty() && !c.fieldError);
        EXPECT_EQ(m.control("instanceCount")->invalid(), c.fieldError);
    }
}

TEST(RecordedDeviceViewmodel, AStoredDeviceIsFoundAgainByItsFileName) {
    Library library;
    SimulatedDevice device;
    device.name = "Old";
    device.kind = DeviceKind::recorded;
    RecordedSource source;
    source.recordingId = "gone";
    source.fileName = library.line.file;
    source.recordingName = "Line";
    source.playback.topics = QStringList{"line/b"};
    source.playback.speed = 4;
    source.instanceStart = InstanceStart::aligned;
    device.recorded = source;
    // A copy from before the model existed. It is compared at the end to show that editing and
    // saving leave the device that was passed in unchanged.
    const SimulatedDevice stored = device;
    Simulation simulation;
    simulation.devices.push_back(device);
    RecordedDeviceViewmodel model(device, simulation, library.world.library);
    waitListed(model);
    // The stored id is found nowhere, so the file name decides. Saving then writes the id that was
    // found, so gone becomes id-line, while the device's own id, its topics and its start stay as
    // they were.
    EXPECT_EQ(model.control("recording")->value().toString(), "id-line");
    EXPECT_EQ(model.playback().topics, QStringList{"line/b"});
    EXPECT_EQ(model.playback().speed, 4);
    EXPECT_EQ(model.control("name")->value().toString(), "Old");  // its own name is no duplicate
    const auto saved = model.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, stored.id);
    EXPECT_EQ(saved->recorded->recordingId, "id-line");
    EXPECT_EQ(saved->recorded->instanceStart, InstanceStart::aligned);
    EXPECT_EQ(saved->recorded->playback.topics, QStringList{"line/b"});
    EXPECT_EQ(device, stored);

    // Neither id nor file name found: no recording, the finding, no save.
    device.recorded->fileName = "missing.rec";
    // Now both ways of finding the recording fail. The model does not fall back to the newest
    // recording, as it does for a new device, because that would silently change what a stored
    // device plays.
    RecordedDeviceViewmodel lost(device, simulation, library.world.library);
    waitListed(lost);
    EXPECT_FALSE(lost.recording());
    ASSERT_EQ(lost.issues().size(), 1u);
    EXPECT_EQ(lost.issues().front().kind, SimulationIssueKind::recordingNotChosen);
    EXPECT_FALSE(lost.save());
}

TEST(RecordedDeviceViewmodel, ARecordingWithoutANameSuggestsItsFileName) {
    RecorderWorld world;
    FixtureRecording f = fixture("Bench", "id-bench", 3, {"t"});
    const RecordingInfo written = world.write(f);
    // Rewrite the footer without a name through the library's metadata change.
    RecordingLibrary::MetadataChange change;
    change.name = QString();
    // Run to its end before the model is made, so that the listing already sees the changed
    // footer. The check that follows makes sure the name is really empty, without which the
    // suggestion would prove nothing.
    const RecordingInfo nameless = runTask(world.library.updateMetadata(written, change));
    ASSERT_TRUE(nameless.footer.name.isEmpty());
    RecordedDeviceViewmodel model(std::nullopt, Simulation(), world.library);
    waitListed(model);
    EXPECT_EQ(model.control("name")->value().toString(), QFileInfo(written.file).completeBaseName());
    EXPECT_FALSE(model.control("name")->value().toString().isEmpty());
    EXPECT_TRUE(model.save());
}

// A store whose listing waits a little and then fails or answers nothing.
class SlowStore : public RecordingStore {
public:
    explicit SlowStore(bool fail) : _fail(fail) {}
    std::optional<QString> location() const override { return std::nullopt; }
    QCoro::Task<QStringList> names() override {
        // Suspends the listing so that it is still under way when the constructor of the model
        // returns. Only then can a test dispose or delete the model in the middle of it, and a
        // failure arrives later through the task.
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        if (_fail) throw std::runtime_error("folder unreadable");
        co_return QStringList();
    }
    QCoro::Task<bool> exists(QString) override { co_return false; }
    // This and open are no coroutines, so they throw at the call itself and not when awaited.
    // Listing an empty or unreadable store never gets that far.
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString) override { throw std::runtime_error("no"); }
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString) override { throw std::runtime_error("no"); }
    QCoro::Task<> deleteFile(QString) override { co_return; }
    QCoro::Task<std::optional<DateTime>> modified(QString) override { co_return std::nullopt; }

private:
    bool _fail;
};

TEST(RecordedDeviceViewmodel, ListingEndsLoadingOnFailureAndIsDroppedAfterDispose) {
    RecordingLibrary failing(std::make_unique<SlowStore>(true));
    RecordedDeviceViewmodel model(std::nullopt, Simulation(), failing);
    waitListed(model);
    EXPECT_EQ(model.loadError(), "folder unreadable");
    // A listing that failed says nothing about the contents, so the library is not reported as
    // empty. The model below, whose listing ends well without a name, is the one that counts as
    // empty.
    EXPECT_FALSE(model.libraryEmpty());
    EXPECT_FALSE(model.save());

    RecordingLibrary empty(std::make_unique<SlowStore>(false));
    RecordedDeviceViewmodel none(std::nullopt, Simulation(), empty);
    waitListed(none);
    EXPECT_TRUE(none.libraryEmpty());
    EXPECT_TRUE(none.loadError().isEmpty());

    auto* disposed = new RecordedDeviceViewmodel(std::nullopt, Simulation(), empty);
    int notified = 0;
    QObject::connect(disposed, &VlmChangeNotifier::changed, [&] { ++notified; });
    disposed->dispose();
    // 100 ms is well beyond the 30 ms of the store, so the listing has ended by now. The disposed
    // model must not have taken the result: it still says loading and has sent no notification.
    test_support::pause(100);
    EXPECT_TRUE(disposed->loading());
    EXPECT_EQ(notified, 0);
    // Deleted before its listing ends: nothing touches it.
    auto* gone = new RecordedDeviceViewmodel(std::nullopt, Simulation(), empty);
    // Deleted without dispose and with its listing still suspended. The pause afterwards gives the
    // listing time to resume, which must not reach the deleted model.
    delete gone;
    test_support::pause(100);
    delete disposed;
}

TEST(RecordedDeviceViewmodel, PlaybackDialogOffersNoMaxSpeedAndItsOptionsKeepTheTopicChoice) {
    Library library;
    RecordedDeviceViewmodel model(std::nullopt, Simulation(), library.world.library);
    waitListed(model);
    // Made before the dialog opens, so that the later check can tell whether the dialog's options
    // overwrite it.
    model.setTopicPlayed("press/y", false);
    PlaybackOptionsViewmodel* options = model.playbackOptionsViewmodel();
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->speeds().contains(QVariant(0.0)));
    EXPECT_EQ(options->recordingName(), "Press");
    static_cast<FormControl*>(options->control("loop"))->updateFromUser(true);
    // The options travel back as text, so the dialog's model can be disposed before they are
    // applied.
    const QString json = options->saveJson();
    ASSERT_FALSE(json.isEmpty());
    options->dispose();
    EXPECT_TRUE(model.setPlaybackJson(json));
    EXPECT_TRUE(model.loop());
    // The loop came from the dialog and the topics from this model: press/y is still left out.
    EXPECT_EQ(model.playback().topics, (QStringList{"press/x", "press/z"}));
    EXPECT_FALSE(model.setPlaybackJson("{not json"));  // a bad text changes nothing
    EXPECT_TRUE(model.loop());
}

}  // namespace recorded_device_viewmodel_test

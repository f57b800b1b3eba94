// Recorded devices of the runner: one player per instance over one copy of
// the recording, on fake time.

#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/file_not_found_error.h"
#include "app/recorder/storage/io_recording_file.h"
#include "app/simulator/engine/simulator_runner.h"
#include "playback_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <set>

namespace simulator_runner_recorded_test {

using playback_test::MemoryRecording;
using playback_test::PublisherDouble;
using playback_test::SignalCount;
using recording_test::MemoryFileState;
using recording_test::MemoryRecordingFile;
using test_support::runTask;

// Tests recorded devices by writing small recordings into memory, letting the runner replay them
// and comparing what reaches a publisher double. Time is a fake clock in microseconds that moves
// only when a test advances it, so the delays between messages cost no real time. Opening a file
// is asynchronous, however, so a start is a task that must be run to its end before the clock is
// advanced. The remaining tests cover failed opens, payload descriptions and the size at which a
// recording on disk is mapped and no longer read into memory.
constexpr qint64 kSecond = 1'000'000;

// Topics take turns and each payload is the message's own offset, so a test can tell from a
// payload which place in the recording it came from.
std::vector<RecordedMessage> spread(const QStringList& topics, int count, qint64 durationMicros) {
    std::vector<RecordedMessage> out;
    for (int i = 0; i < count; ++i) {
        // Ten messages over 2 s fall at 0, 200000 and so on up to 1800000, so the last one lies
        // before the end. Multiplying first keeps the rounding from adding up over the messages.
        const qint64 at = durationMicros * i / count;
        out.push_back(recording_test::message(at, topics[i % topics.size()], QByteArray::number(at)));
    }
    return out;
}

// The bytes of a recording, finished (with a footer) or not.
std::shared_ptr<MemoryFileState> recordingBytes(const std::vector<RecordedMessage>& messages, qint64 durationMicros,
                                                bool finished = true) {
    auto state = std::make_shared<MemoryFileState>();
    // The writer owns its file object, but the bytes live in the shared state and outlast both.
    auto writer = runTask(RecordingWriter::start(std::make_unique<MemoryRecordingFile>(state), recording_test::sampleHeader()));
    for (const RecordedMessage& m : messages) writer->addMessage(m);
    if (finished) {
        runTask(writer->finish(durationMicros, QStringLiteral("r")));
    } else {
        // Flushing brings the messages into the bytes without a footer, as if recording had been
        // cut off.
        runTask(writer->flush());
    }
    // Clears the mark left by writing, so that a later closed flag tells of a reader and not of
    // the writer.
    state->closed = false;
    return state;
}

// Opens the same bytes each time, noting every file it handed out.
struct MemoryOpener {
    std::shared_ptr<MemoryFileState> state;
    int opened = 0;
    // Waits this long on the event loop before handing out the file.
    int delayMs = 0;

    SimulatorRunner::RecordingOpener opener() {
        // Captures this, so the opener object must stay at its address for as long as a runner may
        // call it.
        return [this](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
            // With no delay the task finishes without ever suspending. A delay lets a test act
            // between the request and the arrival of the file.
            if (delayMs > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(delayMs);
                co_await qCoro(timer).waitForTimeout();
            }
            // Counted after the wait, so a file handed out to a start that was already stopped is
            // counted too.
            ++opened;
            state->closed = false;
            co_return std::unique_ptr<RecordingFile>(std::make_unique<MemoryRecordingFile>(state));
        };
    }
};

SimulatedDevice recordedDevice(qint64 instances, InstanceStart start, PlaybackOptions options = {}) {
    SimulatedDevice device;
    device.name = QStringLiteral("Replay");
    device.kind = DeviceKind::recorded;
    device.instanceCount = instances;
    RecordedSource source;
    source.recordingId = QStringLiteral("6f1c1f4e-8f57-4a3c-9a50-1df4d0f0c001");
    source.fileName = QStringLiteral("test.mqttrec");
    source.recordingName = QStringLiteral("Morning shift");
    source.instanceStart = start;
    // By default every instance gets its own prefix: plant/a becomes site/1/a, site/2/a and so on.
    // firstPer relies on this to tell instances apart.
    if (options.remaps.isEmpty()) options.remaps = {TopicRemap{QStringLiteral("plant/"), QStringLiteral("site/{n}/")}};
    source.playback = options;
    device.recorded = source;
    return device;
}

struct Rig {
    // Declaration order matters: the publisher and the runner keep the clock's address, and the
    // runner's opener points at files, so these are built before the runner and destroyed after
    // it.
    TestClock clock;
    PublisherDouble publisher{&clock};
    MemoryOpener files;
    SimulatorRunner runner;
    SignalCount changed{&runner, &SimulatorRunner::changedEvent};
    std::vector<TopicErrorEventArgs> errors;

    // The fixed default seed makes staggered and random starts the same on every run.
    explicit Rig(std::shared_ptr<MemoryFileState> state, std::optional<std::int64_t> seed = 42)
        : files{std::move(state)}, runner(publisher, files.opener(), SimulatorRunner::Options{seed, std::nullopt, &clock}) {
        QObject::connect(&runner, &SimulatorRunner::topicErrorEvent, &runner,
                         [this](const TopicErrorEventArgs& args) { errors.push_back(args); });
    }
    // The first publication of each topic prefix "site/<n>/", by monotonic time.
    std::map<QString, playback_test::Published> firstPer() const {
        std::map<QString, playback_test::Published> out;
        for (const auto& p : publisher.sent) {
            const QString prefix = p.topic.section(QLatin1Char('/'), 0, 1);
            // Messages are listed in the order they were sent, so the first one met for a prefix
            // is the earliest.
            if (!out.count(prefix)) out[prefix] = p;
        }
        return out;
    }
};

TEST(SimulatorRunnerRecorded, ReplaysEveryInstanceOnItsOwnTopicsAndStopsByItself) {
    // Ten messages alternate between two topics, five on each, the last at 1.8 s of a 2 s
    // recording.
    Rig rig(recordingBytes(spread({"plant/a", "plant/b"}, 10, 2 * kSecond), 2 * kSecond));
    const SimulatedDevice device = recordedDevice(3, InstanceStart::aligned);
    runTask(rig.runner.startRecorded(device));
    ASSERT_TRUE(rig.errors.empty()) << rig.errors[0].message.toStdString();
    EXPECT_TRUE(rig.runner.isDeviceRunning(device.id));
    EXPECT_EQ(rig.runner.playedTopicsOf(device.id), (QStringList{"plant/a", "plant/b"}));
    EXPECT_GT(rig.runner.runningRate(), 0);
    const int changedBefore = rig.changed.count();
    // One second past the end, so all three players finish within this step.
    rig.clock.advance(3 * kSecond);
    for (const QString n : {"1", "2", "3"}) {
        int count = 0;
        for (const auto& p : rig.publisher.sent) count += p.topic.startsWith("site/" + n + "/") ? 1 : 0;
        EXPECT_EQ(count, 10) << n.toStdString();
    }
    EXPECT_EQ(rig.publisher.sent.size(), 30u);
    EXPECT_FALSE(rig.runner.isDeviceRunning(device.id));
    // Three players end, yet the runner reports one change, for the device as a whole.
    EXPECT_EQ(rig.changed.count(), changedBefore + 1);
    EXPECT_FALSE(rig.runner.positionOf(device.id).has_value());
    // Statistics are kept under the recorded topic, not the remapped one: 5 messages on plant/a
    // times 3 instances are 15.
    EXPECT_EQ(rig.runner.recordedStatsOf(device.id, "plant/a").sent, 15);
    EXPECT_EQ(rig.runner.deviceStatsOf(device.id).sent, 30);
    EXPECT_EQ(rig.runner.totalSent(), 30);
    // One copy of the recording was read for all three instances.
    EXPECT_EQ(rig.files.opened, 1);
}

TEST(SimulatorRunnerRecorded, TotalSentCountsTopicsNotTheDevice) {
    std::vector<RecordedMessage> messages;
    // Uneven on purpose, 10 on plant/a and 5 on plant/b, so that swapped counts would be noticed.
    for (int i = 0; i < 15; ++i) messages.push_back(recording_test::message(i * 1000, i < 10 ? "plant/a" : "plant/b", "x"));
    Rig rig(recordingBytes(messages, kSecond));
    const SimulatedDevice device = recordedDevice(1, InstanceStart::aligned);
    runTask(rig.runner.startRecorded(device));
    rig.clock.advance(2 * kSecond);
    EXPECT_EQ(rig.runner.recordedStatsOf(device.id, "plant/a").sent, 10);
    EXPECT_EQ(rig.runner.recordedStatsOf(device.id, "plant/b").sent, 5);
    EXPECT_EQ(rig.runner.deviceStatsOf(device.id).sent, 15);
    // The device's own count repeats what its topics counted; adding both would give 30.
    EXPECT_EQ(rig.runner.totalSent(), 15);
    EXPECT_EQ(rig.runner.recordedStatsOf(device.id, "plant/b").lastInstance, 1);
}

TEST(SimulatorRunnerRecorded, StaggeredInstancesStartWithinTheWindow) {
    // Two topics, 10 messages over 20 s: a window of 2 × 20 s ÷ 10 = 4 s.
    auto state = recordingBytes(spread({"plant/a", "plant/b"}, 10, 20 * kSecond), 20 * kSecond);
    Rig rig(state);
    const SimulatedDevice device = recordedDevice(3, InstanceStart::staggered);
    runTask(rig.runner.startRecorded(device));
    // Goes one second beyond the 4 s window, so even the latest instance has begun.
    rig.clock.advance(5 * kSecond);
    const auto first = rig.firstPer();
    ASSERT_EQ(first.size(), 3u);
    for (const auto& [prefix, p] : first) {
        // Payload "0" is the first recorded message: a staggered instance starts later but skips
        // nothing.
        EXPECT_EQ(p.payload, "0") << prefix.toStdString();
        EXPECT_LT(p.at, 4 * kSecond) << prefix.toStdString();
    }

    MemoryRecording recording(spread({"plant/a", "plant/b"}, 10, 20 * kSecond), 20 * kSecond);
    EXPECT_EQ(SimulatorRunner::staggerOf(*recording.reader->footer(), {"plant/a", "plant/b"}), 4'000'000);
    // With no topics to play there is nothing to spread, and the window is zero.
    EXPECT_EQ(SimulatorRunner::staggerOf(*recording.reader->footer(), {}), 0);
    MemoryRecording sparse(spread({"plant/a"}, 2, 60 * kSecond), 60 * kSecond);
    // The formula gives 1 × 60 s ÷ 2 = 30 s here, but the result is 10 s: the window has an upper
    // limit, so a sparse recording does not hold back its instances for long.
    EXPECT_EQ(SimulatorRunner::staggerOf(*sparse.reader->footer(), {"plant/a"}), 10'000'000);
}

TEST(SimulatorRunnerRecorded, RandomPositionsStayInTheRange) {
    // A message every 100 ms over 10 s; each instance starts from 5 s on.
    Rig rig(recordingBytes(spread({"plant/a"}, 100, 10 * kSecond), 10 * kSecond));
    PlaybackOptions options;
    // Looping keeps instances that start near the end playing, so a position is still available
    // after the clock has advanced.
    options.loop = true;
    options.rangeStartMicros = 5 * kSecond;
    const SimulatedDevice device = recordedDevice(20, InstanceStart::randomPosition, options);
    runTask(rig.runner.startRecorded(device));
    ASSERT_TRUE(rig.errors.empty()) << rig.errors[0].message.toStdString();
    rig.clock.advance(2 * kSecond);
    const auto first = rig.firstPer();
    ASSERT_EQ(first.size(), 20u);
    std::set<QByteArray> starts;
    for (const auto& [prefix, p] : first) {
        // The payload is the recorded offset, so it shows where the instance began. One that
        // starts after the last message at 9.9 s first sends the message at 5 s, still inside the
        // range.
        const qint64 offset = p.payload.toLongLong();
        EXPECT_GE(offset, 5 * kSecond) << prefix.toStdString();
        EXPECT_LE(offset, 9'999'999) << prefix.toStdString();
        starts.insert(p.payload);
    }
    // The range holds 50 messages, from 5.0 s to 9.9 s. Twenty instances need not all differ, but
    // more than five distinct starts rule out a common position.
    EXPECT_GT(starts.size(), 5u);
    const std::optional<qint64> position = rig.runner.positionOf(device.id);
    ASSERT_TRUE(position.has_value());
    // After a loop the position returns to the start of the range and not to zero.
    EXPECT_GE(*position, 5 * kSecond);
}

TEST(SimulatorRunnerRecorded, AStopWhileOpeningLeavesNoTrace) {
    Rig rig(recordingBytes(spread({"plant/a"}, 4, kSecond), kSecond));
    rig.files.delayMs = 30;
    const SimulatedDevice device = recordedDevice(2, InstanceStart::aligned);
    // The task runs as far as the opener's timer and then returns here, so the stop below arrives
    // while the file is still being opened.
    QCoro::Task<> starting = rig.runner.startRecorded(device);
    rig.runner.stopDevice(device);
    runTask(std::move(starting));
    EXPECT_EQ(rig.files.opened, 1);
    // The file arrives after the stop, so the runner has to close it itself; no player ever takes
    // it over.
    EXPECT_TRUE(rig.files.state->closed);
    EXPECT_FALSE(rig.runner.isDeviceRunning(device.id));
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.runner.errorCount(), 0);
}

TEST(SimulatorRunnerRecorded, TwoQuickStartsLeaveOneRun) {
    Rig rig(recordingBytes(spread({"plant/a"}, 4, kSecond), kSecond));
    rig.files.delayMs = 30;
    const SimulatedDevice device = recordedDevice(2, InstanceStart::aligned);
    QCoro::Task<> first = rig.runner.startRecorded(device);
    // Begins while the first start is still waiting for its file, so both are under way together.
    QCoro::Task<> second = rig.runner.startRecorded(device);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(rig.files.opened, 2);
    EXPECT_TRUE(rig.runner.isDeviceRunning(device.id));
    rig.clock.advance(2 * kSecond);
    // Two instances times four messages. If both starts had led to a run, 16 would have been sent.
    EXPECT_EQ(rig.publisher.sent.size(), 8u);
    EXPECT_TRUE(rig.errors.empty());
}

TEST(SimulatorRunnerRecorded, FailuresToOpenAreReported) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<std::unique_ptr<RecordingFile>>(const RecordedSource&)> opener;
        SimulationIssueKind kind;
        QString detail;
    };
    // Taking the error by its concrete type keeps that type when it is thrown, so the runner can
    // tell a missing file from a system error.
    const auto throwing = [](auto error) {
        return [error](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
            throw error;
            co_return std::unique_ptr<RecordingFile>();
        };
    };
    auto unfinished = recordingBytes(spread({"plant/a"}, 4, kSecond), kSecond, false);
    auto garbage = std::make_shared<MemoryFileState>();
    // Bytes that do not form a recording, so the open succeeds and reading the contents fails.
    garbage->bytes = QByteArray(5000, 'x');
    const auto memory = [](std::shared_ptr<MemoryFileState> state) {
        return [state](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
            co_return std::unique_ptr<RecordingFile>(std::make_unique<MemoryRecordingFile>(state));
        };
    };
    auto unreadable = recordingBytes(spread({"plant/a"}, 4, kSecond), kSecond);
    // Makes asking for the file's length fail, a read error on bytes that are otherwise valid.
    unreadable->lengthFails = true;
    // A file that is absent, unfinished or not a recording is reported as missing, with the
    // recording's name as the detail. Failures of the system or of reading keep their own message,
    // because there the cause is what helps the user.
    const std::vector<Case> cases{
        {"not there", throwing(FileNotFoundError("gone")), SimulationIssueKind::recordingMissing, "Morning shift"},
        {"no footer", memory(unfinished), SimulationIssueKind::recordingMissing, "Morning shift"},
        {"no recording", memory(garbage), SimulationIssueKind::recordingMissing, "Morning shift"},
        {"system error", throwing(FileSystemError("Cannot open x: Permission denied")), SimulationIssueKind::startFailed,
         "Cannot open x: Permission denied"},
        {"read error", memory(unreadable), SimulationIssueKind::startFailed, "length failed"},
    };
    for (const Case& c : cases) {
        TestClock clock;
        PublisherDouble publisher(&clock);
        SimulatorRunner runner(publisher, c.opener, SimulatorRunner::Options{std::nullopt, std::nullopt, &clock});
        std::vector<TopicErrorEventArgs> errors;
        QObject::connect(&runner, &SimulatorRunner::topicErrorEvent, &runner, [&](const TopicErrorEventArgs& a) { errors.push_back(a); });
        const SimulatedDevice device = recordedDevice(2, InstanceStart::aligned);
        runTask(runner.startRecorded(device));
        EXPECT_FALSE(runner.isDeviceRunning(device.id)) << c.name;
        EXPECT_EQ(runner.deviceStatsOf(device.id).issueKind, c.kind) << c.name;
        EXPECT_EQ(runner.deviceStatsOf(device.id).detail, c.detail) << c.name;
        // Two instances were requested, but the file is opened once for the device, so one error
        // is expected.
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].topic, QString()) << c.name;
        EXPECT_EQ(runner.errorCount(), 1) << c.name;
    }
}

TEST(SimulatorRunnerRecorded, PayloadsAreDescribedByTextOrSize) {
    // The whole text has 148 bytes, 140 filler characters and 8 around them, and is shown
    // unshortened.
    const QByteArray json = "{\"v\":\"" + QByteArray(140, 'a') + "\"}";
    EXPECT_EQ(SimulatorRunner::describeRecorded(json, json.size()), QString::fromUtf8(json));
    // Valid text is still described by its size when the bytes given are too many. A KB is 1000
    // bytes, so 201 becomes 0.2.
    EXPECT_EQ(SimulatorRunner::describeRecorded(QByteArray(201, 'a'), 201), QStringLiteral("<binary 0.2 KB>"));
    QByteArray invalid(160, 'a');
    // The byte 0xC3 opens a two-byte UTF-8 sequence, and the letter after it cannot continue one,
    // so the payload is not valid text.
    invalid[10] = char(0xC3);
    EXPECT_EQ(SimulatorRunner::describeRecorded(invalid, 160), QStringLiteral("<binary 0.2 KB>"));
    // The second argument is the payload's full size, which may exceed the bytes passed in. Those
    // bytes decide whether text is shown; the full size appears only in the binary form.
    EXPECT_EQ(SimulatorRunner::describeRecorded(QByteArray(100, 'a'), 1500), QString(QByteArray(100, 'a')));
    EXPECT_EQ(SimulatorRunner::describeRecorded(QByteArray(300, 'a'), 2'000'000), QStringLiteral("<binary 2000.0 KB>"));
}

// A recording on disk of exactly `size` bytes: a small message and one of
// filler whose payload makes up the rest.
bool writeRecordingOfSize(const QString& path, qint64 size) {
    // Rewrites the file at the same path with the given filler length and returns its resulting
    // size.
    const auto write = [&](qint64 filler) {
        auto file = IoRecordingFile::create(path, QStringLiteral("big.mqttrec"));
        auto writer = runTask(RecordingWriter::start(std::move(file), recording_test::sampleHeader()));
        writer->addMessage(recording_test::message(0, "plant/a", "first"));
        writer->addMessage(recording_test::message(1000, "plant/fill", QByteArray(qsizetype(filler), 'f')));
        runTask(writer->finish(2000, QStringLiteral("big")));
        return QFileInfo(path).size();
    };
    // The footer's numbers may grow by a digit with the filler: try again
    // with what the last attempt missed.
    qint64 filler = size - (write(1000) - 1000);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const qint64 got = write(filler);
        if (got == size) return true;
        // Corrects by the miss in either direction: a file 2 bytes too long shortens the filler by
        // 2.
        filler += size - got;
    }
    return false;
}

// Linux lists a process's open descriptors in this folder. The listing may include the one used to
// read it, so only differences between two calls mean anything.
int openFileCount() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }

TEST(SimulatorRunnerRecorded, LargeRecordingsAreMappedOnceAndSmallerOnesReadOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.mqttrec"));
    // Tests both sides of the limit: a file of exactly kInMemoryLimit bytes is still read into
    // memory, one byte more is mapped.
    for (const qint64 extra : {0, 1}) {
        ASSERT_TRUE(writeRecordingOfSize(path, SimulatorRunner::kInMemoryLimit + extra));
        TestClock clock;
        PublisherDouble publisher(&clock);
        int opened = 0;
        SimulatorRunner runner(
            publisher,
            [&](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
                ++opened;
                co_return std::unique_ptr<RecordingFile>(IoRecordingFile::openForReading(path, QStringLiteral("big.mqttrec")));
            },
            SimulatorRunner::Options{std::nullopt, std::nullopt, &clock});
        // Taken after the recording was written and before the start, so the difference below
        // comes from the runner's own reading.
        const int filesBefore = openFileCount();
        PlaybackOptions options;
        // Leaves the filler topic out of the replay, so each instance publishes only the small
        // first message.
        options.topics = QStringList{QStringLiteral("plant/a")};
        const SimulatedDevice device = recordedDevice(3, InstanceStart::aligned, options);
        runTask(runner.startRecorded(device));
        ASSERT_EQ(runner.errorCount(), 0) << runner.deviceStatsOf(device.id).error.value_or("").toStdString();
        EXPECT_EQ(opened, 1);
        // In memory no file stays open; mapped, one does, for every instance together.
        EXPECT_EQ(openFileCount() - filesBefore, extra == 0 ? 0 : 1) << extra;
        // The recording ends at 2000 microseconds, so 10000 covers all of it.
        clock.advance(10'000);
        // One message from each of the three instances, all fed from the single file opened above.
        EXPECT_EQ(publisher.sent.size(), 3u) << extra;
        EXPECT_EQ(publisher.sent.front().payload, "first");
        runner.stopAll();
    }
}

}  // namespace simulator_runner_recorded_test

// Playback against a real broker, its output read by mosquitto_sub.

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/project/project_manager.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recording_player.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "mosquitto_broker.h"
#include "playback_fixtures.h"
#include "shared_broker.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace playback_broker_test {

using namespace playback_test;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// Offsets in these tests are microseconds, so 20 * kMs is 20 ms and 60 * kSecond is one minute.
constexpr qint64 kMs = 1000;
constexpr qint64 kSecond = 1'000'000;

// Waits for the connect to complete, so the caller can publish at once. The client id has to
// differ from that of a running subscriber, because an MQTT broker closes the older connection
// when the same id connects again.
std::unique_ptr<MqttAdapter> connected(const MosquittoBroker& broker, const QString& clientId,
                                       MqttProtocolVersion version = MqttProtocolVersion::v5) {
    auto adapter = std::make_unique<MqttAdapter>();
    MqttSettings s(MosquittoBroker::host(), clientId, broker.tcpPort());
    s.protocolVersion = version;
    runTask(adapter->connect(s));
    return adapter;
}

// Drains the process's output, so a second call answers only what was printed since. Skipping
// empty parts drops the piece after the final newline.
QStringList outputLines(QProcess& p) {
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool finished(QProcess& p, int timeoutMs = 15000) {
    return waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
}

// The condition never holds, so the wait runs for its whole time. It is for tests that show
// something does not happen.
void pauseLoop(int ms) {
    waitUntil([] { return false; }, ms);
}

// Plays the recording on the connection until the player stops.
void playThrough(MqttAdapter& adapter, const std::vector<RecordedMessage>& messages, PlaybackOptions options = {}) {
    // Declared in this order so that the player is destroyed before the publisher and the reader
    // it was given.
    MemoryRecording recording(messages);
    MqttAdapterPublisher publisher(adapter);
    RecordingPlayer player(*recording.reader, options, publisher);
    runTask(player.play());
    // play() completes once playback is under way, not at its end, so the stop is waited for
    // separately. A failed ASSERT here leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(waitUntil([&] { return player.state() == PlaybackState::stopped; }));
}

// The tests on this fixture keep to their own topic roots (replay, ret, props), so a retained
// message of one is not matched by the subscription of another.
class PlaybackBroker : public test_support::SharedBroker<PlaybackBroker> {};

TEST_F(PlaybackBroker, ReplayArrivesInOrder) {
    std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-i", "pb-order", "-t", "replay/#", "-v", "-C", "6", "-W", "15"}));
    // The messages are not retained, so any that were published before the subscription stands
    // would be lost and the count of six never reached.
    ASSERT_TRUE(_broker->waitForSubacks("pb-order"));
    auto adapter = connected(*_broker, "pb-order-pub");
    std::vector<RecordedMessage> messages;
    // Even numbers go to replay/a and odd ones to replay/b, 20 ms apart: i = 3 gives offset 60
    // 000, topic replay/b and payload "3". Alternating topics shows that order holds across
    // topics, not just within one.
    for (int i = 0; i < 6; ++i) messages.push_back(msg(i * 20 * kMs, i % 2 ? "replay/b" : "replay/a", QByteArray::number(i)));
    playThrough(*adapter, messages);
    ASSERT_TRUE(finished(*sub));
    EXPECT_EQ(outputLines(*sub), (QStringList{"replay/a 0", "replay/b 1", "replay/a 2", "replay/b 3", "replay/a 4", "replay/b 5"}));
}

TEST_F(PlaybackBroker, RetainedStateAtTheStartIsTheBrokersRetainedValue) {
    auto adapter = connected(*_broker, "pb-retained-pub");
    PlaybackOptions o;
    // Start and end both lie at 60 s, after the last message at 5 s, so no message falls inside
    // the range. What reaches the broker is only the retained state that held at the start.
    o.rangeStartMicros = 60 * kSecond;
    o.rangeEndMicros = 60 * kSecond;
    // For ret/a the answer is "new": it replaces "old", and the later "cut" is truncated and so is
    // passed over. ret/c was never retained and must not appear.
    playThrough(*adapter, {msg(1 * kSecond, "ret/a", "old", true), msg(2 * kSecond, "ret/a", "new", true),
                           msg(3 * kSecond, "ret/a", "cut", true, false, true), msg(4 * kSecond, "ret/b", "b", true),
                           msg(5 * kSecond, "ret/c", "not retained")},
                o);
    runTask(adapter->disconnect());  // everything sent has reached the broker
    // Subscribing only after the playback means that what is printed is the broker's stored state.
    // No message count is given, so the three-second limit is what ends the process.
    std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-t", "ret/#", "-v", "--retained-only", "-W", "3"}));
    finished(*sub);
    QStringList lines = outputLines(*sub);
    // The order in which retained messages of different topics arrive is not part of the test.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"ret/a new", "ret/b b"}));
}

TEST_F(PlaybackBroker, PropertiesOverMqtt5OnlyWhereCarried) {
    RecordedMessage m = msg(0, "props/x", "p");
    // The optional needs a value before the arrow in the next line may be used.
    m.properties = MqttMessageProperties{};
    m.properties->userProperties.append(MqttUserPropertyEntry{"origin", "recording"});
    struct Case {
        MqttProtocolVersion version;
        QString expected;
    };
    // The same recorded message is played over both protocol versions. MQTT 3.1.1 has no
    // properties, so there the message must still arrive, only without them.
    for (const Case& c : {Case{MqttProtocolVersion::v5, "origin:recording"}, Case{MqttProtocolVersion::v311, ""}}) {
        const QString id = c.version == MqttProtocolVersion::v5 ? "pb-props5" : "pb-props3";
        // The subscriber speaks MQTT 5 in both rounds, so missing properties can only come from
        // the publishing side. The brackets make an empty list visible as "[]", while a message
        // that never came prints nothing.
        std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-i", id, "-V", "mqttv5", "-t", "props/#", "-F", "[%P]", "-C", "1", "-W", "10"}));
        ASSERT_TRUE(_broker->waitForSubacks(id));
        auto adapter = connected(*_broker, id + "-pub", c.version);
        playThrough(*adapter, {m});
        ASSERT_TRUE(finished(*sub));
        EXPECT_EQ(QString::fromUtf8(sub->readAllStandardOutput()).trimmed(), "[" + c.expected + "]");
    }
}

// ---- the service ----

struct ServiceRig {
    QTemporaryDir dir;
    RecordingLibrary library{std::make_unique<FolderRecordingStore>(dir.path())};
    std::unique_ptr<MqttAdapter> adapter;
    ProjectManager projects;
    // Read through the lambda given to the service, so a test can change the simulators' load
    // while the service is running.
    double simulatorRate = 0;
    std::unique_ptr<PlaybackService> service;
    int changed = 0, stoppedByDisconnect = 0, finishedCount = 0;

    // The clock is borrowed and has to outlive the rig, so the tests declare it first. Without one
    // the service runs in real time.
    explicit ServiceRig(std::unique_ptr<MqttAdapter> a, const Clock* clock = nullptr) : adapter(std::move(a)) {
        service = std::make_unique<PlaybackService>(library, *adapter, projects, [this] { return simulatorRate; }, clock);
        QObject::connect(service.get(), &PlaybackService::changedEvent, [this] { ++changed; });
        QObject::connect(service.get(), &PlaybackService::stoppedByDisconnectEvent, [this] { ++stoppedByDisconnect; });
        QObject::connect(service.get(), &PlaybackService::finishedEvent, [this] { ++finishedCount; });
    }
    // The counters are declared after the service and would go first in the default order.
    // Resetting the service here ends its signals while the handlers' targets still exist.
    ~ServiceRig() { service.reset(); }
};

// `count` messages spread evenly over `seconds`.
std::vector<RecordedMessage> steady(int count, double seconds, const QString& topic = "svc/t") {
    std::vector<RecordedMessage> out;
    // The last message lies one step before the end: 500 messages over 2 s are 4 000 µs apart,
    // from 0 to 1 996 000.
    for (int i = 0; i < count; ++i) out.push_back(msg(qint64(i * seconds * kSecond / count), topic, QByteArray::number(i)));
    return out;
}

TEST(PlaybackService, RefusesAboveTheBudgetExceptAtSpeedZero) {
    TestClock clock;
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ServiceRig rig(connected(broker, "pb-budget"), &clock);
    rig.simulatorRate = 800;
    // 800 messages a second are taken by the simulators and 200 remain, so the shared budget is
    // 1000.
    EXPECT_DOUBLE_EQ(rig.service->availableRate(), 200);
    const RecordingInfo info = writeToLibrary(rig.library, "Busy", "busy", steady(500, 2.0), 2 * kSecond);
    PlaybackOptions o;
    try {
        runTask(rig.service->play(info, o));
        FAIL() << "not refused";
    } catch (const PlaybackRateException& e) {
        // The rate reported is the sum of both loads: 500 messages in 2 s are 250 a second, and
        // with the simulators' 800 that makes 1050.
        EXPECT_DOUBLE_EQ(e.rate, 1050);
    }
    // The refusal comes before a player is made and before any event, so listeners see no change.
    EXPECT_EQ(rig.service->player(), nullptr);
    EXPECT_EQ(rig.changed, 0);
    // At speed 0 it plays, at most 200 messages a second.
    o.speed = 0;
    runTask(rig.service->play(info, o));
    ASSERT_NE(rig.service->player(), nullptr);
    EXPECT_DOUBLE_EQ(rig.service->player()->maxRate(), 200);
    clock.advance(kSecond);
    EXPECT_EQ(rig.service->player()->publishedCount(), 201);  // at 0, 5 ms, … 1000 ms
    EXPECT_TRUE(rig.service->isPlayingRecording("busy"));
    // The whole budget taken: a paused playback still resumes.
    rig.service->pause();
    rig.simulatorRate = 1200;
    // The load is 200 above the budget, and the answer stops at 0 instead of going negative.
    EXPECT_DOUBLE_EQ(rig.service->availableRate(), 0);
    runTask(rig.service->play(info, o));
    EXPECT_EQ(rig.service->state(), PlaybackState::playing);
    // Speed changes and new options are never refused.
    rig.service->setSpeed(10);
    // The cap of 200 belongs to speed 0 and is gone as soon as another speed is set.
    EXPECT_DOUBLE_EQ(rig.service->player()->maxRate(), 0);
    EXPECT_DOUBLE_EQ(rig.service->player()->options().speed, 10);
    PlaybackOptions faster = o;
    faster.speed = 5;
    runTask(rig.service->applyOptions(info, faster));
    EXPECT_EQ(rig.service->state(), PlaybackState::playing);
    EXPECT_DOUBLE_EQ(rig.service->player()->options().speed, 5);
    // Releasing another recording does nothing; stopping raises changedEvent.
    const int before = rig.changed;
    runTask(rig.service->release("other"));
    EXPECT_EQ(rig.changed, before);
    EXPECT_TRUE(rig.service->isActive());
    runTask(rig.service->release("busy"));
    EXPECT_EQ(rig.service->player(), nullptr);
    // The counts are exact: releasing the active recording raises changedEvent three times, and
    // the stop that follows raises it once more although no player is left. Adding or merging an
    // emission in the service shows up here.
    EXPECT_EQ(rig.changed, before + 3);
    runTask(rig.service->stop());
    EXPECT_EQ(rig.changed, before + 4);
}

TEST(PlaybackService, EndOfRangeAndStepAndSecondRecording) {
    TestClock clock;
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ServiceRig rig(connected(broker, "pb-end"), &clock);
    const RecordingInfo first = writeToLibrary(rig.library, "First", "first", steady(3, 0.3), 300'000);
    const RecordingInfo second = writeToLibrary(rig.library, "Second", "second", steady(3, 0.3), 300'000);
    runTask(rig.service->play(first, {}));
    RecordingPlayer* firstPlayer = rig.service->player();
    // Becomes null when the player is destroyed, which the plain pointer could not tell.
    QPointer<RecordingPlayer> watch = firstPlayer;
    // step on another recording replaces the player and leaves it paused.
    runTask(rig.service->step(second, {}));
    EXPECT_EQ(rig.service->currentRecording()->header.id, "second");
    EXPECT_EQ(rig.service->state(), PlaybackState::paused);
    // A step publishes one message, here the one at offset 0 of the second recording.
    EXPECT_EQ(rig.service->player()->publishedCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return watch.isNull(); }));
    // Being replaced by another recording does not count as reaching the end.
    EXPECT_EQ(rig.finishedCount, 0);
    // Played to its end: finishedEvent, and the player is closed.
    runTask(rig.service->play(second, {}));
    // One second is well past the recording's 300 ms. The event is there when the clock has moved,
    // while the closing of the player takes longer and is waited for.
    clock.advance(kSecond);
    EXPECT_EQ(rig.finishedCount, 1);
    EXPECT_TRUE(waitUntil([&] { return rig.service->player() == nullptr; }));
    EXPECT_EQ(rig.service->state(), PlaybackState::stopped);
}

TEST(PlaybackService, ALostConnectionEndsThePlayback) {
    struct Case {
        bool paused;
        int stoppedByDisconnect;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
        // Each case needs its own broker, because the case ends by stopping it.
        MosquittoBroker broker;
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
        ServiceRig rig(connected(broker, "pb-lost"));
        // One message every 100 ms for a minute: the playback is surely still running when the
        // broker goes.
        const RecordingInfo info = writeToLibrary(rig.library, "Long", "long", steady(600, 60.0), 60 * kSecond);
        runTask(rig.service->play(info, {}));
        ASSERT_TRUE(waitUntil([&] { return rig.service->player()->publishedCount() >= 2; }));
        if (c.paused) rig.service->pause();
        const int before = rig.changed;
        broker.stop();
        ASSERT_TRUE(waitUntil([&] { return rig.service->player() == nullptr; })) << c.paused;
        // Gives a late event time to arrive, without which the expected 0 of the paused case would
        // prove little.
        pauseLoop(100);
        EXPECT_EQ(rig.stoppedByDisconnect, c.stoppedByDisconnect) << c.paused;
        EXPECT_GT(rig.changed, before) << c.paused;
        EXPECT_EQ(rig.service->state(), PlaybackState::stopped);
    }
}

}  // namespace playback_broker_test

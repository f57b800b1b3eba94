// The runner against a real broker, its traffic read by mosquitto_sub.

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/file_not_found_error.h"
#include "app/simulator/engine/simulator_runner.h"
#include "mosquitto_broker.h"
#include "playback_fixtures.h"
#include "shared_broker.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace simulator_runner_broker_test {

using recording_test::MemoryFileState;
using recording_test::MemoryRecordingFile;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// Drives the simulator runner against a live mosquitto broker and checks what an independent
// subscriber receives. Each test starts mosquitto_sub, waits for its subscription to be
// acknowledged, connects an adapter, wraps it in a publisher and starts a device. The subscriber
// ends by its own message count or time limit, and its printed lines are then compared with the
// expected topics and payloads. Subscribing has to come first, since a message published without
// the retain flag is not delivered to a later subscriber.
std::unique_ptr<MqttAdapter> connected(const MosquittoBroker& broker, const QString& clientId,
                                       MqttProtocolVersion version = MqttProtocolVersion::v5) {
    auto adapter = std::make_unique<MqttAdapter>();
    MqttSettings s(MosquittoBroker::host(), clientId, broker.tcpPort());
    s.protocolVersion = version;
    // Blocks until the connect task ends, so callers get an adapter whose connection attempt is
    // over.
    runTask(adapter->connect(s));
    return adapter;
}

// Reading drains the process, so a second call returns only what was printed since. Dropping empty
// parts removes the one left after the final newline.
QStringList outputLines(QProcess& p) {
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The default of 20 s is longer than each -W limit used here (4, 10 and 15 s), so a subscriber
// that misses messages ends by its own limit and the test fails on content.
bool finished(QProcess& p, int timeoutMs = 20000) {
    return waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
}

// A null state stands for a store without recordings. Otherwise each call wraps the same shared
// bytes in a new file object.
SimulatorRunner::RecordingOpener opener(std::shared_ptr<MemoryFileState> state) {
    return [state](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
        // Thrown inside the coroutine, so the error reaches whoever awaits the task and not the
        // caller that creates it.
        if (!state) throw FileNotFoundError(QStringLiteral("no recordings here"));
        state->closed = false;
        co_return std::unique_ptr<RecordingFile>(std::make_unique<MemoryRecordingFile>(state));
    };
}

class SimulatorRunnerBroker : public test_support::SharedBroker<SimulatorRunnerBroker> {};

TEST_F(SimulatorRunnerBroker, InstancesPublishTheirCountersOnTheirOwnTopics) {
    // No -C count is given, so the client collects for the whole 4 s of -W. With -v each line is
    // the topic, a space and the payload.
    std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-i", "sr-count", "-t", "plant/#", "-v", "-W", "4"}));
    ASSERT_TRUE(_broker->waitForSubacks("sr-count"));
    auto adapter = connected(*_broker, "sr-count-pub");
    MqttAdapterPublisher publisher(*adapter);
    SimulatorRunner runner(publisher, opener(nullptr));
    SimulatedDevice device;
    device.name = QStringLiteral("Line 1");
    device.instanceCount = 3;
    SimulatedTopic topic;
    topic.topic = QStringLiteral("plant/{device}/s{n:3}/v");
    topic.generator = std::make_shared<CounterGenerator>();
    device.topics = {topic};
    QElapsedTimer started;
    started.start();
    std::map<QString, qint64> firstAt;
    QObject::connect(sub.get(), &QProcess::readyReadStandardOutput, sub.get(), [&] {
        // Arrival times are taken as the lines come; the lines stay unread.
        const QString text = QString::fromUtf8(sub->peek(1 << 20));
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The device name contains a space, so the topic ends at the last space of the line
            // and not at the first.
            const QString t = line.left(line.lastIndexOf(QLatin1Char(' ')));
            // Only the first sighting is stored; the callback sees all earlier lines again on each
            // call because it peeks.
            if (!firstAt.count(t)) firstAt[t] = started.elapsed();
        }
    });
    runner.startDevice(device);
    ASSERT_TRUE(finished(*sub));
    runner.dispose();
    std::map<QString, QStringList> perTopic;
    for (const QString& line : outputLines(*sub)) {
        const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
        perTopic[line.left(space)] << line.mid(space + 1);
    }
    ASSERT_EQ(perTopic.size(), 3u);
    for (const QString n : {"001", "002", "003"}) {
        const QString t = "plant/Line 1/s" + n + "/v";
        ASSERT_TRUE(perTopic.count(t)) << t.toStdString();
        const QStringList values = perTopic[t];
        ASSERT_GE(values.size(), 3) << t.toStdString();
        // Each instance has a counter of its own: values run 1, 2, 3 without gaps. A counter
        // shared by the three would leave holes in every topic.
        for (qsizetype i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], QString::number(i + 1));
        ASSERT_TRUE(firstAt.count(t));
        // The clock starts just before startDevice, so this bounds how long an instance may take
        // to send its first value.
        EXPECT_LT(firstAt[t], 1200) << t.toStdString();
    }
}

TEST_F(SimulatorRunnerBroker, Mqtt5PropertiesAreSentOnlyOnMqtt5) {
    struct Case {
        MqttProtocolVersion version;
        const char* expected;
    };
    // The subscriber speaks MQTT 5 in both cases, so a missing property can only come from the
    // publishing side.
    for (const Case& c : {Case{MqttProtocolVersion::v5, "props/007 application/json 1 dev:007"}, Case{MqttProtocolVersion::v311, "props/007"}}) {
        const QString id = c.version == MqttProtocolVersion::v5 ? "sr-props5" : "sr-props3";
        std::unique_ptr<QProcess> sub(_broker->startClient(
            "mosquitto_sub", {"-i", id, "-V", "mqttv5", "-t", "props/007", "-F", "%t %C %F %P", "-C", "1", "-W", "10"}));
        ASSERT_TRUE(_broker->waitForSubacks(id));
        auto adapter = connected(*_broker, id + "-pub", c.version);
        MqttAdapterPublisher publisher(*adapter);
        SimulatorRunner runner(publisher, opener(nullptr));
        SimulatedDevice device;
        device.name = QStringLiteral("d");
        // Eight instances are enough for number 007 to exist; the subscription picks out that one
        // alone.
        device.instanceCount = 8;
        SimulatedTopic topic;
        topic.topic = QStringLiteral("props/{n:3}");
        topic.generator = TemplateGenerator::example();
        topic.interval = {200, 200};
        topic.mqtt5.userProperties = {{QStringLiteral("dev"), QStringLiteral("{n:3}")}};
        device.topics = {topic};
        runner.startDevice(device);
        ASSERT_TRUE(finished(*sub));
        runner.dispose();
        // Over 3.1.1 the fields %C, %F and %P print as nothing and leave blanks, which
        // simplified() removes, so only "props/007" remains.
        EXPECT_EQ(QString::fromUtf8(sub->readAllStandardOutput()).simplified(), QString::fromLatin1(c.expected));
    }
}

TEST_F(SimulatorRunnerBroker, ARecordedDeviceReplaysForEveryInstanceAndStops) {
    // The count of 30 is 3 instances times 10 recorded messages, so the client ends as soon as the
    // last one arrives.
    std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-i", "sr-rec", "-t", "site/#", "-v", "-C", "30", "-W", "15"}));
    ASSERT_TRUE(_broker->waitForSubacks("sr-rec"));
    auto state = std::make_shared<MemoryFileState>();
    {
        auto writer = runTask(RecordingWriter::start(std::make_unique<MemoryRecordingFile>(state), recording_test::sampleHeader()));
        // Messages lie 50 ms apart, the last at 450 ms, inside the 500 ms given to finish. Even
        // numbers go to plant/a, odd ones to plant/b.
        for (int i = 0; i < 10; ++i) writer->addMessage(recording_test::message(i * 50'000, i % 2 ? "plant/b" : "plant/a", QByteArray::number(i)));
        runTask(writer->finish(500'000, QStringLiteral("r")));
    }
    auto adapter = connected(*_broker, "sr-rec-pub");
    MqttAdapterPublisher publisher(*adapter);
    SimulatorRunner runner(publisher, opener(state));
    int changed = 0;
    QObject::connect(&runner, &SimulatorRunner::changedEvent, &runner, [&] { ++changed; });
    SimulatedDevice device;
    device.name = QStringLiteral("Replay");
    device.kind = DeviceKind::recorded;
    device.instanceCount = 3;
    RecordedSource source;
    source.recordingId = QStringLiteral("6f1c1f4e-8f57-4a3c-9a50-1df4d0f0c001");
    source.fileName = QStringLiteral("test.mqttrec");
    source.recordingName = QStringLiteral("r");
    // Replaces the prefix per instance: plant/a becomes site/2/a for instance 2. Without it the
    // three replays would share their topics.
    source.playback.remaps = {TopicRemap{QStringLiteral("plant/"), QStringLiteral("site/{n}/")}};
    device.recorded = source;
    runner.startDevice(device);
    ASSERT_TRUE(finished(*sub));
    // The subscriber is done at the 30th message, which can be before the runner has reached the
    // end of the recording, so the stop is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return !runner.isDeviceRunning(device.id); }));
    std::map<QString, int> perInstance;
    // Sections 0 to 1 keep "site/2" from "site/2/a", adding both recorded topics into one count
    // per instance.
    for (const QString& line : outputLines(*sub)) ++perInstance[line.section(QLatin1Char('/'), 0, 1)];
    EXPECT_EQ(perInstance, (std::map<QString, int>{{"site/1", 10}, {"site/2", 10}, {"site/3", 10}}));
    EXPECT_EQ(runner.totalSent(), 30);
    EXPECT_EQ(runner.errorCount(), 0);
    EXPECT_GE(changed, 3);  // started, running, stopped by itself
}

}  // namespace simulator_runner_broker_test

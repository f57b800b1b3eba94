// A Sparkplug B session built by python3-protobuf, published with
// mosquitto_pub into the live message viewer; the live state and the
// checker over the viewer's buffer see what the session did.

#include "app/common/utils/payload_decoding.h"
#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/protocol/protocol_registry.h"
#include "app/protocol/sparkplug/sparkplug_state.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sparkplug_live_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// The environment variable wins because __FILE__ is the path the compiler was given, which need
// not exist where the test runs. Both branches must give the directory that holds
// sparkplug_b.proto and sparkplug_live_peer.py.
QString sourceDir() {
    const QString root = qEnvironmentVariable("OMBRIX_SOURCE_DIR");
    if (!root.isEmpty()) return root + QStringLiteral("/tests/app/protocol/sparkplug");
    return QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
}

// Returns the exit code, or -1 when the program cannot be started, crashes or runs longer than 60
// seconds. On a failed start or a timeout, err keeps whatever it held before.
int runProcess(const QString& program, const QStringList& arguments, QByteArray* err = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        return -1;
    }
    if (err) *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Tries OMBRIX_PYTHON first when it is set, then the system interpreter, then whatever python3 the
// PATH gives. The result is an empty string when none of them can import google.protobuf.
QString pythonWithProtobuf() {
    QStringList candidates;
    if (qEnvironmentVariableIsSet("OMBRIX_PYTHON")) candidates << qEnvironmentVariable("OMBRIX_PYTHON");
    candidates << QStringLiteral("/usr/bin/python3") << QStringLiteral("python3");
    for (const QString& candidate : candidates) {
        // An interpreter that is missing gives -1 and one without the module exits nonzero, so
        // both cases move on to the next candidate.
        if (runProcess(candidate, {QStringLiteral("-c"), QStringLiteral("import google.protobuf")}) == 0) return candidate;
    }
    return {};
}

// The protocol data of each buffered message, made once per message as the
// viewer does: JSON when the payload is JSON, else the bytes with a memo.
class BufferData : public InterpretationContext {
public:
    // Only a reference is kept, so the buffer must outlive this object.
    explicit BufferData(const MQTTMessageBuffer& buffer) : _buffer(buffer) {}

    // Entries are keyed by the address of the message, which holds only while the buffer keeps its
    // messages alive: a reused address would find the data of the former message. The returned
    // reference stays valid when later calls add entries, since an unordered_map does not move its
    // elements on a rehash.
    const ProtocolData& of(const ReceivedMqttMessagePtr& message) {
        auto it = _data.find(message.get());
        if (it == _data.end()) {
            auto json = PayloadDecoding::recognizeJson(message->payload);
            // The memo lets a later reader of the same entry get the payload that an earlier one
            // decoded; the first test checks this by comparing pointers.
            it = _data.emplace(message.get(), json ? ProtocolData(*json)
                                                   : ProtocolData(message->payload, std::make_shared<PayloadMemo>()))
                     .first;
        }
        return it->second;
    }
    // Gives a profile the newest buffered message of another topic, such as a birth, or nullopt
    // when the topic has none. The interface makes it const although the lookup may fill the
    // cache, hence the cast; this needs the object itself to be non-const, as it is in both tests.
    std::optional<ProtocolData> lastData(const QString& topic) const override {
        const auto message = _buffer.getLastMessageForTopic(topic);
        if (!message) return std::nullopt;
        return const_cast<BufferData*>(this)->of(message);
    }

private:
    const MQTTMessageBuffer& _buffer;
    std::unordered_map<const ReceivedMqttMessage*, ProtocolData> _data;
};

// The session's payload files and their topics, written by the Python peer
// into `dir`; false (with a skip or failure) when the peer cannot run.
void writeSession(const QTemporaryDir& dir, QStringList& topics) {
    const QString python = pythonWithProtobuf();
    const QString protoc = QStandardPaths::findExecutable(QStringLiteral("protoc"));
    if (python.isEmpty()) GTEST_SKIP() << "python3-protobuf is missing (scripts/install-deps installs it)";
    if (protoc.isEmpty()) GTEST_SKIP() << "protoc is missing (scripts/install-deps installs protobuf-compiler)";
    QByteArray err;
    // protoc runs before the peer because it writes the Python module for the schema into dir, the
    // directory the peer is then given.
    ASSERT_EQ(runProcess(protoc, {QStringLiteral("--python_out=") + dir.path(), QStringLiteral("--proto_path=") + sourceDir(),
                                  QStringLiteral("sparkplug_b.proto")},
                         &err),
              0)
        << err.toStdString();
    ASSERT_EQ(runProcess(python, {sourceDir() + QStringLiteral("/sparkplug_live_peer.py"), dir.path(), dir.path()}, &err), 0)
        << err.toStdString();
    QFile topicsFile(dir.filePath(QStringLiteral("topics.txt")));
    ASSERT_TRUE(topicsFile.open(QIODevice::ReadOnly));
    topics = QString::fromUtf8(topicsFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The tests rest on this count: 9 plus one STATE message make the 10 buffered messages of the
    // first, and 9 delivered twice make the 18 of the second.
    ASSERT_EQ(topics.size(), 9);
}

TEST(SparkplugLive, StateAndCheckerOverMessagesFromTheBroker) {
    QTemporaryDir dir;
    QStringList topics;
    writeSession(dir, topics);
    // Without this check the test would go on with an empty topic list after a skip or failure
    // inside writeSession.
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;

    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    // The lambda holds the adapter by reference, so the adapter is declared first and destroyed
    // after the manager.
    ProjectManager manager([&adapter] { return adapter.disconnect(); });
    MessageViewer viewer(adapter, manager);
    auto project = std::make_shared<Project>(MqttSettings(MosquittoBroker::host(), QStringLiteral("spb-live"), broker.tcpPort()),
                                             QStringLiteral("Sparkplug"));
    project->topicSubscriptions = {TopicSubscription(QStringLiteral("spBv1.0/#"), MqttQos::atLeastOnce)};
    ASSERT_TRUE(runTask(manager.openProject(project)));
    runTask(adapter.connect(project->mqttSettings));
    // The messages are not published as retained, so one sent before the subscription is in place
    // would never arrive and the count of 10 would not be reached.
    ASSERT_TRUE(waitUntil([&] { return broker.log().contains("Sending SUBACK to spb-live"); }, 30000));

    // Waits for each mosquitto_pub to end before the next one starts, which keeps the messages in
    // session order. A failed ASSERT in here leaves only the lambda, not the test.
    auto publish = [&](const QStringList& arguments) {
        std::unique_ptr<QProcess> pub(broker.startClient(QStringLiteral("mosquitto_pub"), arguments));
        ASSERT_TRUE(waitUntil([&] { return pub->state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(pub->exitCode(), 0) << pub->readAllStandardError().toStdString();
    };
    // This JSON message takes index 0 of the buffer, so topics[i] is found at buffer index i + 1.
    publish({"-q", "1", "-t", "spBv1.0/STATE/host1", "-m", R"({"online": true, "timestamp": 1700000000000})"});
    for (int i = 0; i < topics.size(); ++i) {
        // The index is padded to two digits, so i = 3 sends 03.bin to the fourth topic.
        publish({"-q", "1", "-t", topics[i], "-f", dir.filePath(QStringLiteral("%1.bin").arg(i, 2, 10, QLatin1Char('0')))});
    }
    const MQTTMessageBuffer& buffer = viewer.messageBuffer();
    ASSERT_TRUE(waitUntil([&] { return buffer.length() == 10; }, 30000)) << buffer.length();

    // The state and the checker over the buffer, in arrival order.
    const ProtocolRegistry registry = ProtocolRegistry::standard();
    BufferData data(buffer);
    SparkplugState<ReceivedMqttMessagePtr> state;
    // Relies on Sparkplug being the last profile of the standard registry; the expected findings
    // below all carry its codes.
    auto checker = registry.profiles().back()->createChecker();
    std::vector<std::vector<ProtocolFinding>> findings;
    std::vector<std::shared_ptr<SpbPayload>> decoded;
    for (qsizetype i = 0; i < buffer.length(); ++i) {
        const ReceivedMqttMessagePtr& message = buffer.at(i);
        const auto match = registry.match(message->topic);
        ASSERT_TRUE(match) << message->topic.toStdString();
        decoded.push_back(SparkplugProfile::payloadOf(data.of(message)));
        // The state and the checker both carry what they learned from one message to the next, so
        // each must see every message once and in arrival order.
        state.add(*match, data.of(message), message->receivedOn, message);
        findings.push_back(checker->check(message->topic, *match, data.of(message), QDateTime::currentDateTimeUtc(), false));
    }
    // Each payload was decoded once: the state and the checker shared it.
    for (qsizetype i = 1; i < buffer.length(); ++i) {
        ASSERT_TRUE(decoded[std::size_t(i)]);
        // These are shared pointers, so equality means the very same object: a second decode would
        // fail here even with equal content. Index 0 is left out because STATE is JSON.
        EXPECT_EQ(SparkplugProfile::payloadOf(data.of(buffer.at(i))), decoded[std::size_t(i)]);
    }

    const auto hosts = state.hosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0]->hostId, QStringLiteral("host1"));
    EXPECT_TRUE(hosts[0]->online);
    const auto nodes = state.nodes();
    ASSERT_EQ(nodes.size(), 2u);
    const auto& edge1 = *nodes[0];
    EXPECT_EQ(edge1.key(), QStringLiteral("Plant/Edge1"));
    EXPECT_EQ(edge1.status, SparkplugStatus::online);  // the other session's death was ignored
    EXPECT_EQ(edge1.bdSeq, 0);
    // The numbers go from 2 to 4, which is one gap. Counting resumes from 4, so the following ones
    // up to 7 add none.
    EXPECT_EQ(edge1.seqGaps, 1);
    EXPECT_EQ(edge1.lastSeq, 7);
    EXPECT_EQ(edge1.messageCount, 3);
    EXPECT_EQ(edge1.metrics.keys(), (std::vector<QString>{"bdSeq", "Temp", "Run"}));
    const auto& temp = **edge1.metrics.find(QStringLiteral("Temp"));
    EXPECT_EQ(temp.formattedValue(), QStringLiteral("21.5"));
    EXPECT_EQ(temp.unit, QStringLiteral("°C"));
    EXPECT_EQ(temp.changes, 1);
    // The metric points to the message that carried its value, here the data with seq 2 rather
    // than the birth before it.
    EXPECT_EQ(temp.message, buffer.at(3));
    EXPECT_EQ((*edge1.metrics.find(QStringLiteral("Run")))->formattedValue(), QStringLiteral("true"));
    const auto& pump = *state.entry(QStringLiteral("Plant/Edge1/Pump"));
    EXPECT_EQ(pump.status, SparkplugStatus::offline);
    EXPECT_EQ(pump.messageCount, 4);
    EXPECT_EQ((*pump.metrics.find(QStringLiteral("Speed")))->formattedValue(), QStringLiteral("1600"));
    EXPECT_EQ((*pump.metrics.find(QStringLiteral("Speed")))->changes, 2);
    // Message 7 is the DDATA that came after the DDEATH. It is recorded as the last message, yet
    // the device stays offline, since only a new birth could bring it back.
    EXPECT_EQ(pump.lastMessage, buffer.at(7));
    const auto& edge2 = *nodes[1];
    EXPECT_EQ(edge2.key(), QStringLiteral("Plant/Edge2"));
    EXPECT_EQ(edge2.status, SparkplugStatus::unknown);
    ASSERT_EQ(edge2.metrics.size(), 1);
    // No birth has given this alias a name for Edge2, so the metric is kept under a placeholder
    // name and marked undefined, and the node's status stays unknown.
    EXPECT_EQ(edge2.metrics.entryAt(0).second->name, QStringLiteral("alias 4"));
    EXPECT_TRUE(edge2.metrics.entryAt(0).second->undefined);

    // The outer index is the buffer index, with STATE at 0. Whole findings are compared, so a
    // changed wording in the checker fails the test too.
    const std::vector<std::vector<ProtocolFinding>> expected = {
        {}, {}, {}, {},
        {{"sparkplug.seqGap", ProtocolSeverity::warning, "Sequence number 4 after 2, expected 3: messages were lost or reordered", ""}},
        {}, {},
        {{"sparkplug.deviceNotBorn", ProtocolSeverity::error, "DDATA from device Pump before its DBIRTH (after its DDEATH)", ""}},
        {{"sparkplug.bdSeqMismatch", ProtocolSeverity::warning,
          "NDEATH has bdSeq 1, the NBIRTH had 0; it belongs to another session and is ignored", ""}},
        {},
    };
    EXPECT_EQ(findings, expected);

    // The interpretation of the data by alias names it from the buffered birth.
    const auto match = registry.match(buffer.at(3)->topic);
    // The cache is passed a second time as the context, through which the profile can reach the
    // birth on its own topic with lastData.
    const auto interpretation = match->profile->interpret(*match, data.of(buffer.at(3)), data);
    ASSERT_TRUE(interpretation);
    EXPECT_EQ(interpretation->summary, QStringLiteral("Edge1 | Temp = 21.5 °C | seq 2"));
    runTask(adapter.disconnect());
}

}  // namespace sparkplug_live_test

namespace sparkplug_live_test {

// Two overlapping subscriptions: mosquitto delivers (on MQTT 5) every message of the
// session twice, back to back. The buffer keeps both copies; the live state
// and the checker see the one gap the session has, not one per copy.
TEST(SparkplugLive, RepeatedDeliveriesOfOverlappingSubscriptionsAreNoGaps) {
    QTemporaryDir dir;
    QStringList topics;
    writeSession(dir, topics);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;

    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager([&adapter] { return adapter.disconnect(); });
    MessageViewer viewer(adapter, manager);
    auto project = std::make_shared<Project>(MqttSettings(MosquittoBroker::host(), QStringLiteral("spb-twice"), broker.tcpPort()),
                                             QStringLiteral("Sparkplug twice"));
    // A topic under spBv1.0/Plant matches both filters and so comes twice. The broker's own $SYS
    // topics do not match a leading #, so they cannot disturb the count.
    project->topicSubscriptions = {TopicSubscription(QStringLiteral("#"), MqttQos::atLeastOnce),
                                   TopicSubscription(QStringLiteral("spBv1.0/Plant/#"), MqttQos::atLeastOnce)};
    // mosquitto sends the copies on MQTT 5 sessions.
    project->mqttSettings.protocolVersion = MqttProtocolVersion::v5;
    ASSERT_TRUE(runTask(manager.openProject(project)));
    runTask(adapter.connect(project->mqttSettings));
    // Both subscriptions must be in place first; with only one, the early messages would come once
    // and the buffer would stay short of 18.
    ASSERT_TRUE(broker.waitForSubacks(QStringLiteral("spb-twice"), 2, 30000));

    for (int i = 0; i < topics.size(); ++i) {
        std::unique_ptr<QProcess> pub(broker.startClient(
            QStringLiteral("mosquitto_pub"),
            {"-q", "1", "-t", topics[i], "-f", dir.filePath(QStringLiteral("%1.bin").arg(i, 2, 10, QLatin1Char('0')))}));
        ASSERT_TRUE(waitUntil([&] { return pub->state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(pub->exitCode(), 0) << pub->readAllStandardError().toStdString();
    }
    const MQTTMessageBuffer& buffer = viewer.messageBuffer();
    ASSERT_TRUE(waitUntil([&] { return buffer.length() == 18; }, 30000)) << buffer.length();
    // The condition is never true, so this waits the full 200 ms and gives a surplus copy time to
    // show up before the count is checked again.
    test_support::waitUntil([] { return false; }, 200);
    EXPECT_EQ(buffer.length(), 18);  // what the broker sent: each message twice

    const ProtocolRegistry registry = ProtocolRegistry::standard();
    BufferData data(buffer);
    SparkplugState<ReceivedMqttMessagePtr> state;
    auto checker = registry.profiles().back()->createChecker();
    // Counts the checker's gaps apart from those of the state, as each tracks the sequence itself.
    // For 2, 2, 4, 4 both must report only the step from 2 to 4 and take the repeated numbers as
    // copies.
    int seqFindings = 0;
    for (qsizetype i = 0; i < buffer.length(); ++i) {
        const ReceivedMqttMessagePtr& message = buffer.at(i);
        const auto match = registry.match(message->topic);
        ASSERT_TRUE(match) << message->topic.toStdString();
        state.add(*match, data.of(message), message->receivedOn, message);
        for (const ProtocolFinding& f : checker->check(message->topic, *match, data.of(message), QDateTime::currentDateTimeUtc(), false))
            if (f.code == QStringLiteral("sparkplug.seqGap")) ++seqFindings;
    }
    const auto nodes = state.nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->seqGaps, 1);  // the session's own gap, 4 after 2
    EXPECT_EQ(nodes[0]->lastSeq, 7);
    EXPECT_EQ(nodes[1]->seqGaps, 0);
    EXPECT_EQ(seqFindings, 1);
    runTask(adapter.disconnect());
}

}  // namespace sparkplug_live_test

// End to end: VDA 5050 messages of both versions, written by our writer and
// published with mosquitto_pub, arrive in the live viewer; the fleet built
// from its buffer and the checker run over the same stream give what the
// messages say.

#include "app/common/utils/payload_decoding.h"
#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/protocol/protocol_registry.h"
#include "app/protocol/vda5050/fleet_state.h"
#include "app/protocol/vda5050/vda5050_checker.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"
#include "protocol_finding_print.h"
#include "qt_print.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace vda5050_broker_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// The wait for the subscription searches the broker's log for this id, so the id used to connect
// and the one searched for must be the same.
const char* kClientId = "vda-viewer";

class Vda5050Broker : public test_support::SharedBroker<Vda5050Broker> {
protected:
    // The callback only refers to the adapter and runs when the manager calls it. Manager and
    // viewer both hold on to objects declared before them, so the order of the members below
    // matters.
    Vda5050Broker() : manager([this] { return adapter.disconnect(); }), viewer(adapter, manager) {}
    // Runs the disconnect to its end while adapter, manager and viewer still exist; members are
    // destroyed only after this body.
    ~Vda5050Broker() override { runTask(adapter.disconnect()); }

    void openAndConnect() {
        auto p = std::make_shared<Project>(MqttSettings(MosquittoBroker::host(), kClientId, _broker->tcpPort()),
                                           QStringLiteral("Fleet"));
        // The filter covers uagv/v2 and uagv/v3 alike, so one subscription receives the messages
        // of both versions.
        p->topicSubscriptions = {TopicSubscription(QStringLiteral("uagv/#"), MqttQos::atLeastOnce)};
        ASSERT_TRUE(runTask(manager.openProject(p)));
        runTask(adapter.connect(p->mqttSettings));
        // Being connected is not enough: the broker passes a message only to subscriptions it
        // already has, so one published earlier would be lost to the viewer. The newline after the
        // id keeps a longer id with the same beginning from matching.
        ASSERT_TRUE(waitUntil(
            [&] { return _broker->log().count(QByteArray("Sending SUBACK to ") + kClientId + "\n") >= 1; }, 30000));
    }

    // Publishes the message as its version writes it, and waits until the
    // viewer holds it, so that the buffer keeps the order of publishing.
    void publish(const QString& topic, const VdaMessage& message, VdaVersion version) {
        const QByteArray payload = QByteArray::fromStdString(Vda5050Writer(version).toJson(message).dump());
        // Taken before the client starts. Read any later, the count could already include the new
        // message, and the wait for one more would run into its timeout.
        const qsizetype before = viewer.messageBuffer().length();
        std::unique_ptr<QProcess> pub(
            _broker->startClient(QStringLiteral("mosquitto_pub"), {"-q", "1", "-t", topic, "-m", QString::fromUtf8(payload)}));
        // The client's end is awaited first, so that a failed publish is reported with its exit
        // code and error text and not as a message that never arrived.
        ASSERT_TRUE(waitUntil([&] { return pub->state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(pub->exitCode(), 0) << pub->readAllStandardError().toStdString();
        ASSERT_TRUE(waitUntil([&] { return viewer.messageBuffer().length() == before + 1; }, 30000)) << topic.toStdString();
    }

    // What the viewer gives a profile: the decoded JSON, or the bytes.
    static ProtocolData dataOf(const ReceivedMqttMessagePtr& m) {
        // The text is decoded from the received bytes again, so fleet and checker see what
        // travelled over the broker and not the objects built in the test. A payload that isn't
        // JSON is handed on as bytes.
        const DecodedPayload decoded = PayloadDecoding::decode(m->payload, PayloadDecoder::automatic);
        if (decoded.isJson && decoded.json) return *decoded.json;
        return decoded.bytes;
    }

    // Declared first, so it is in place before adapter, manager and viewer are built and is
    // removed after them.
    test_support::SettingsSandbox sandbox;
    MqttAdapter adapter;
    ProjectManager manager;
    MessageViewer viewer;
};

// No version is set here. The fleet later reports 2.1.0 for one robot and 3.0.0 for the other, and
// that difference comes from the writer chosen in publish(). The default timestamp is evaluated
// anew at each call.
VdaHeader header(const char* serial, qint64 id, DateTime timestamp = DateTime::nowUtc()) {
    VdaHeader h;
    h.headerId = id;
    h.timestamp = timestamp;
    h.manufacturer = QStringLiteral("acme");
    h.serialNumber = QString::fromLatin1(serial);
    return h;
}

VdaConnection connection(const char* serial, qint64 id, const char* state) {
    VdaConnection c(header(serial, id));
    c.connectionState = QString::fromLatin1(state);
    return c;
}

VdaPosition position(double x, double y, const char* map) {
    VdaPosition p;
    p.x = x;
    p.y = y;
    p.mapId = QString::fromLatin1(map);
    p.localized = true;
    return p;
}

// Each of robot B's states repeats the same open request z1 and the same warning. The fleet must
// therefore count one request, not one per state, and the checker must measure the waiting time
// from the first of them.
VdaState robotB(qint64 id, double x, DateTime timestamp = DateTime::nowUtc()) {
    VdaState s(header("B", id, timestamp));
    s.operatingMode = QStringLiteral("AUTOMATIC");
    s.position = position(x, 5, "yard");
    s.zoneRequests.push_back(VdaZoneRequest{"z1", "ACCESS", "gate", "zs", "REQUESTED"});
    s.errors.push_back(VdaError{"lowBattery", "WARNING", std::nullopt, std::nullopt, {}});
    return s;
}

VdaNode node(const char* id, qint64 sequence, std::optional<VdaNodePosition> at = std::nullopt) {
    VdaNode n;
    n.nodeId = QString::fromLatin1(id);
    n.sequenceId = sequence;
    n.released = true;
    n.nodePosition = at;
    return n;
}

VdaEdge edge(const char* id, qint64 sequence, const char* start, const char* end) {
    VdaEdge e;
    e.edgeId = QString::fromLatin1(id);
    e.sequenceId = sequence;
    e.released = true;
    e.startNodeId = QString::fromLatin1(start);
    e.endNodeId = QString::fromLatin1(end);
    return e;
}

TEST_F(Vda5050Broker, MessagesOfBothVersionsBuildTheFleetAndTheCheckersFindings) {
    openAndConnect();
    const QString a = QStringLiteral("uagv/v2/acme/A/");
    const QString b = QStringLiteral("uagv/v3/acme/B/");

    publish(a + "connection", connection("A", 1, "ONLINE"), VdaVersion::v2);
    VdaState stateA(header("A", 1));
    stateA.driving = true;
    stateA.operatingMode = QStringLiteral("AUTOMATIC");
    stateA.position = position(1, 2, "hall");
    publish(a + "state", stateA, VdaVersion::v2);
    publish(b + "connection", connection("B", 1, "ONLINE"), VdaVersion::v3);
    publish(b + "state", robotB(1, 5), VdaVersion::v3);
    VdaVisualization visualization(header("B", 1));
    // Header id 1 again, right after a state with id 1, and no finding results: each topic has its
    // own count.
    visualization.position = position(6, 5, "yard");
    publish(b + "visualization", visualization, VdaVersion::v3);
    publish(b + "state", robotB(3, 7), VdaVersion::v3);  // header id 2 is missing
    // Version 2: the edge's end node is not the node after it.
    VdaOrder orderA(header("A", 1));
    orderA.orderId = QStringLiteral("oA");
    orderA.nodes = {node("n0", 0, VdaNodePosition{0, 0, std::nullopt, "hall"}),
                    node("n2", 2, VdaNodePosition{10, 0, std::nullopt, "hall"})};
    // nX is not among the order's nodes; the edge at sequence 1 would have to lead from n0 to n2.
    orderA.edges = {edge("e1", 1, "n0", "nX")};
    publish(a + "order", orderA, VdaVersion::v2);
    VdaOrder orderB(header("B", 1));
    orderB.orderId = QStringLiteral("oB");
    orderB.nodes = {node("m0", 0, VdaNodePosition{5, 5, std::nullopt, "yard"})};
    publish(b + "order", orderB, VdaVersion::v3);
    // The header id moves on, so there is no gap to report, while the order's update id is left as
    // it was. The added node and edge are then the only fault to be found.
    orderB.header.headerId = 2;
    orderB.nodes.push_back(node("m2", 2));
    orderB.edges.push_back(edge("f1", 1, "m0", "m2"));
    publish(b + "order", orderB, VdaVersion::v3);  // update 0 again, other content
    VdaZoneSetMessage zoneSet(header("C", 1));
    zoneSet.zoneSet.zoneSetId = QStringLiteral("zs");
    zoneSet.zoneSet.mapId = QStringLiteral("depot");
    zoneSet.zoneSet.zones.push_back(VdaZone{"gate", "BLOCKED", std::nullopt, {{0, 0}, {1, 0}, {1, 1}}, ordered_json::object()});
    publish(QStringLiteral("uagv/v3/acme/C/zoneSet"), zoneSet, VdaVersion::v3);
    // Header id 4 follows 3, so only the timestamp, one hour back, stands out. The position
    // repeats x = 7 and adds no point to the trail.
    publish(b + "state", robotB(4, 7, DateTime::nowUtc().addMicroseconds(-3'600'000'000)), VdaVersion::v3);
    publish(a + "connection", connection("A", 2, "OFFLINE"), VdaVersion::v2);

    const MQTTMessageBuffer& buffer = viewer.messageBuffer();
    // The indexes used below follow the order of publishing: 1 is robot A's state, 3 is robot B's
    // first state, 10 its last, and 11 is robot A going offline.
    ASSERT_EQ(buffer.length(), 12);
    ASSERT_EQ(buffer.at(0)->topic, a + "connection");
    ASSERT_EQ(buffer.at(11)->topic, a + "connection");

    // The fleet, as the topic viewer builds it from its buffer.
    const ProtocolRegistry registry = ProtocolRegistry::standard();
    // The record is the message pointer itself, so the comparisons with buffer.at() below show
    // exactly which message the fleet kept.
    FleetState<ReceivedMqttMessagePtr> fleet;
    int taken = 0;
    for (qsizetype i = 0; i < buffer.length(); ++i) {
        const ReceivedMqttMessagePtr& m = buffer.at(i);
        const auto match = registry.match(m->topic);
        ASSERT_TRUE(match) << m->topic.toStdString();
        // A message that is taken adds 1. The orders count too, because each robot's connection
        // and state came before them.
        taken += fleet.add(*match, dataOf(m), m->receivedOn, m);
    }
    EXPECT_EQ(taken, 12);
    const auto vehicles = fleet.vehicles();
    ASSERT_EQ(vehicles.size(), 2u);  // the zone set's topic makes no robot
    const auto& robotA = *vehicles[0];
    EXPECT_EQ(robotA.key, QStringLiteral("uagv/v2/acme/A"));
    EXPECT_EQ(robotA.version, QStringLiteral("2.1.0"));
    // The last state says driving, but the later OFFLINE connection takes precedence.
    EXPECT_EQ(robotA.status(), VehicleStatus::offline);
    EXPECT_EQ(robotA.stateMessage, buffer.at(1));
    EXPECT_EQ(robotA.connectionMessage, buffer.at(11));
    ASSERT_TRUE(robotA.order);
    EXPECT_EQ(robotA.order->orderId, QStringLiteral("oA"));
    EXPECT_EQ(std::vector<TrailPoint>(robotA.trail.begin(), robotA.trail.end()), (std::vector<TrailPoint>{{"hall", 1, 2}}));

    const auto& robotBState = *vehicles[1];
    EXPECT_EQ(robotBState.name(), QStringLiteral("acme B"));
    EXPECT_EQ(robotBState.version, QStringLiteral("3.0.0"));
    EXPECT_EQ(robotBState.status(), VehicleStatus::warning);
    EXPECT_EQ(robotBState.highestErrorLevel(), QStringLiteral("WARNING"));
    EXPECT_EQ(robotBState.openRequests(), 1);
    ASSERT_TRUE(robotBState.position());
    // The visualization at x = 6 is older than the states at x = 7, so it appears in the trail but
    // no longer gives the position.
    EXPECT_EQ(robotBState.position()->x, 7);
    EXPECT_EQ(std::vector<TrailPoint>(robotBState.trail.begin(), robotBState.trail.end()), (std::vector<TrailPoint>{{"yard", 5, 5}, {"yard", 6, 5}, {"yard", 7, 5}}));
    EXPECT_EQ(robotBState.stateMessage, buffer.at(10));
    // The fleet takes the later content although the update id is the same; objecting to that is
    // left to the checker.
    EXPECT_EQ(robotBState.order->nodes.size(), 2u);

    // hall and yard have one robot each and are sorted by name; depot would come first by name but
    // has no robot.
    EXPECT_EQ(fleet.maps(), (std::vector<QString>{"hall", "yard", "depot"}));
    // Robot A at (1, 2) and its order's nodes at (0, 0) and (10, 0) span 10 by 2.
    EXPECT_EQ(fleet.boundsOf("hall"), QRectF(0, 0, 10, 2));
    EXPECT_EQ(fleet.zoneSetsOf("depot").size(), 1u);
    // Staleness counts from the time of receipt: the message's own timestamp is an hour old and
    // would have made the robot stale.
    EXPECT_FALSE(robotBState.isStale(buffer.at(10)->receivedOn.addMicroseconds(35'000'000)));

    // The checker over the same stream.
    auto checker = registry.profiles().front()->createChecker();
    std::vector<std::pair<QString, ProtocolFinding>> findings;
    for (qsizetype i = 0; i < buffer.length(); ++i) {
        const ReceivedMqttMessagePtr& m = buffer.at(i);
        // The match can be dereferenced without a check because the loop that built the fleet has
        // already required one for each of these topics.
        for (auto& f : checker->check(m->topic, *registry.match(m->topic), dataOf(m), m->receivedOn.toQDateTime(), m->retain))
            findings.emplace_back(m->topic, std::move(f));
    }
    // The findings come in stream order, from the messages at 5, 6, 8 and 10; the other eight give
    // none.
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0], (std::pair<QString, ProtocolFinding>{
                               b + "state", {"vda5050.headerIdGap", ProtocolSeverity::warning,
                                             "1 header id is missing between 1 and 3", ""}}));
    EXPECT_EQ(findings[1], (std::pair<QString, ProtocolFinding>{
                               a + "order", {"vda5050.orderStructure", ProtocolSeverity::error,
                                             "Order oA#0: edge e1 doesn't connect n0 and n2", ""}}));
    EXPECT_EQ(findings[2], (std::pair<QString, ProtocolFinding>{
                               b + "order", {"vda5050.orderUpdateContent", ProtocolSeverity::error,
                                             "Order oB: update 0 sent again with another content", ""}}));
    EXPECT_EQ(findings[3].first, b + "state");
    EXPECT_EQ(findings[3].second.code, QStringLiteral("vda5050.timestampSkew"));
    // The exact number of seconds depends on how long the message took to arrive. Matching only
    // the digits 360 accepts anything from 3600 to 3609 seconds.
    EXPECT_TRUE(findings[3].second.message.startsWith(QStringLiteral("The timestamp is 360")));
    EXPECT_TRUE(findings[3].second.message.endsWith(QStringLiteral(" s behind the time it was received")));

    // Time alone: robot A is offline; robot B is silent and its request unanswered.
    const QDateTime firstRequest = buffer.at(3)->receivedOn.toQDateTime();
    const QDateTime lastState = buffer.at(10)->receivedOn.toQDateTime();
    // At 9.9 s the first request is still within its 10 s, and robot B hasn't been silent for 35
    // s, so nothing is due.
    EXPECT_TRUE(checker->tick(firstRequest.addMSecs(9'900)).empty());
    // One millisecond past the 35 s since robot B's last state. The request is long overdue by
    // then as well, since it counts from the first state. Robot A has been silent for longer but
    // is offline, so it gives no finding.
    const auto ticked = checker->tick(lastState.addMSecs(35'001));
    ASSERT_EQ(ticked.size(), 2u);
    EXPECT_EQ(ticked[0], (std::pair<QString, ProtocolFinding>{
                             b + "state", {"vda5050.heartbeatMissing", ProtocolSeverity::error,
                                           "No state for more than 35 s while the robot is ONLINE", ""}}));
    EXPECT_EQ(ticked[1], (std::pair<QString, ProtocolFinding>{
                             b + "state", {"vda5050.unansweredRequest", ProtocolSeverity::warning,
                                           "Request z1 has no response after 10 s", "z1"}}));
    // Both conditions still hold at 100 s, but each was already reported and isn't repeated.
    EXPECT_TRUE(checker->tick(lastState.addMSecs(100'000)).empty());
}

}  // namespace vda5050_broker_test

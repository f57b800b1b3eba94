/*
 * Checks the adapter that puts one interface over the MQTT 3.1.1 and MQTT 5 clients and reports
 * through Qt signals. The main concern is what happens when calls overlap: connects that overtake
 * each other, disconnects during a connect, and listeners that throw or run a nested event loop.
 * start launches a connect in the background and returns a shared Outcome, while a Recorder notes
 * the signals in order, so a test can compare what the caller was told with what listeners saw.
 * Subscriptions are confirmed through the broker before messages are published to them.
 */
#include "app/messages/topic_subscription.h"
#include "app/mqtt/mqtt_adapter.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt311_protocol_client.h"
#include "app/mqtt/mqtt5_protocol_client.h"
#include "mosquitto_broker.h"
#include "shared_broker.h"
#include "run_task.h"
#include "vlm_kit/src/service/errors.h"
#include "app/service/service_error.h"

#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace mqtt_adapter_test {

using test_support::MosquittoBroker;
using test_support::pause;
using test_support::runTask;
using test_support::waitUntil;

// The outcome of a connect that runs in the background.
struct Outcome {
    // Set last, so whoever sees it true can rely on the error and message being final.
    bool done = false;
    // Stays empty when the connect succeeded.
    std::optional<ServiceError> error;
    QString message;
};

// Takes the task and the outcome by value, so both live in the coroutine's frame after the caller
// has returned. Only service exceptions are turned into an outcome; after another kind `done`
// stays false and the waiting test fails.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Outcome> out) {
    try {
        co_await std::move(task);
    } catch (const VlmServiceException& e) {
        out->error = e.code();
        out->message = e.message();
    }
    out->done = true;
}

std::shared_ptr<Outcome> start(MqttAdapter& adapter, const MqttSettings& settings) {
    auto out = std::make_shared<Outcome>();
    // The returned task is dropped on purpose: QCoro tasks start at once and run on without their
    // handle. The adapter has to stay alive until the outcome is done.
    track(adapter.connect(settings), out);
    return out;
}

// What the adapter raised, in order.
struct Recorder {
    // Holds only "connected" and "disconnected"; messages and refused filters have lists of their
    // own, so comparing this one checks the exact order of session changes.
    QStringList events;
    QList<ReceivedMqttMessagePtr> messages;
    QList<SubscribeFailedEventArgs> failed;

    explicit Recorder(MqttAdapter& adapter) {
        // Without a context object the lambdas run directly inside the emitting call, so the order
        // recorded is the order in which the signals were raised.
        QObject::connect(&adapter, &MqttAdapter::connectedEvent, [this] { events.append("connected"); });
        QObject::connect(&adapter, &MqttAdapter::disconnectedEvent, [this] { events.append("disconnected"); });
        QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, [this](const ReceivedMqttMessagePtr& m) { messages.append(m); });
        QObject::connect(&adapter, &MqttAdapter::subscribeFailedEvent, [this](const SubscribeFailedEventArgs& a) { failed.append(a); });
    }
    int count(const char* event) const { return int(events.count(QString::fromLatin1(event))); }
};

// For calls that throw before they return. An action that ends normally is a failure as well, and
// exceptions of other types pass through to the test.
void expectError(const std::function<void()>& action, ServiceError code, const QString& message) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const VlmServiceException& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(e.message(), message);
    }
}

class AdapterBroker : public test_support::SharedBroker<AdapterBroker> {
protected:
    friend class test_support::SharedBroker<AdapterBroker>;
    static MosquittoBroker::Options brokerOptions() {
        MosquittoBroker::Options options;
        options.deniedSubscriptions = QStringList{QStringLiteral("forbidden/#")};
        // Zero lifts the limits on queued and in-flight messages. With mosquitto's defaults the
        // burst of ten thousand QoS 1 messages could overrun the queue, and the broker would drop
        // some. The packet limit serves the test of the broker's DISCONNECT.
        options.extraConfig = "max_queued_messages 0\nmax_inflight_messages 0\nmax_packet_size 4000\n";
        return options;
    }

    static MqttSettings settings(const QString& clientId, MqttProtocolVersion version = MqttProtocolVersion::v5) {
        MqttSettings s(MosquittoBroker::host(), clientId, _broker->tcpPort());
        s.protocolVersion = version;
        return s;
    }
    // Publishes the lines of `lines` with mosquitto_pub -l.
    static void publishLines(const QString& topic, const QByteArray& lines, int qos) {
        std::unique_ptr<QProcess> pub(_broker->startClient(QStringLiteral("mosquitto_pub"), {"-t", topic, "-q", QString::number(qos), "-l"}));
        pub->write(lines);
        // mosquitto_pub -l sends a message for each line of its input and stops at the end of
        // input. Without closing the channel it would keep waiting and the check below would fail.
        pub->closeWriteChannel();
        ASSERT_TRUE(waitUntil([&] { return pub->state() == QProcess::NotRunning; }, 30000));
    }

    static inline QString _startError;
};

TEST(MqttAdapter, BeforeAnyConnect) {
    MqttAdapter adapter;
    Recorder rec(adapter);
    EXPECT_FALSE(adapter.isConnected());
    // With no session yet the adapter already names a version, MQTT 5.
    EXPECT_EQ(adapter.protocolVersion(), MqttProtocolVersion::v5);
    EXPECT_FALSE(adapter.brokerInfo().has_value());
    EXPECT_FALSE(adapter.lastDisconnectReason().has_value());
    // A disconnect before the first connect is silent. Once there has been a session this changes:
    // see AConnectThatReplacesASessionRaisesDisconnectedThenConnected, where a repeated disconnect
    // is reported.
    runTask(adapter.disconnect());
    EXPECT_TRUE(rec.events.isEmpty());
    const QString notConnected = QStringLiteral("Not connected to MQTT broker");
    expectError([&] { adapter.subscribeToTopic(TopicSubscription(QStringLiteral("a"), MqttQos::atMostOnce)); }, ServiceError::MqttNotConnected, notConnected);
    expectError([&] { adapter.unSubscribeFromTopic(QStringLiteral("a")); }, ServiceError::MqttNotConnected, notConnected);
    expectError([&] { adapter.publish(QStringLiteral("a"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::atMostOnce); },
                ServiceError::MqttNotConnected, notConnected);
}

TEST(MqttAdapter, ADisconnectDuringAConnectToASilentBrokerCancelsIt) {
    QTcpServer silent;  // accepts, never answers
    silent.listen(QHostAddress::LocalHost, 0);
    MqttAdapter adapter;
    Recorder rec(adapter);
    auto out = start(adapter, MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("c"), silent.serverPort()));
    // Gives the connect time to open the socket and get to waiting for the CONNACK, which does not
    // come from this server.
    pause(200);
    runTask(adapter.disconnect());
    ASSERT_TRUE(waitUntil([&] { return out->done; }, 3000));
    EXPECT_EQ(out->error, ServiceError::MqttConnectCancelled);
    EXPECT_EQ(out->message, QStringLiteral("Connecting was cancelled"));
    EXPECT_EQ(rec.count("connected"), 0);
    EXPECT_FALSE(adapter.isConnected());
}

TEST_F(AdapterBroker, ANewerConnectWinsAndOnlyItRaisesConnected) {
    MqttAdapter adapter;
    Recorder rec(adapter);
    // Both connects start before the test waits for anything, so the first is still under way when
    // the second arrives. The first must then end with the cancelled error and raise no signal,
    // neither connected nor disconnected.
    auto first = start(adapter, settings(QStringLiteral("adapter-first")));
    auto second = start(adapter, settings(QStringLiteral("adapter-second")));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->error, ServiceError::MqttConnectCancelled);
    EXPECT_EQ(first->message, QStringLiteral("Connecting was cancelled"));
    EXPECT_FALSE(second->error.has_value()) << second->message.toStdString();
    // Leaves time for a late signal from the overtaken connect, which would break the exact
    // comparison below.
    pause(300);
    EXPECT_EQ(rec.events, QStringList{"connected"});
    EXPECT_TRUE(adapter.isConnected());
    EXPECT_TRUE(_broker->log().contains("as adapter-second"));

    // A connect that overtakes a session whose broker already accepted.
    MqttAdapter other;
    Recorder otherRec(other);
    auto a = start(other, settings(QStringLiteral("adapter-a")));
    // Here the broker has accepted the first session, but the client may or may not have read the
    // CONNACK yet.
    ASSERT_TRUE(waitUntil([&] { return _broker->log().contains("as adapter-a"); }));
    auto b = start(other, settings(QStringLiteral("adapter-b")));
    ASSERT_TRUE(waitUntil([&] { return a->done && b->done; }));
    EXPECT_FALSE(b->error.has_value());
    EXPECT_TRUE(other.isConnected());
    // Both outcomes are right. If the CONNACK was still unread, the first connect is cancelled and
    // listeners see a single "connected". If it was handled, the first connect succeeded and the
    // second replaces a live session, giving connected, disconnected, connected.
    if (a->error) {
        EXPECT_EQ(a->error, ServiceError::MqttConnectCancelled);
        EXPECT_EQ(otherRec.events, QStringList{"connected"});
    } else {
        EXPECT_EQ(otherRec.events, (QStringList{"connected", "disconnected", "connected"}));
    }
    runTask(adapter.disconnect());
    runTask(other.disconnect());
}

TEST_F(AdapterBroker, ADisconnectDuringTheConnectWinsEvenWhenTheBrokerAccepts) {
    MqttAdapter adapter;
    Recorder rec(adapter);
    auto out = start(adapter, settings(QStringLiteral("adapter-cancel")));
    // Follows the start without a pause, and unlike the silent server this broker would accept.
    // The disconnect still has to win, whatever the network does afterwards.
    runTask(adapter.disconnect());
    ASSERT_TRUE(waitUntil([&] { return out->done; }));
    EXPECT_EQ(out->error, ServiceError::MqttConnectCancelled);
    pause(200);
    EXPECT_EQ(rec.count("connected"), 0);
    EXPECT_FALSE(adapter.isConnected());
}

TEST_F(AdapterBroker, AConnectThatReplacesASessionRaisesDisconnectedThenConnected) {
    MqttAdapter adapter;
    Recorder rec(adapter);
    runTask(adapter.connect(settings(QStringLiteral("adapter-replace"))));
    EXPECT_EQ(adapter.protocolVersion(), MqttProtocolVersion::v5);
    EXPECT_EQ(adapter.brokerInfo()->reasonCode, QStringLiteral("Success (0x00)"));
    // The same client id with the other protocol version, so the adapter has to change the kind of
    // client underneath, and the version and broker info must follow the new session.
    runTask(adapter.connect(settings(QStringLiteral("adapter-replace"), MqttProtocolVersion::v311)));
    EXPECT_EQ(rec.events, (QStringList{"connected", "disconnected", "connected"}));
    EXPECT_EQ(adapter.protocolVersion(), MqttProtocolVersion::v311);
    // An MQTT 3.1.1 CONNACK carries no properties, so the info is a fixed value for that version.
    EXPECT_EQ(*adapter.brokerInfo(), BrokerInfo::forMqtt311());
    runTask(adapter.disconnect());
    // One from the replaced session and one from the explicit disconnect.
    EXPECT_EQ(rec.count("disconnected"), 2);
    EXPECT_FALSE(adapter.brokerInfo().has_value());
    // A disconnect of a session that ended already is reported all the same.
    runTask(adapter.disconnect());
    EXPECT_EQ(rec.count("disconnected"), 3);
}

TEST_F(AdapterBroker, AFailedConnectRaisesDisconnectedAndPassesTheSessionsError) {
    MqttAdapter adapter;
    Recorder rec(adapter);
    MqttSettings s = settings(QStringLiteral("adapter-refused"));
    // A port nobody listens on, so the system refuses the connection before any MQTT is exchanged.
    s.port = test_support::freeLoopbackPort();
    auto out = start(adapter, s);
    ASSERT_TRUE(waitUntil([&] { return out->done; }));
    EXPECT_EQ(out->error, ServiceError::MqttCannotConnect);
    // The wording comes from below the MQTT layer, so only the telling word is checked, in any
    // case.
    EXPECT_TRUE(out->message.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << out->message.toStdString();

    MqttSettings badFile = settings(QStringLiteral("adapter-file"));
    badFile.useSsl = true;
    badFile.caCertificatePath = QStringLiteral("/nonexistent/ca.crt");
    // Uses the same adapter again: a failed connect must not block the next one. An unreadable
    // certificate file reaches the caller through the same kind of outcome as a network error.
    auto fileOut = start(adapter, badFile);
    ASSERT_TRUE(waitUntil([&] { return fileOut->done; }));
    EXPECT_TRUE(fileOut->message.startsWith(QStringLiteral("Cannot load the CA certificate"))) << fileOut->message.toStdString();
    EXPECT_EQ(rec.count("connected"), 0);
}

TEST_F(AdapterBroker, PublishesTextAsUtf8AndDropsPropertiesOnMqtt311) {
    MqttAdapter receiver;
    Recorder rec(receiver);
    runTask(receiver.connect(settings(QStringLiteral("adapter-rx"))));
    receiver.subscribeToTopic(TopicSubscription(QStringLiteral("adapter/pub/#"), MqttQos::atLeastOnce));
    // The subscription has to be in force before the senders start, or their first messages would
    // be lost.
    ASSERT_TRUE(_broker->waitForSubacks(QStringLiteral("adapter-rx")));

    MqttMessageProperties props;
    props.contentType = QStringLiteral("text/plain");
    props.userProperties = {{"k", "v"}};
    // The order of versions fixes the indexes checked below: messages 0 and 1 come from the MQTT
    // 3.1.1 sender, 2 and 3 from the MQTT 5 one.
    for (MqttProtocolVersion version : {MqttProtocolVersion::v311, MqttProtocolVersion::v5}) {
        MqttAdapter sender;
        runTask(sender.connect(settings(QStringLiteral("adapter-tx"), version)));
        sender.publish(QStringLiteral("adapter/pub/text"), QStringLiteral("abcd"), MqttPayloadType::string, false, MqttQos::atLeastOnce, props);
        sender.publish(QStringLiteral("adapter/pub/bytes"), QByteArray("\x00\xe9", 2), MqttPayloadType::binary, false, MqttQos::atLeastOnce);
        // Bytes declared as a string are rejected with an exception and nothing is sent, which is
        // why four messages arrive and not six.
        EXPECT_THROW(sender.publish(QStringLiteral("adapter/pub/x"), QByteArray("x"), MqttPayloadType::string, false, MqttQos::atMostOnce), TypeError);
        runTask(sender.disconnect());
    }
    ASSERT_TRUE(waitUntil([&] { return rec.messages.size() == 4; }));
    EXPECT_EQ(rec.messages[0]->payload, QByteArray("abcd"));
    EXPECT_TRUE(rec.messages[0]->properties->isEmpty());  // left out on MQTT 3.1.1
    // A zero byte followed by e9 is not valid UTF-8, so it survives only if binary payloads skip
    // text conversion.
    EXPECT_EQ(rec.messages[1]->payload, QByteArray("\x00\xe9", 2));
    EXPECT_EQ(rec.messages[2]->payload, QByteArray("abcd"));
    EXPECT_EQ(rec.messages[2]->properties->contentType, QStringLiteral("text/plain"));
    EXPECT_EQ(rec.messages[2]->properties->userProperties, props.userProperties);
    runTask(receiver.disconnect());
}

TEST_F(AdapterBroker, RefusedSubscriptionsAndTheBrokersDisconnectAreReported) {
    MqttAdapter adapter;
    Recorder rec(adapter);
    runTask(adapter.connect(settings(QStringLiteral("adapter-acl"))));
    adapter.subscribeToTopic(TopicSubscription(QStringLiteral("forbidden/#"), MqttQos::atMostOnce));
    ASSERT_TRUE(waitUntil([&] { return rec.failed.size() == 1; }));
    EXPECT_EQ(rec.failed[0], (SubscribeFailedEventArgs{QStringLiteral("forbidden/#"), QStringLiteral("Not authorized (0x87)")}));
    // Losing one filter does not end the session; only the oversized packet that follows does.
    EXPECT_TRUE(adapter.isConnected());

    // A packet over the broker's limit (a SUBSCRIBE: a PUBLISH would be
    // refused before it is sent): it ends the session with DISCONNECT 0x95.
    adapter.subscribeToTopic(MqttSubscription{QString(5000, QLatin1Char('x')), MqttQos::atMostOnce});
    ASSERT_TRUE(waitUntil([&] { return rec.count("disconnected") == 1; }));
    EXPECT_EQ(adapter.lastDisconnectReason(), QStringLiteral("Packet too large (0x95)"));
    EXPECT_FALSE(adapter.isConnected());
}

TEST_F(AdapterBroker, TenThousandMessagesArriveInOrderEachOnceAndAThrowingListenerStopsNobody) {
    MqttAdapter adapter;
    QObject context;
    QStringList failures;
    // Collects only the lines about failed message handling. The sink is global and refers to a
    // local list, so it is cleared before the checks.
    diagnostics::setSink([&](const QString& line) {
        if (line.startsWith(QStringLiteral("MQTT: handling a message of"))) failures.append(line);
    });
    int thrown = 0;
    // Throws on every message and is registered before the recording listener, so an exception
    // that escaped would keep the other from being called.
    adapter.onMessageReceived(&context, [&](const ReceivedMqttMessagePtr&) {
        ++thrown;
        throw std::runtime_error("listener broke");
    });
    QList<int> seen;
    int batches = 0;
    // Each batch is announced before its messages, after the last batch's.
    QList<ReceivedMqttMessagePtr> announced;
    QList<ReceivedMqttMessagePtr> delivered;
    int announcedEarly = 0;
    QObject::connect(&adapter, &MqttAdapter::messagesArriving, [&](const QList<ReceivedMqttMessagePtr>& batch) {
        // At the start of a batch everything announced so far must have been delivered. If a batch
        // of 3 were announced and the next one came after only 2 deliveries, 2 and 3 would differ
        // and be counted.
        if (delivered.size() != announced.size()) ++announcedEarly;
        announced += batch;
    });
    QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, [&](const ReceivedMqttMessagePtr& m) {
        delivered.append(m);
        seen.append(m->payload.toInt());
        // A nested event loop in a listener must not let the next batch in early.
        if (seen.size() == 10 || seen.size() == 5000) {
            // Counts the nested pauses, not the batches that arrive. The pause runs the event loop
            // in the middle of a delivery while more messages are coming in, which is when a
            // second batch could push ahead.
            ++batches;
            pause(100);
        }
    });
    runTask(adapter.connect(settings(QStringLiteral("adapter-load"))));
    adapter.subscribeToTopic(TopicSubscription(QStringLiteral("load/adapter"), MqttQos::atLeastOnce));
    ASSERT_TRUE(_broker->waitForSubacks(QStringLiteral("adapter-load")));
    QByteArray lines;
    for (int i = 0; i < 10000; ++i) lines += QByteArray::number(i) + '\n';
    publishLines(QStringLiteral("load/adapter"), lines, 1);
    EXPECT_TRUE(waitUntil([&] { return seen.size() >= 10000; }, 30000));
    // Lets surplus messages arrive, so the exact size check also catches duplicates.
    pause(300);
    diagnostics::setSink({});
    // Fatal, because the loop below indexes up to 9999. The payload is the line number, so each
    // element must equal its own index.
    ASSERT_EQ(seen.size(), 10000);
    for (int i = 0; i < 10000; ++i) {
        if (seen[i] != i) {
            ADD_FAILURE() << "message " << i << " arrived as " << seen[i];
            break;
        }
    }
    EXPECT_EQ(thrown, 10000);
    // One report for each throw: the listener is neither dropped after a failure nor silenced.
    EXPECT_EQ(failures.size(), 10000);
    // value(0) gives an empty string on an empty list, so a missing report fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(failures.value(0), QStringLiteral("MQTT: handling a message of load/adapter failed [listener broke]"));
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(announcedEarly, 0);
    EXPECT_TRUE(announced == delivered);
    runTask(adapter.disconnect());
}

TEST_F(AdapterBroker, AListenerConnectedDirectlyThatThrowsLosesNoLaterMessage) {
    MqttAdapter adapter;
    QList<QByteArray> seen;
    // Connected with plain QObject::connect, so the exception leaves through the emitting
    // statement itself. The adapter has to catch it around each message, or "after" would be lost
    // with the rest of the batch.
    QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, [&](const ReceivedMqttMessagePtr& m) {
        // Recorded before the throw, so "bad" counts as seen too.
        seen.append(m->payload);
        if (m->payload == "bad") throw std::runtime_error("bad payload");
    });
    QStringList failures;
    diagnostics::setSink([&](const QString& line) {
        if (line.contains(QStringLiteral("failed"))) failures.append(line);
    });
    runTask(adapter.connect(settings(QStringLiteral("adapter-raw"))));
    adapter.subscribeToTopic(TopicSubscription(QStringLiteral("adapter/raw"), MqttQos::atLeastOnce));
    ASSERT_TRUE(_broker->waitForSubacks(QStringLiteral("adapter-raw")));
    publishLines(QStringLiteral("adapter/raw"), "good\nbad\nafter\n", 1);
    EXPECT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    diagnostics::setSink({});
    EXPECT_EQ(seen, (QList<QByteArray>{"good", "bad", "after"}));
    EXPECT_EQ(failures, QStringList{QStringLiteral("MQTT: handling a message of adapter/raw failed [bad payload]")});
    runTask(adapter.disconnect());
}

TEST_F(AdapterBroker, ADroppedConnectionRaisesDisconnectedAndTheBrokerPublishesTheWill) {
    std::unique_ptr<QProcess> sub(_broker->startClient(QStringLiteral("mosquitto_sub"), {"-t", "adapter/will", "-q", "1", "-C", "1", "-W", "10", "-F", "%q %x"}));
    ASSERT_TRUE(waitUntil([&] { return _broker->log().contains("adapter/will"); }));
    MqttAdapter adapter;
    Recorder rec(adapter);
    runTask(adapter.connect(settings(QStringLiteral("adapter-will")), MqttWill{QStringLiteral("adapter/will"), QByteArray("\x00gone", 5), MqttQos::atMostOnce, false}));
    // No DISCONNECT is sent, so the broker takes the client for lost and publishes its will. The
    // adapter's own signal is raised before this call returns, and no broker reason exists.
    adapter.dropConnection();
    EXPECT_EQ(rec.events, (QStringList{"connected", "disconnected"}));
    EXPECT_FALSE(adapter.lastDisconnectReason().has_value());
    ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 15000));
    // The will was given QoS 0 but is sent with QoS 1. The hex is the zero byte followed by 67 6f
    // 6e 65, "gone".
    EXPECT_EQ(sub->readAllStandardOutput().trimmed(), QByteArray("1 00676f6e65"));
}

}  // namespace mqtt_adapter_test

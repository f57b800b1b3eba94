// What the session does beyond connecting: it obeys the broker's CONNACK
// limits, refuses what MQTT forbids before sending it, ends the connection
// on what MQTT forbids from the broker, reports refused publishes and
// unsubscribes, resumes a persistent session with its unfinished messages,
// and traces only when asked.

#include "app/mqtt/mqtt_adapter.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/codec/mqtt_properties.h"
#include "app/mqtt/codec/mqtt_publish_packet.h"
#include "app/mqtt/mqtt311_protocol_client.h"
#include "app/mqtt/mqtt5_protocol_client.h"
#include "app/mqtt/mqtt_connection.h"
#include "app/mqtt/mqtt_topic_rules.h"
#include "app/mqtt/mqtt_trace.h"
#include "app/mqtt/transport/mqtt_socket_transport.h"
#include "app/mqtt/transport/mqtt_web_socket_transport.h"
#include "app/service/service_error.h"
#include "fake_mqtt_broker.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "qt_print.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace mqtt_session_test {

using test_support::FakeMqttBroker;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// Added to other text at run time to make strings with U+0000 inside, which MQTT forbids in its
// strings.
const QChar kNull(u'\0');

// Everything the adapter raised.
struct Heard {
    // Holds the names in the order raised, so that count() can show that a disconnect was told
    // exactly once and not twice.
    QStringList events;
    QList<ReceivedMqttMessagePtr> messages;
    QList<RequestFailedEventArgs> publishFailed;
    QList<RequestFailedEventArgs> unsubscribeFailed;

    // The connections keep the address of this object, so it must stay where it was built: do not
    // copy or move it.
    explicit Heard(MqttAdapter& adapter) {
        QObject::connect(&adapter, &MqttAdapter::connectedEvent, [this] { events.append("connected"); });
        QObject::connect(&adapter, &MqttAdapter::disconnectedEvent, [this] { events.append("disconnected"); });
        QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, [this](const ReceivedMqttMessagePtr& m) { messages.append(m); });
        QObject::connect(&adapter, &MqttAdapter::publishFailedEvent, [this](const RequestFailedEventArgs& a) { publishFailed.append(a); });
        QObject::connect(&adapter, &MqttAdapter::unsubscribeFailedEvent, [this](const RequestFailedEventArgs& a) { unsubscribeFailed.append(a); });
    }
    int count(const char* event) const { return int(events.count(QString::fromLatin1(event))); }
};

// Collects the diagnostic lines while it lives.
struct Lines {
    QStringList all;
    Lines() {
        diagnostics::setSink([this](const QString& line) { all.append(line); });
    }
    // The sink refers to this object, so it must be taken away before the object goes. Hence two
    // of these should not live at the same time.
    ~Lines() { diagnostics::setSink({}); }
    QStringList starting(const QString& prefix) const {
        QStringList out;
        for (const QString& l : all) {
            if (l.startsWith(prefix)) out.append(l);
        }
        return out;
    }
};

// The message of the VlmServiceException that `action` throws (with code
// `code`), or an empty text when it throws none.
QString refusal(const std::function<void()>& action, ServiceError code = ServiceError::MqttRequestRefused) {
    // Exceptions of other types are not caught here and fail the test by themselves. A wrong code
    // is reported but does not stop the run, so the caller still gets the message to compare.
    try {
        action();
    } catch (const VlmServiceException& e) {
        EXPECT_EQ(e.code(), code) << e.message().toStdString();
        return e.message();
    }
    // A null and an empty QString compare equal, so callers can write `refusal(...) != QString()`
    // for "something was thrown".
    return {};
}

MqttSettings mosquittoSettings(const MosquittoBroker& broker, const QString& clientId, MqttProtocolVersion version) {
    MqttSettings s(MosquittoBroker::host(), clientId, broker.tcpPort());
    s.protocolVersion = version;
    return s;
}

std::unique_ptr<MosquittoBroker> startBroker(MosquittoBroker::Options options) {
    auto broker = std::make_unique<MosquittoBroker>(options);
    // EXPECT instead of ASSERT, because gtest's ASSERT returns without a value and so can't be
    // used in a function that returns one.
    EXPECT_TRUE(broker->start()) << broker->error().toStdString();
    return broker;
}

// mosquitto_sub with a client id of its own (so that the test can wait for
// its SUBACK), printing "<topic> <payload>" per message.
// mosquitto_sub 2.0.11 over MQTT 5 at QoS 2 fails with a protocol error when
// the broker limits its in-flight messages; its MQTT 3.1.1 session does not.
std::unique_ptr<QProcess> subscriber(const MosquittoBroker& broker, const QString& id, const QString& topic, int count, int qos = 2) {
    // With -C the process ends by itself after `count` messages, which is what outputLines() waits
    // for; -W 60 ends it after a minute if fewer come.
    std::unique_ptr<QProcess> p(broker.startClient(QStringLiteral("mosquitto_sub"), {"-V", "mqttv311", "-i", id, "-q", QString::number(qos), "-t", topic, "-C",
                                                                                     QString::number(count), "-W", "60", "-F", "%t %p"}));
    // Messages published before the subscription stands would not reach this client, so the
    // function returns only after the broker has answered the SUBSCRIBE, or after the wait has
    // failed the test.
    EXPECT_TRUE(broker.waitForSubacks(id));
    return p;
}

QStringList outputLines(QProcess& p, int timeoutMs = 60000) {
    // The result is not looked at: after a timeout the lines printed so far are returned, and the
    // caller's comparison then shows what is missing.
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The output ends with a newline, so "a\nb\n" splits into "a", "b" and "". Without any output
    // the split gives one empty entry, and dropping it leaves an empty list, not one blank line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// An adapter whose clients the test can reach.
struct ReachableAdapter {
    // Points at the client that the factory below made last, which the adapter owns. It stands
    // before the adapter so that it is already initialised when the factory first writes to it.
    MqttProtocolClient* client = nullptr;
    MqttAdapter adapter{[this](MqttProtocolVersion version) -> std::unique_ptr<MqttProtocolClient> {
        std::unique_ptr<MqttProtocolClient> c;
        if (version == MqttProtocolVersion::v5) {
            c = std::make_unique<Mqtt5ProtocolClient>();
        } else {
            c = std::make_unique<Mqtt311ProtocolClient>();
        }
        client = c.get();
        return c;
    }};
    // Needs a client, so call it only after a connect. The tests also read it after the connection
    // has dropped, to see which messages are still unfinished.
    const MqttConnection& connection() const { return *client->connection(); }
};

// ---------------------------------------------------------------------------
// What the client may send

TEST(MqttTopicRules, TopicNamesAndFilters) {
    // Names and filters follow different rules, so each text is put to both checks. "$share/g"
    // holds no wildcard and passes as a name, but as a filter it lacks the part after the group.
    // "$share/g+/a" fails both: a name may hold no "+", and a group name may not either.
    struct Case {
        QString text;
        bool validName;
        bool validFilter;
    } cases[] = {
        {"a/b", true, true},
        {"/", true, true},
        {"a//b", true, true},
        {"$SYS/broker/version", true, true},
        {"", false, false},
        {"a/+", false, true},
        {"+", false, true},
        {"a/#", false, true},
        {"#", false, true},
        {"+/+/#", false, true},
        {"a/#/b", false, false},
        {"#/a", false, false},
        {"a#", false, false},
        {"a+", false, false},
        {"a/b+/c", false, false},
        {QStringLiteral("a") + kNull + QStringLiteral("b"), false, false},
        {"$share/g/a/+", false, true},
        {"$share/g", true, false},
        {"$share//a", true, false},
        {"$share/g/", true, false},
        {"$share/g+/a", false, false},
        {QString(65535, QLatin1Char('x')), true, true},
        {QString(65536, QLatin1Char('x')), false, false},
        {QString(21846, QChar(0x20ac)), false, false},  // 65538 bytes of UTF-8
    };
    // The length limit counts bytes of UTF-8, not characters, because MQTT puts a two-byte length
    // before each string. 65535 times "x" just fits, while 21846 euro signs of three bytes each
    // come to 65538 and do not, though they are far fewer characters.
    for (const Case& c : cases) {
        // Cut to 40 characters, or a failure in one of the long cases would print 65,000 of them.
        SCOPED_TRACE(c.text.left(40).toStdString());
        EXPECT_EQ(!MqttTopicRules::topicNameError(c.text).has_value(), c.validName);
        EXPECT_EQ(!MqttTopicRules::topicFilterError(c.text).has_value(), c.validFilter);
    }
    EXPECT_EQ(MqttTopicRules::topicFilterError(QStringLiteral("a/#/b")),
              QStringLiteral("The topic filter \"a/#/b\" is not valid: \"#\" may only stand alone as the last level"));
    EXPECT_EQ(MqttTopicRules::topicNameError(QStringLiteral("a/+")), QStringLiteral("The topic \"a/+\" must not hold the wildcards \"+\" or \"#\""));
    EXPECT_EQ(MqttTopicRules::topicNameError(QString()), QStringLiteral("The topic must not be empty"));
    EXPECT_EQ(MqttTopicRules::stringError(QStringLiteral("The user name"), QStringLiteral("a") + kNull),
              QStringLiteral("The user name must not hold the null character (U+0000)"));
}

// Each refused before it is sent, on both protocol versions, and the
// connection stays: a message sent afterwards arrives.
TEST(MqttSession, MalformedRequestsAreRefusedHereAndTheConnectionStays) {
    // One broker serves both passes; the client identifier carries the version, so the second pass
    // does not meet a session of the first.
    auto broker = startBroker({});
    for (MqttProtocolVersion version : {MqttProtocolVersion::v311, MqttProtocolVersion::v5}) {
        SCOPED_TRACE(int(version));
        MqttAdapter adapter;
        Heard heard(adapter);
        runTask(adapter.connect(mosquittoSettings(*broker, QStringLiteral("malformed-%1").arg(int(version)), version)));
        // Returns the call instead of making it, since refusal() has to run it inside its own try
        // block. The topic is captured by value because the parameter is gone by the time the call
        // runs.
        auto pub = [&](const QString& topic) {
            return [&adapter, topic] { adapter.publish(topic, QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::atLeastOnce); };
        };
        EXPECT_EQ(refusal(pub(QString())), QStringLiteral("The topic must not be empty"));
        EXPECT_NE(refusal(pub(QStringLiteral("a/+"))), QString());
        EXPECT_NE(refusal(pub(QStringLiteral("a/#"))), QString());
        EXPECT_NE(refusal(pub(QStringLiteral("a") + kNull)), QString());
        // Each filter goes through both subscribe and unsubscribe, as both carry filters and must
        // keep the same rules. "a/+" is absent here: it is wrong as a topic name but right as a
        // filter.
        for (const QString& filter : {QStringLiteral("a/#/b"), QStringLiteral("a+"), QStringLiteral("#/a"), QStringLiteral("$share/g"), QString(),
                                      QStringLiteral("a") + kNull}) {
            SCOPED_TRACE(filter.toStdString());
            EXPECT_NE(refusal([&] { adapter.subscribeToTopic(MqttSubscription{filter, MqttQos::atMostOnce}); }), QString());
            EXPECT_NE(refusal([&] { adapter.unSubscribeFromTopic(filter); }), QString());
        }
        // MQTT 3.1.1 has no message properties, so these two refusals can be tested only on MQTT
        // 5.
        if (version == MqttProtocolVersion::v5) {
            MqttMessageProperties p;
            p.userProperties = {{QStringLiteral("k") + kNull, QStringLiteral("v")}};
            EXPECT_NE(refusal([&] { adapter.publish(QStringLiteral("ok"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::atMostOnce, p); }),
                      QString());
            MqttMessageProperties reply;
            // A response topic is a topic name that somebody will publish to, so it may hold no
            // wildcard, although the topic of the message itself is fine.
            reply.responseTopic = QStringLiteral("reply/+");
            EXPECT_NE(
                refusal([&] { adapter.publish(QStringLiteral("ok"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::atMostOnce, reply); }),
                QString());
        }
        EXPECT_TRUE(adapter.isConnected());

        // isConnected() alone could still be true shortly after the broker had hung up. A message
        // that goes out and comes back shows that the connection really works, and the disconnect
        // count is read after that for the same reason.
        adapter.subscribeToTopic(MqttSubscription{QStringLiteral("probe/#"), MqttQos::atLeastOnce});
        adapter.publish(QStringLiteral("probe/after"), QStringLiteral("still here"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
        ASSERT_TRUE(waitUntil([&] { return !heard.messages.isEmpty(); }));
        EXPECT_EQ(heard.messages[0]->payload, QByteArray("still here"));
        EXPECT_EQ(heard.count("disconnected"), 0);
        runTask(adapter.disconnect());
    }
}

TEST(MqttSession, AConnectWithANullCharacterFailsBeforeAnyTraffic) {
    FakeMqttBroker fake;
    MqttAdapter adapter;
    MqttSettings s = fake.settings(QStringLiteral("id") + kNull);
    // The same kind of mistake is reported with another code here: a connect that can't be made is
    // MqttCannotConnect, while a refused request on a live connection is MqttRequestRefused.
    EXPECT_EQ(refusal([&] { runTask(adapter.connect(s)); }, ServiceError::MqttCannotConnect),
              QStringLiteral("The client identifier must not hold the null character (U+0000)"));
    // Starts again from good settings, so that the user name is the one thing wrong in the second
    // attempt.
    s = fake.settings();
    s.username = QStringLiteral("u") + kNull;
    EXPECT_EQ(refusal([&] { runTask(adapter.connect(s)); }, ServiceError::MqttCannotConnect),
              QStringLiteral("The user name must not hold the null character (U+0000)"));
    // The broker saw no connection at all, so the check comes before the socket is opened and not
    // just before CONNECT is written.
    EXPECT_EQ(fake.connections, 0);
}

// MQTT 3.1.1 forbids the password flag without the user-name flag; mosquitto
// ends such a connection. An empty user name goes with the password.
TEST(MqttSession, A311PasswordWithoutUserNameGoesWithAnEmptyUserName) {
    MqttSettings s(QStringLiteral("h"), QStringLiteral("c"), 1883, std::nullopt, QStringLiteral("pw"));
    const MqttConnectPacket connect = Mqtt311ProtocolClient::buildConnectMessage(s, std::nullopt);
    // The user name is an optional, and an optional without a value does not equal QString(). This
    // passes only if the name is set and empty, which is what raises the flag in the packet.
    EXPECT_EQ(connect.username, QString());
    EXPECT_EQ(connect.password, QByteArray("pw"));
    // MQTT 5 allows a password alone.
    EXPECT_FALSE(Mqtt5ProtocolClient::buildConnectMessage(s, std::nullopt).username.has_value());

    // The first half looks at the packet as built; this half shows that a real broker accepts it.
    auto broker = startBroker({});
    MqttAdapter adapter;
    MqttSettings live = mosquittoSettings(*broker, QStringLiteral("password-only"), MqttProtocolVersion::v311);
    live.password = QStringLiteral("pw");
    runTask(adapter.connect(live));
    EXPECT_TRUE(adapter.isConnected());
    runTask(adapter.disconnect());
}

// ---------------------------------------------------------------------------
// The broker's CONNACK limits, against mosquitto

TEST(MqttSession, NoMoreMessagesInFlightThanTheBrokersReceiveMaximum) {
    MosquittoBroker::Options options;
    // With MQTT 5, mosquitto tells the client its in-flight limit as the Receive Maximum, so 5 is
    // what the client has to obey. A queue limit of 0 means no limit, so the 4,000 messages for
    // the subscriber are not cut short.
    options.extraConfig = "max_inflight_messages 5\nmax_queued_messages 0\n";
    auto broker = startBroker(options);
    constexpr int kEach = 2000;
    auto sub = subscriber(*broker, QStringLiteral("flow-sub"), QStringLiteral("flow/#"), 2 * kEach);

    ReachableAdapter reach;
    Heard heard(reach.adapter);
    runTask(reach.adapter.connect(mosquittoSettings(*broker, QStringLiteral("flow-pub"), MqttProtocolVersion::v5)));
    ASSERT_EQ(reach.adapter.brokerInfo()->receiveMaximum, 5);

    QStringList expected;
    // Both counts are zero again once everything is acknowledged, so their peaks have to be taken
    // while the messages are being published.
    qsizetype mostInFlight = 0, mostWaiting = 0;
    for (int qos : {1, 2}) {
        for (int i = 0; i < kEach; ++i) {
            const QString topic = QStringLiteral("flow/q%1").arg(qos);
            // Padded to four digits, so 7 becomes "0007". The subscriber's lines are compared with
            // this list as a whole, which checks the order, the losses and the duplicates in one
            // step.
            const QString payload = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            reach.adapter.publish(topic, payload, MqttPayloadType::string, false, MqttQos(qos));
            expected.append(topic + QLatin1Char(' ') + payload);
            mostInFlight = qMax(mostInFlight, reach.connection().inFlight());
            mostWaiting = qMax(mostWaiting, reach.connection().waiting());
        }
    }
    // Exactly 5: more would break the broker's limit, and fewer would mean that the client leaves
    // room unused.
    EXPECT_EQ(mostInFlight, 5);
    EXPECT_GT(mostWaiting, 1000);  // sent as fast as the call allows: most of them waited

    const QStringList got = outputLines(*sub);
    EXPECT_EQ(got.size(), expected.size()) << sub->readAllStandardError().toStdString();
    EXPECT_EQ(got, expected);
    // The subscriber may have printed its last line before the publisher has seen the last
    // acknowledgement, so the counts need a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return reach.connection().inFlight() == 0 && reach.connection().waiting() == 0; }));
    EXPECT_TRUE(reach.adapter.isConnected());
    EXPECT_EQ(heard.count("disconnected"), 0);
    EXPECT_FALSE(reach.adapter.lastDisconnectReason().has_value());
    // The broker's view as a second witness, independent of the client's own count.
    EXPECT_FALSE(broker->log().contains("Receive maximum exceeded"));
    runTask(reach.adapter.disconnect());
}

TEST(MqttSession, APublishOverTheBrokersMaximumPacketSizeIsRefusedAndTheConnectionStays) {
    MosquittoBroker::Options options;
    // The broker announces this in its CONNACK, and the client then measures each whole packet
    // against it, not just the payload.
    options.extraConfig = "max_packet_size 1000\n";
    auto broker = startBroker(options);
    auto sub = subscriber(*broker, QStringLiteral("size-sub"), QStringLiteral("size/#"), 1);
    MqttAdapter adapter;
    Heard heard(adapter);
    runTask(adapter.connect(mosquittoSettings(*broker, QStringLiteral("size-pub"), MqttProtocolVersion::v5)));
    ASSERT_EQ(adapter.brokerInfo()->maximumPacketSize, 1000);

    const QString message = refusal(
        [&] { adapter.publish(QStringLiteral("size/big"), QByteArray(2000, 'x'), MqttPayloadType::binary, false, MqttQos::atLeastOnce); });
    // How the 2016 comes about: 1 byte of packet type and flags, 2 for the remaining length, 2 for
    // the topic length, 8 for "size/big", 2 for the packet identifier, 1 for the empty properties
    // and 2000 of payload.
    EXPECT_EQ(message, QStringLiteral("The message is 2016 bytes as an MQTT packet, more than the 1000 bytes that the broker accepts"));
    // By the same sum this one is 918 bytes: 900 of payload, 10 of topic and 8 around them. It is
    // close to the limit but under it.
    adapter.publish(QStringLiteral("size/small"), QByteArray(900, 'y'), MqttPayloadType::binary, false, MqttQos::atLeastOnce);
    // The subscriber ends after one message. Had the large one gone out, it would have come first
    // and been this one line.
    const QStringList got = outputLines(*sub);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].startsWith(QStringLiteral("size/small yyy")));
    EXPECT_TRUE(adapter.isConnected());
    EXPECT_EQ(heard.count("disconnected"), 0);
    runTask(adapter.disconnect());
}

TEST(MqttSession, APublishAboveTheBrokersMaximumQosOrRetainedWithoutRetainIsRefused) {
    MosquittoBroker::Options options;
    options.extraConfig = "retain_available false\n";
    // A setting of the listener in mosquitto's configuration, while the retain setting above
    // belongs to the broker as a whole.
    options.listenerConfig = "max_qos 1\n";
    auto broker = startBroker(options);
    // One message at QoS 1 ends the subscriber. A refused message that slipped through would take
    // that place, and the comparison of its output would fail.
    auto sub = subscriber(*broker, QStringLiteral("qos-sub"), QStringLiteral("qos/#"), 1, 1);
    MqttAdapter adapter;
    Heard heard(adapter);
    runTask(adapter.connect(mosquittoSettings(*broker, QStringLiteral("qos-pub"), MqttProtocolVersion::v5)));
    ASSERT_EQ(adapter.brokerInfo()->maximumQos, 1);

    // The client refuses instead of quietly sending at QoS 1, so the caller learns that the
    // delivery asked for can't be had.
    EXPECT_EQ(refusal([&] { adapter.publish(QStringLiteral("qos/two"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::exactlyOnce); }),
              QStringLiteral("The broker takes messages up to QoS 1, not QoS 2"));
    // Sent at QoS 0, which the broker allows, so that the retain flag is the one reason left to
    // refuse it.
    EXPECT_EQ(refusal([&] { adapter.publish(QStringLiteral("qos/kept"), QStringLiteral("x"), MqttPayloadType::string, true, MqttQos::atMostOnce); }),
              QStringLiteral("The broker does not keep retained messages"));
    adapter.publish(QStringLiteral("qos/one"), QStringLiteral("fine"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
    EXPECT_EQ(outputLines(*sub), QStringList{QStringLiteral("qos/one fine")});
    EXPECT_TRUE(adapter.isConnected());
    EXPECT_EQ(heard.count("disconnected"), 0);
    runTask(adapter.disconnect());
}

TEST(MqttSession, TheBrokersServerKeepAliveReplacesOurs) {
    MosquittoBroker::Options options;
    options.extraConfig = "max_keepalive 10\n";
    auto broker = startBroker(options);
    ReachableAdapter reach;
    runTask(reach.adapter.connect(mosquittoSettings(*broker, QStringLiteral("keepalive"), MqttProtocolVersion::v5)));
    EXPECT_EQ(reach.adapter.brokerInfo()->serverKeepAlive, 10);
    EXPECT_EQ(reach.connection().keepAliveSeconds(), 10);
    runTask(reach.adapter.disconnect());

    // And it is kept: with a keep-alive of one second, PINGREQ goes within it.
    FakeMqttBroker fake;
    // One second, so that a ping falls due within the time of a test; mosquitto above is used for
    // the agreed value alone.
    fake.connack.properties.addInteger(MqttPropertyId::serverKeepAlive, 1);
    // The script sends the prepared CONNACK itself and answers the pings too, so that the client
    // sees a broker that is alive and stays connected.
    fake.onPacket = [](FakeMqttBroker& b, const MqttPacket& p) {
        if (MqttPacketCodec::typeOf(p) == MqttPacketType::connect) b.send(b.connack);
        if (MqttPacketCodec::typeOf(p) == MqttPacketType::pingreq) b.send(MqttPingPacket{MqttPacketType::pingresp});
    };
    MqttAdapter adapter;
    runTask(adapter.connect(fake.settings()));
    // Two seconds leave room for a slow machine and still fall far short of a ping sent at the 10
    // seconds used above.
    EXPECT_TRUE(waitUntil([&] { return !fake.receivedOf<MqttPingPacket>(MqttPacketType::pingreq).isEmpty(); }, 2000));
    EXPECT_TRUE(adapter.isConnected());
    runTask(adapter.disconnect());
}

// ---------------------------------------------------------------------------
// Outcomes of publishes and unsubscribes

TEST(MqttSession, ABrokersRefusalOfAPublishOrUnsubscribeReachesTheCaller) {
    MosquittoBroker::Options options;
    options.deniedPublishes = {QStringLiteral("denied/#")};
    options.deniedUnsubscribes = {QStringLiteral("locked/#")};
    auto broker = startBroker(options);
    MqttAdapter adapter;
    Heard heard(adapter);
    Lines lines;
    runTask(adapter.connect(mosquittoSettings(*broker, QStringLiteral("outcomes"), MqttProtocolVersion::v5)));
    // The refusal travels in different packets: a QoS 1 message gets it in PUBACK, a QoS 2 message
    // in PUBREC, which also ends that exchange early. QoS 0 is left out because it has no answer
    // that could carry a reason.
    adapter.publish(QStringLiteral("denied/one"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
    adapter.publish(QStringLiteral("denied/two"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::exactlyOnce);
    adapter.publish(QStringLiteral("allowed/one"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
    ASSERT_TRUE(waitUntil([&] { return heard.publishFailed.size() == 2; }));
    // The topic in the event is what tells the caller which message failed, so each failure is
    // matched with its own topic, in the order of publishing.
    EXPECT_EQ(heard.publishFailed[0], (RequestFailedEventArgs{QStringLiteral("denied/one"), QStringLiteral("Not authorized (0x87)")}));
    EXPECT_EQ(heard.publishFailed[1], (RequestFailedEventArgs{QStringLiteral("denied/two"), QStringLiteral("Not authorized (0x87)")}));
    EXPECT_EQ(lines.starting(QStringLiteral("MQTT: publishing to denied/one failed [Not authorized (0x87)]")).size(), 1);

    adapter.subscribeToTopic(MqttSubscription{QStringLiteral("locked/#"), MqttQos::atMostOnce});
    // The subscription has to stand first, so that the broker's answer concerns the unsubscribe
    // and not a filter it does not hold.
    ASSERT_TRUE(broker->waitForSubacks(QStringLiteral("outcomes")));
    adapter.unSubscribeFromTopic(QStringLiteral("locked/#"));
    ASSERT_TRUE(waitUntil([&] { return heard.unsubscribeFailed.size() == 1; }));
    EXPECT_EQ(heard.unsubscribeFailed[0], (RequestFailedEventArgs{QStringLiteral("locked/#"), QStringLiteral("Not authorized (0x87)")}));
    EXPECT_EQ(lines.starting(QStringLiteral("MQTT: unsubscribing from locked/# failed [Not authorized (0x87)]")).size(), 1);
    EXPECT_TRUE(adapter.isConnected());
    // Looked at again after the later round trip: "allowed/one" must not have added a failure.
    EXPECT_EQ(heard.publishFailed.size(), 2);
    runTask(adapter.disconnect());
}

// ---------------------------------------------------------------------------
// What the broker must not send

TEST(MqttSession, AForbiddenPublishFromTheBrokerEndsTheConnection) {
    struct Case {
        const char* name;
        MqttProtocolLevel level;
        QString topic;
        bool alias;
        std::optional<quint8> disconnectCode;  // the DISCONNECT we send; none on MQTT 3.1.1
    } cases[] = {
        {"topic alias", MqttProtocolLevel::v5, QStringLiteral("a"), true, 0x94},
        {"alias with empty topic", MqttProtocolLevel::v5, QString(), true, 0x94},
        {"empty topic", MqttProtocolLevel::v5, QString(), false, 0x82},
        {"wildcard", MqttProtocolLevel::v5, QStringLiteral("a/+"), false, 0x82},
        {"empty topic 3.1.1", MqttProtocolLevel::v311, QString(), false, std::nullopt},
        {"wildcard 3.1.1", MqttProtocolLevel::v311, QStringLiteral("a/#"), false, std::nullopt},
    };
    // 0x94 is Topic Alias Invalid and 0x82 is Protocol Error in MQTT 5. The second case breaks
    // both rules and expects 0x94, so the alias has to be checked before the empty topic. MQTT
    // 3.1.1 has no reason codes in DISCONNECT and gives a server no such packet to expect here, so
    // the client just closes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMqttBroker fake(c.level);
        MqttAdapter adapter;
        Heard heard(adapter);
        runTask(adapter.connect(fake.settings()));
        MqttPublishPacket good;
        good.topic = QStringLiteral("before");
        good.payload = "fine";
        MqttPublishPacket bad;
        bad.topic = c.topic;
        bad.payload = "bad";
        if (c.alias) bad.properties.addInteger(MqttPropertyId::topicAlias, 1);
        // Both packets go out in one write, so they can arrive in one read. Ending the connection
        // on the second must not throw away the first, which was already decoded.
        fake.sendBytes(MqttPacketCodec::encode(good, c.level) + MqttPacketCodec::encode(bad, c.level));
        ASSERT_TRUE(waitUntil([&] { return heard.count("disconnected") == 1; }));
        ASSERT_EQ(heard.messages.size(), 1);  // what came before is kept; the bad one is not
        EXPECT_EQ(heard.messages[0]->topic, QStringLiteral("before"));
        const auto disconnects = fake.receivedOf<MqttDisconnectPacket>();
        if (c.disconnectCode) {
            ASSERT_EQ(disconnects.size(), 1);
            EXPECT_EQ(disconnects[0].reasonCode, *c.disconnectCode);
        } else {
            EXPECT_TRUE(disconnects.isEmpty());
        }
        // Telling the user "disconnected" is not enough; the socket has to be closed as well.
        EXPECT_TRUE(waitUntil([&] { return !fake.clientConnected(); }));
    }
}

TEST(MqttSession, APubrecForAQos1MessageIsAProtocolError) {
    FakeMqttBroker fake;
    fake.onPacket = [](FakeMqttBroker& b, const MqttPacket& p) {
        if (MqttPacketCodec::typeOf(p) == MqttPacketType::connect) b.send(b.connack);
        if (const auto* publish = std::get_if<MqttPublishPacket>(&p)) {
            MqttPublishAckPacket rec;
            rec.type = MqttPacketType::pubrec;
            // The identifier is the right one, so the type of the answer is the one thing wrong: a
            // QoS 1 message ends with PUBACK, and PUBREC belongs to QoS 2.
            rec.packetId = publish->packetId;
            b.send(rec);
        }
    };
    MqttAdapter adapter;
    Heard heard(adapter);
    runTask(adapter.connect(fake.settings()));
    adapter.publish(QStringLiteral("t"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
    ASSERT_TRUE(waitUntil([&] { return heard.count("disconnected") == 1; }));
    const auto disconnects = fake.receivedOf<MqttDisconnectPacket>();
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects[0].reasonCode, 0x82);
    // The client must not go on with the QoS 2 exchange that the wrong answer suggests.
    EXPECT_TRUE(fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubrel).isEmpty());
}

// Receive Maximum 2 from a broker that acknowledges only when told.
TEST(MqttSession, WaitingMessagesGoOutInOrderAsAcknowledgementsArrive) {
    FakeMqttBroker fake;
    // Two places for unfinished QoS 1 and QoS 2 messages. "a" and "b" below take both, which makes
    // the next ones wait.
    fake.connack.properties.addInteger(MqttPropertyId::receiveMaximum, 2);
    ReachableAdapter reach;
    runTask(reach.adapter.connect(fake.settings()));
    auto publish = [&](const char* payload, MqttQos qos) {
        reach.adapter.publish(QStringLiteral("t"), QString::fromLatin1(payload), MqttPayloadType::string, false, qos);
    };
    publish("a", MqttQos::atLeastOnce);
    publish("b", MqttQos::exactlyOnce);
    publish("c", MqttQos::atLeastOnce);  // waits
    publish("d", MqttQos::atMostOnce);   // behind the waiting one, to keep the order
    // Reads the payloads anew from all that the broker has received, so each call shows the
    // sending order up to that moment.
    auto sent = [&] {
        QStringList out;
        for (const auto& p : fake.receivedOf<MqttPublishPacket>()) out.append(QString::fromLatin1(p.payload));
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 2; }));
    EXPECT_EQ(sent(), (QStringList{"a", "b"}));
    // "c" for want of a place, and "d" although QoS 0 needs none: sent at once it would overtake
    // "c".
    EXPECT_EQ(reach.connection().waiting(), 2);

    const auto packets = fake.receivedOf<MqttPublishPacket>();
    MqttPublishAckPacket rec;
    rec.type = MqttPacketType::pubrec;
    rec.packetId = packets[1].packetId;
    fake.send(rec);  // "b" still counts until PUBCOMP
    // The PUBREL shows that the client has dealt with the PUBREC. Only then does it mean something
    // that still no more than two messages were sent.
    ASSERT_TRUE(waitUntil([&] { return !fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubrel).isEmpty(); }));
    EXPECT_EQ(sent().size(), 2);

    MqttPublishAckPacket ack;
    ack.type = MqttPacketType::puback;
    ack.packetId = packets[0].packetId;
    fake.send(ack);
    // The PUBACK for "a" frees one place. "c" takes it, and then nothing waits before "d" any
    // more, so "d" follows in the same step although both places are taken again.
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 4; }));
    EXPECT_EQ(sent(), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(reach.connection().inFlight(), 2);  // "b" and "c"
    EXPECT_EQ(reach.connection().waiting(), 0);
}

// ---------------------------------------------------------------------------
// Resumed sessions

// A broker that keeps the session of its one client: Session Present on
// every connect after the first, while `keepSession` holds.
struct SessionBroker {
    FakeMqttBroker fake;
    // Set to false it plays a broker that has lost the session: each connect is then accepted as a
    // new one.
    bool keepSession = true;
    bool acknowledge = false;  // answer PUBLISH and PUBREL as a broker does
    int connects = 0;

    SessionBroker() {
        // The handler keeps the address of this object, so it must not be copied or moved.
        fake.onPacket = [this](FakeMqttBroker& b, const MqttPacket& p) {
            switch (MqttPacketCodec::typeOf(p)) {
            case MqttPacketType::connect: {
                MqttConnackPacket connack;
                // The count goes up on each connect, whatever keepSession says, as it stands on
                // the left of the &&. First connect: 0 > 0 is false, so no session. Second: 1 > 0
                // is true, and keepSession decides.
                connack.sessionPresent = connects++ > 0 && keepSession;
                b.send(connack);
                break;
            }
            case MqttPacketType::publish:
                if (acknowledge) {
                    const auto& publish = std::get<MqttPublishPacket>(p);
                    MqttPublishAckPacket ack;
                    // Everything that is not QoS 1 gets a PUBREC, so tests that set `acknowledge`
                    // must not publish at QoS 0, which has no answer in MQTT.
                    ack.type = publish.qos == 1 ? MqttPacketType::puback : MqttPacketType::pubrec;
                    ack.packetId = publish.packetId;
                    b.send(ack);
                }
                break;
            case MqttPacketType::pubrel:
                if (acknowledge) {
                    MqttPublishAckPacket comp;
                    comp.type = MqttPacketType::pubcomp;
                    comp.packetId = std::get<MqttPublishAckPacket>(p).packetId;
                    b.send(comp);
                }
                break;
            default: break;
            }
        };
    }
    // A session outlives its connection only if the client does not ask for a clean start and, on
    // MQTT 5, gives an expiry interval above zero. The fixed client identifier is what ties the
    // second connect to the first.
    MqttSettings settings() const {
        MqttSettings s = fake.settings(QStringLiteral("persistent"));
        s.cleanStart = false;
        s.sessionExpiryInterval = 3600;
        return s;
    }
};

TEST(MqttSession, AResumedSessionSendsItsUnfinishedMessagesAgain) {
    SessionBroker broker;
    ReachableAdapter reach;
    Heard heard(reach.adapter);
    runTask(reach.adapter.connect(broker.settings()));
    // Three messages that will be left in three states: "a" without its PUBACK, "b" without its
    // PUBREC, and "c" after PUBREC but before PUBCOMP.
    reach.adapter.publish(QStringLiteral("t/a"), QStringLiteral("a"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
    reach.adapter.publish(QStringLiteral("t/b"), QStringLiteral("b"), MqttPayloadType::string, false, MqttQos::exactlyOnce);
    reach.adapter.publish(QStringLiteral("t/c"), QStringLiteral("c"), MqttPayloadType::string, false, MqttQos::exactlyOnce);
    ASSERT_TRUE(waitUntil([&] { return broker.fake.receivedOf<MqttPublishPacket>().size() == 3; }));
    const auto first = broker.fake.receivedOf<MqttPublishPacket>();
    MqttPublishAckPacket rec;
    rec.type = MqttPacketType::pubrec;
    rec.packetId = first[2].packetId;
    broker.fake.send(rec);  // "c" now awaits PUBCOMP
    // The PUBREL is the sign that the client has recorded the new state of "c". A cut before that
    // could leave "c" to be sent again as a PUBLISH.
    ASSERT_TRUE(waitUntil([&] { return broker.fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubrel).size() == 1; }));
    broker.fake.cut();
    ASSERT_TRUE(waitUntil([&] { return heard.count("disconnected") == 1; }));
    // The number of packets so far is also the index of the next one, which will be the second
    // CONNECT. What the client sends again therefore begins at `before + 1`.
    const int before = int(broker.fake.received.size());

    // Switched on only now: on the first connection the answers would have finished the messages,
    // and nothing would be left to resume.
    broker.acknowledge = true;
    runTask(reach.adapter.connect(broker.settings()));
    ASSERT_TRUE(waitUntil([&] { return reach.connection().inFlight() == 0; }));
    // After the second CONNECT: "a" and "b" again with DUP and their
    // identifiers, then the PUBREL of "c", in the original order.
    QList<MqttPacket> again = broker.fake.received.mid(before + 1);
    // At least three, since the PUBREL for "b" comes after them once the broker has answered its
    // repeat.
    ASSERT_GE(again.size(), 3);
    const auto* a = std::get_if<MqttPublishPacket>(&again[0]);
    const auto* b = std::get_if<MqttPublishPacket>(&again[1]);
    const auto* c = std::get_if<MqttPublishAckPacket>(&again[2]);
    // Each pointer is null if the packet at that place has another type, so this checks the kinds
    // of packet before they are read.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->payload, QByteArray("a"));
    EXPECT_TRUE(a->dup);
    EXPECT_EQ(a->packetId, first[0].packetId);
    EXPECT_EQ(b->payload, QByteArray("b"));
    EXPECT_TRUE(b->dup);
    EXPECT_EQ(b->packetId, first[1].packetId);
    EXPECT_EQ(c->type, MqttPacketType::pubrel);
    EXPECT_EQ(c->packetId, first[2].packetId);
    // Three on the first connection and two on the second. Once PUBREC has come, the broker has
    // the message, and sending it again could deliver it twice.
    EXPECT_EQ(broker.fake.receivedOf<MqttPublishPacket>().size(), 5);  // "c" is not sent again
    runTask(reach.adapter.disconnect());
}

TEST(MqttSession, AQos2MessageThatTheBrokerSendsAgainAfterTheResumeIsDeliveredOnce) {
    SessionBroker broker;
    MqttAdapter adapter;
    Heard heard(adapter);
    runTask(adapter.connect(broker.settings()));
    MqttPublishPacket message;
    message.topic = QStringLiteral("in/q2");
    message.qos = 2;
    message.packetId = 7;
    message.payload = "once";
    broker.fake.send(message);
    // The PUBREC proves that the client has taken the message and noted identifier 7 before the
    // connection is cut.
    ASSERT_TRUE(waitUntil([&] { return !broker.fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubrec).isEmpty(); }));
    broker.fake.cut();  // before PUBREL
    ASSERT_TRUE(waitUntil([&] { return heard.count("disconnected") == 1; }));

    runTask(adapter.connect(broker.settings()));
    // The same message and identifier with the DUP flag, as a broker repeats what it has seen no
    // end of. The client has to know the identifier from the connection before.
    message.dup = true;
    broker.fake.send(message);
    // The repeat must be answered even though it is not delivered, or the broker could not go on
    // to PUBREL.
    ASSERT_TRUE(waitUntil([&] { return broker.fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubrec).size() == 2; }));
    MqttPublishAckPacket rel;
    rel.type = MqttPacketType::pubrel;
    rel.packetId = 7;
    broker.fake.send(rel);
    ASSERT_TRUE(waitUntil([&] { return !broker.fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubcomp).isEmpty(); }));
    const auto comp = broker.fake.receivedOf<MqttPublishAckPacket>(MqttPacketType::pubcomp);
    // MQTT 5 has 0x92 for an identifier that is not known. Success here shows that the list of
    // open identifiers survived the reconnect.
    EXPECT_EQ(comp[0].reasonCode, 0x00);  // the identifier was still known
    EXPECT_EQ(heard.messages.size(), 1);
    runTask(adapter.disconnect());
}

TEST(MqttSession, WithoutAResumedSessionNothingIsSentAgain) {
    // Two ways to end up without the old session: the broker has lost it though it was asked for,
    // or the client asked for a clean start. In both the old message has to be dropped.
    for (bool cleanStart : {false, true}) {
        SCOPED_TRACE(cleanStart ? "clean start" : "session not present");
        SessionBroker broker;
        broker.keepSession = false;
        ReachableAdapter reach;
        Heard heard(reach.adapter);
        Lines lines;
        MqttSettings s = broker.settings();
        s.cleanStart = cleanStart;
        runTask(reach.adapter.connect(s));
        reach.adapter.publish(QStringLiteral("t"), QStringLiteral("x"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
        ASSERT_TRUE(waitUntil([&] { return broker.fake.receivedOf<MqttPublishPacket>().size() == 1; }));
        broker.fake.cut();
        ASSERT_TRUE(waitUntil([&] { return heard.count("disconnected") == 1; }));
        runTask(reach.adapter.connect(s));
        // A condition that does not come true makes this a pause of 100 ms in which the event loop
        // runs, enough time for a wrong repeat to reach the broker.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(broker.fake.receivedOf<MqttPublishPacket>().size(), 1);
        // The dropped message must also give back its place, or it would count against the Receive
        // Maximum for good.
        EXPECT_EQ(reach.connection().inFlight(), 0);
        // Only a session that the broker was to keep loses something worth a line.
        EXPECT_EQ(lines.starting(QStringLiteral("MQTT: the broker kept no session; 1 unfinished")).size(), cleanStart ? 0 : 1);
        runTask(reach.adapter.disconnect());
    }
}

// ---------------------------------------------------------------------------
// The protocol trace

TEST(MqttTrace, OffByDefaultAndOnOnlyWhenAsked) {
    EXPECT_FALSE(mqttTrace::enabled());
    FakeMqttBroker fake;
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        mqttTrace::setEnabled(on);
        // A new collector for each pass, so that lines of one pass can't be counted in the other.
        Lines lines;
        MqttAdapter adapter;
        Heard heard(adapter);
        runTask(adapter.connect(fake.settings()));
        // The text holds "%1" and "%2" on purpose. If the trace line were put together by chained
        // QString::arg() calls, the markers in the topic would be filled with the values that
        // follow, and the line would come out wrong.
        adapter.publish(QStringLiteral("a/%1/%2"), QStringLiteral("%1 payload %2"), MqttPayloadType::string, false, MqttQos::atMostOnce);
        MqttPublishPacket in;
        in.topic = QStringLiteral("in/%2");
        in.payload = "%1";
        fake.send(in);
        ASSERT_TRUE(waitUntil([&] { return heard.messages.size() == 1; }));
        runTask(adapter.disconnect());
        // Before the checks, so that a failure among them does not leave the trace on for later
        // tests.
        mqttTrace::setEnabled(false);
        // Takes in the packets of both directions and the adapter's line per message, so the pass
        // with the trace off proves all three silent.
        const QStringList traced = lines.starting(QStringLiteral("MQTT: sent")) + lines.starting(QStringLiteral("MQTT: received")) +
                                   lines.starting(QStringLiteral("message received"));
        if (!on) {
            EXPECT_TRUE(traced.isEmpty()) << traced.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        EXPECT_EQ(lines.starting(QStringLiteral("message received")).size(), 1);
        // A "%1" in a topic or payload stays as it is.
        EXPECT_EQ(lines.starting(QStringLiteral("MQTT: sent PUBLISH topic=a/%1/%2 qos=0 retain=false dup=false id=0 payload=%1 payload %2")).size(), 1)
            << lines.all.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.starting(QStringLiteral("MQTT: received PUBLISH topic=in/%2 qos=0 retain=false dup=false id=0 payload=%1")).size(), 1);
    }
}

TEST(MqttTrace, LoggingRulesTurnItOn) {
    // The second way in besides setEnabled(): Qt's logging rules for this category. Empty rules
    // bring back the default, which the second half checks and which later tests rely on.
    QLoggingCategory::setFilterRules(QStringLiteral("ombrix.mqtt.trace.debug=true"));
    EXPECT_TRUE(mqttTrace::enabled());
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(mqttTrace::enabled());
}

TEST(MqttTrace, HidesTheAuthenticationDataAsThePassword) {
    MqttProperties p;
    p.addString(MqttPropertyId::authenticationMethod, QStringLiteral("SCRAM-SHA-1"));
    p.addBinary(MqttPropertyId::authenticationData, QByteArray("s3cr3t-token"));
    const QString text = p.describe();
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t")));
    // Binary properties may be printed as hex digits, so the hidden value must not show up in that
    // form either.
    EXPECT_FALSE(text.contains(QString::fromLatin1(QByteArray("s3cr3t-token").toHex())));
    EXPECT_TRUE(text.contains(QStringLiteral("<hidden>")));
    // The method's name is no secret and stays readable in the trace.
    EXPECT_TRUE(text.contains(QStringLiteral("SCRAM-SHA-1")));
}

// Against mosquitto: messages whose connection broke before the broker
// acknowledged them go again when the session is resumed, and arrive; the
// QoS 2 one exactly once.
TEST(MqttSession, MosquittoGetsTheUnfinishedMessagesOfAResumedSession) {
    auto broker = startBroker({});
    // Started without -C, unlike subscriber(): a QoS 1 message may come twice, so the number of
    // lines is not known beforehand. The test ends the process itself.
    std::unique_ptr<QProcess> sub(broker->startClient(QStringLiteral("mosquitto_sub"),
                                                      {"-V", "mqttv311", "-i", "resume-sub", "-q", "2", "-t", "resume/#", "-W", "30", "-F", "%t %p"}));
    ASSERT_TRUE(broker->waitForSubacks(QStringLiteral("resume-sub")));

    ReachableAdapter reach;
    MqttSettings s = mosquittoSettings(*broker, QStringLiteral("resume-pub"), MqttProtocolVersion::v5);
    s.cleanStart = false;
    s.sessionExpiryInterval = 60;
    runTask(reach.adapter.connect(s));
    reach.adapter.publish(QStringLiteral("resume/q1"), QStringLiteral("one"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
    reach.adapter.publish(QStringLiteral("resume/q2"), QStringLiteral("two"), MqttPayloadType::string, false, MqttQos::exactlyOnce);
    reach.adapter.dropConnection();  // before any acknowledgement can arrive
    // The unfinished messages belong to the session and not to the socket, so dropping the
    // connection must not clear them.
    ASSERT_EQ(reach.connection().inFlight(), 2);

    runTask(reach.adapter.connect(s));
    EXPECT_TRUE(reach.adapter.brokerInfo()->sessionPresent);
    ASSERT_TRUE(waitUntil([&] { return reach.connection().inFlight() == 0; }));
    // A marker behind the resumed messages: it is published only after both are finished, so its
    // arrival tells that the broker is past them.
    reach.adapter.publish(QStringLiteral("resume/end"), QStringLiteral("end"), MqttPayloadType::string, false, MqttQos::atLeastOnce);
    QByteArray out;
    // mosquitto_sub prints a QoS 2 message only once the broker's PUBREL
    // comes, which may be after the QoS 1 "end" that followed it.
    waitUntil([&] {
        // Each read takes the new output away from the process, so it has to be collected here.
        // The condition is called over and over and `out` grows until both texts are in.
        out += sub->readAllStandardOutput();
        return out.contains("resume/end") && out.contains("resume/q2 two");
    });
    ASSERT_TRUE(out.contains("resume/end"));
    // A second delivery would follow close behind.
    waitUntil([&] {
        // Goes on collecting for the full 300 ms, as the condition stays false.
        out += sub->readAllStandardOutput();
        return false;
    }, 300);
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // QoS 1 allows a repeat, because the first copy may have reached the broker before the drop.
    // For QoS 2 the broker has to recognise the repeat by its identifier.
    EXPECT_GE(lines.count(QStringLiteral("resume/q1 one")), 1);  // at least once
    EXPECT_EQ(lines.count(QStringLiteral("resume/q2 two")), 1);  // exactly once
    const QByteArray log = broker->log();
    // "d1" is the DUP flag and "q1" the QoS in mosquitto's log. It shows that the message went
    // again as a repeat and not as a new one.
    EXPECT_TRUE(log.contains("Received PUBLISH from resume-pub (d1, q1")) << log.right(2000).toStdString();
    EXPECT_TRUE(log.contains("Received PUBLISH from resume-pub (d1, q2") || log.contains("Received PUBREL from resume-pub"));
    sub->kill();
    sub->waitForFinished();
    runTask(reach.adapter.disconnect());
}

TEST(MqttConnectionIntake, ABurstIsHandedOnInSlicesWithTheLoopBetweenAndAllOfItBeforeAClose) {
    FakeMqttBroker fake(MqttProtocolLevel::v311);
    MqttAdapter adapter;
    Heard heard(adapter);
    runTask(adapter.connect(fake.settings()));
    ASSERT_TRUE(adapter.isConnected());

    // Counts turns of the event loop while the messages come.
    int turns = 0;
    // With an interval of 0 it fires about once for each pass of the event loop, so `turns` works
    // as a clock that counts passes.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    QList<int> turnOfMessage;
    // Stays -1 until the close is told, so that a close that was not told can't be taken for one
    // after zero messages.
    qsizetype heardAtClose = -1;
    QObject scope;  // ends the connections with the locals they write to
    QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, &scope,
                     [&](const ReceivedMqttMessagePtr&) { turnOfMessage.append(turns); });
    QObject::connect(&adapter, &MqttAdapter::disconnectedEvent, &scope,
                     [&] { heardAtClose = heard.messages.size(); });
    ticker.start();

    // 1,000 small messages in one write: about 12 KB, one read.
    constexpr int kCount = 1000;
    // The numbers go on from `first`, so the second burst has 1000 to 1999, and the last loop can
    // check the order across both.
    const auto burst = [](int first) {
        QByteArray bytes;
        for (int i = first; i < first + kCount; ++i) {
            MqttPublishPacket p;
            p.topic = QStringLiteral("b/%1").arg(i);
            p.payload = "x";
            bytes += MqttPacketCodec::encode(p, MqttProtocolLevel::v311);
        }
        return bytes;
    };
    fake.sendBytes(burst(0));
    ASSERT_TRUE(waitUntil([&] { return heard.messages.size() == kCount; }));
    // No turn of the loop hands on more than one slice.
    QHash<int, int> perTurn;
    // Messages with the same number were handed on without the loop running in between, so the
    // size of each group is the size of a slice.
    for (const int turn : turnOfMessage) ++perTurn[turn];
    int largest = 0;
    for (const int n : perTurn) largest = std::max(largest, n);
    EXPECT_LE(largest, 256);
    // 1000 messages at up to 256 a turn need at least four: 3 times 256 is 768, which leaves 232.
    EXPECT_GE(perTurn.size(), 4);

    // A burst the broker closes the connection after: all of it comes
    // before the close is told.
    fake.sendBytes(burst(kCount));
    // Right behind the data, so the client may learn of the close while messages are still waiting
    // to be handed on.
    fake.close();
    ASSERT_TRUE(waitUntil([&] { return heard.count("disconnected") == 1; }));
    EXPECT_EQ(heardAtClose, 2 * kCount);
    ASSERT_EQ(heard.messages.size(), 2 * kCount);
    for (int i = 0; i < 2 * kCount; ++i) ASSERT_EQ(heard.messages[i]->topic, QStringLiteral("b/%1").arg(i));
}

TEST(MqttConnectionIntake, ATrickleOfSmallMessagesKeepsNoReadBufferAlive) {
    // One message per network read, as a slow broker sends them: each kept
    // payload must cost about its own size, not the read buffer it came in.
    FakeMqttBroker fake(MqttProtocolLevel::v311);
    MqttAdapter adapter;
    runTask(adapter.connect(fake.settings()));
    ASSERT_TRUE(adapter.isConnected());

    constexpr int kCount = 10000;
    const QByteArray payload(100, 'p');
    QList<ReceivedMqttMessagePtr> kept;
    // Uses the count of kept messages for the topic, which therefore goes round from trickle/0 to
    // trickle/9.
    const auto sendNext = [&] {
        MqttPublishPacket p;
        p.topic = QStringLiteral("trickle/%1").arg(kept.size() % 10);
        p.payload = payload;
        fake.send(p);
    };
    QObject scope;
    QObject::connect(&adapter, &MqttAdapter::messageReceivedEvent, &scope, [&](const ReceivedMqttMessagePtr& m) {
        kept.append(m);
        // Sending from inside the handler means that there is one message under way at a time, so
        // no two can share a read.
        if (kept.size() < kCount) sendNext();  // the next only once this one is in
    });
    // Starts the chain; each message that arrives sends the next.
    sendNext();
    ASSERT_TRUE(waitUntil([&] { return kept.size() == kCount; }, 60000)) << kept.size();

    // The storage the kept payloads hold, each block counted once.
    QSet<const void*> blocks;
    qsizetype held = 0;
    qsizetype bytes = 0;
    for (const ReceivedMqttMessagePtr& m : kept) {
        ASSERT_EQ(m->payload, payload);
        bytes += m->payload.size();
        // The address of the block that the byte array shares, used as its identity. It is null
        // when the array owns no block. The const_cast is needed because data_ptr() is not const;
        // nothing is changed through it.
        const void* block = const_cast<QByteArray&>(m->payload).data_ptr().d_ptr();
        if (block && !blocks.contains(block)) {
            blocks.insert(block);
            held += m->payload.capacity();
        }
    }
    // The payloads are 10,000 times 100 bytes, so 1,000,000, and may hold up to 1,500,000. If each
    // kept a read buffer of, say, 16 KB, it would be over 160 million.
    EXPECT_LE(held, bytes * 3 / 2) << "blocks: " << blocks.size();
}

TEST(MqttConnectionIntake, ABurstFasterThanTheReaderIsTakenInOrderWithBoundedUnreadBytes) {
    // A burst written at once to a reader that takes some microseconds a
    // message: the reader holds the network back instead of taking in all
    // that arrives, and loses nothing. Small messages outrun a slice of
    // packets per read; large ones fill the unread bytes fast.
    struct Case {
        int payloadBytes;
        int count;
        int microsecondsEach;
    };
    // About 80 MB in large messages and about 10 MB in small ones. The reader spends 0.4 s and 0.5
    // s on them in all, so in both cases the data can come faster than it is taken.
    for (const Case c : {Case{4096, 20000, 20}, Case{100, 100000, 5}}) {
        SCOPED_TRACE(c.payloadBytes);
        FakeMqttBroker fake(MqttProtocolLevel::v311);
        // Used without an adapter, as the test needs the connection's own count of unread bytes
        // and its batches.
        MqttConnection connection(MqttProtocolLevel::v311);
        MqttConnectPacket connect;
        connect.clientId = QStringLiteral("burst-reader");
        runTask(connection.connect(
            std::make_unique<MqttSocketTransport>(QStringLiteral("127.0.0.1"), fake.settings().port, std::nullopt), connect));
        ASSERT_TRUE(connection.isConnected());

        QList<int> order;
        order.reserve(c.count);
        qsizetype mostUnread = 0;
        connection.onPublishBatch = [&](QList<MqttPublishPacket>& batch) {
            // Taken at the start of a batch, before this slow reader has worked off any of it.
            mostUnread = std::max(mostUnread, connection.unreadBytes());
            for (const MqttPublishPacket& p : batch) {
                order.append(p.topic.section(QLatin1Char('/'), 1).toInt());
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(c.microsecondsEach);
                // Turns in place instead of sleeping, because a sleep of a few microseconds can
                // last many times longer and would change the pace being tested.
                while (std::chrono::steady_clock::now() < until) {
                }
            }
        };
        QByteArray burst;
        for (int i = 0; i < c.count; ++i) {
            MqttPublishPacket p;
            p.topic = QStringLiteral("burst/%1").arg(i);
            p.payload = QByteArray(c.payloadBytes, char('a' + i % 26));
            burst += MqttPacketCodec::encode(p, MqttProtocolLevel::v311);
        }
        fake.sendBytes(burst);
        ASSERT_TRUE(waitUntil([&] { return order.size() == c.count; }, 60000)) << order.size();
        for (int i = 0; i < c.count; ++i) ASSERT_EQ(order[i], i);
        // Within the bound, plus one read's chunk at most.
        EXPECT_LE(mostUnread, 1024 * 1024 + MqttSocketTransport::kReadBufferBytes);
        // Zero throughout would mean that no backlog ever built up, and the bound above would have
        // proved nothing.
        EXPECT_GT(mostUnread, 0);
    }
}

TEST(MqttConnectionIntake, AWebSocketBacklogIsWorkedOffInOrder) {
    // Over WebSocket the messages that come while the reader works off a
    // backlog wait in the transport; they are handed on in order once the
    // backlog is read. 20 MB from mosquitto to a reader of 10 µs a message,
    // on the event loop and on the receive thread. A WebSocket hands on each
    // message of a read on its own: the receive thread must not pause per
    // message (a millisecond or two each would take 20 s or more).
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "receive thread" : "event loop");
        MosquittoBroker::Options options;
        options.verboseLog = false;
        options.extraConfig = "max_queued_messages 0\nmax_queued_bytes 0\n";  // mosquitto drops nothing for a slow reader
        MosquittoBroker broker(options);
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();

        MqttConnection connection(MqttProtocolLevel::v311);
        connection.setReceiveThread(threaded);
        MqttConnectPacket connect;
        connect.clientId = QStringLiteral("ws-reader");
        runTask(connection.connect(std::make_unique<MqttWebSocketTransport>(
                                       MqttWebSocketTransport::urlOf(QStringLiteral("ws://127.0.0.1"), broker.webSocketPort()),
                                       std::nullopt),
                                   connect));
        ASSERT_TRUE(connection.isConnected());
        bool subscribed = false;
        connection.onSuback = [&](const MqttSubscribePacket&, const MqttSubackPacket&) { subscribed = true; };
        connection.subscribe({MqttSubscribeFilter{QStringLiteral("ws/burst")}});
        // The publisher starts only after the SUBACK; what it sent earlier would be missing from
        // the count.
        ASSERT_TRUE(waitUntil([&] { return subscribed; }));

        constexpr int kCount = 20000;
        QList<int> order;
        order.reserve(kCount);
        connection.onPublishBatch = [&](QList<MqttPublishPacket>& batch) {
            for (const MqttPublishPacket& p : batch) {
                // The first six characters of each payload are the message's number, so the order
                // can be checked without a topic for each message.
                order.append(p.payload.left(6).toInt());
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(10);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
        };
        QByteArray lines;
        // Six digits, 994 times "w" and a newline. With -l mosquitto_pub sends each line as a
        // message, so each payload is 1000 bytes and all of them make 20 MB.
        for (int i = 0; i < kCount; ++i) lines += QByteArray::number(i).rightJustified(6, '0') + QByteArray(994, 'w') + '\n';
        QElapsedTimer clock;
        clock.start();
        QProcess pub;
        pub.start(QStringLiteral("mosquitto_pub"), {QStringLiteral("-h"), MosquittoBroker::host(), QStringLiteral("-p"),
                                                    QString::number(broker.tcpPort()), QStringLiteral("-t"),
                                                    QStringLiteral("ws/burst"), QStringLiteral("-l")});
        ASSERT_TRUE(pub.waitForStarted());
        pub.write(lines);
        // The end of the input is what makes mosquitto_pub finish after its last line.
        pub.closeWriteChannel();
        ASSERT_TRUE(waitUntil([&] { return order.size() == kCount; }, 60000)) << order.size();
        // The reader's own work is 20,000 times 10 µs, so 0.2 s. A pause of one millisecond per
        // message would add 20 s and break this limit, while a slow machine still has plenty of
        // room.
        if (threaded) EXPECT_LT(clock.elapsed(), 15000);
        for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
        EXPECT_TRUE(connection.isConnected());
        pub.waitForFinished();
        connection.disconnect();
    }
}
}  // namespace mqtt_session_test

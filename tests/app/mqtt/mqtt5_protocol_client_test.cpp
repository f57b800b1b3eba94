/*
 * Checks the MQTT 5 client at three depths: its static conversions between settings, properties
 * and packets, its handling of hand-encoded answers from a local QTcpServer, and whole sessions
 * against a mosquitto broker. In the network tests an Events object gathers what the client's
 * callbacks report, and the tests poll it with waitUntil where an answer has to arrive. Callbacks
 * are attached before connecting, and subscriptions are waited for before messages are published
 * to them, since anything earlier would be missed. The broker's log serves as a second witness; it
 * is searched by client id or topic, so these must differ between tests.
 */
#include "app/messages/topic_subscription.h"
#include "app/mqtt/mqtt5_protocol_client.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_packet.h"
#include "app/mqtt/mqtt_reason_codes.h"
#include "mosquitto_broker.h"
#include "shared_broker.h"
#include "run_task.h"
#include "app/service/service_error.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace mqtt5_protocol_client_test {

using test_support::MosquittoBroker;
using test_support::pause;
using test_support::runTask;
using test_support::waitUntil;

// Collects the client's callbacks so that a test can wait on counts and lists. The callbacks
// capture this object's address, so it must not be copied or moved after attach.
struct Events {
    QList<ReceivedMqttMessagePtr> messages;
    QStringList subscribed;
    // A refused filter together with the described reason; the reason is empty when the client has
    // none to give.
    QList<std::pair<QString, std::optional<QString>>> failed;
    int connected = 0;
    int disconnected = 0;

    // Assigns the callbacks, so it replaces earlier ones, and a test may replace a single one
    // again afterwards to look at the moment it fires.
    void attach(MqttProtocolClient& client) {
        client.onConnected = [this] { ++connected; };
        client.onDisconnected = [this] { ++disconnected; };
        client.onDataReceived = [this](const QList<ReceivedMqttMessagePtr>& batch) { messages += batch; };
        client.onSubscribed = [this](const QString& t) { subscribed.append(t); };
        client.onSubscribeFailed = [this](const QString& t, const std::optional<QString>& r) { failed.append({t, r}); };
    }
    // Gives the payloads in order of arrival. They are decoded as UTF-8, so this suits text only;
    // binary payloads have to be compared as bytes.
    QStringList payloads() const {
        QStringList out;
        for (const auto& m : messages) out.append(QString::fromUtf8(m->payload));
        return out;
    }
};

// Runs a connect without a will to its end and turns the outcome into text: a null string on
// success, the exception's message on failure. Callers compare with QString() for success, which
// in Qt also equals an empty message.
QString connectFailure(MqttProtocolClient& client, const MqttSettings& settings) {
    try {
        runTask(client.connect(settings, std::nullopt), 30000);
        return {};
    } catch (const VlmServiceException& e) {
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
        // returns a QString can't do.
        EXPECT_EQ(e.code(), ServiceError::MqttCannotConnect);
        return e.message();
    }
}

// Runs a mosquitto client to its end and gives its standard output.
QByteArray runClient(const MosquittoBroker& broker, const QString& program, const QStringList& args) {
    // startClient hands over a raw pointer, so the unique_ptr is what deletes the process when
    // this function returns.
    std::unique_ptr<QProcess> p(broker.startClient(program, args));
    waitUntil([&] { return p->state() == QProcess::NotRunning; }, 15000);
    return p->readAllStandardOutput();
}

// A filter of this broker's subscriptions: mosquitto_sub that waits for `count` messages.
QProcess* startSub(const MosquittoBroker& broker, const QString& topic, int count, const QString& format) {
    // Returns at once with the process still running, and the caller owns it. The process exits by
    // itself after `count` messages (-C) or after ten seconds (-W), so a lost message shows up as
    // missing output and not as an endless wait. Subscribing with QoS 1 keeps QoS 1 messages from
    // being lowered on delivery.
    auto* p = broker.startClient(QStringLiteral("mosquitto_sub"),
                                 {"-V", "mqttv5", "-q", "1", "-t", topic, "-C", QString::number(count), "-W", "10", "-F", format});
    return p;
}

// Sends a packet through the real encoder and reads it back, so the checks see what goes over the
// wire and not just the fields that were set.
MqttConnectPacket decodeConnect(const MqttConnectPacket& packet) {
    const QByteArray bytes = MqttPacketCodec::encode(packet, MqttProtocolLevel::v5);
    MqttByteReader reader(bytes, 0, bytes.size());
    // The packet's decode starts at the variable header, so the fixed header is consumed first:
    // the type byte here, then the remaining length as a variable-length integer.
    reader.readByte();
    reader.readVariableInt();
    return MqttConnectPacket::decode(reader, 0);
}

// Fixture for tests that talk to a real broker. The friend declaration lets the base class
// template reach the protected static members below, which it could not do otherwise although it
// is the base.
class Mqtt5Broker : public test_support::SharedBroker<Mqtt5Broker> {
protected:
    friend class test_support::SharedBroker<Mqtt5Broker>;
    static MosquittoBroker::Options brokerOptions() {
        MosquittoBroker::Options options;
        // The denied filter is what RefusedSubscriptionsAndLoginsAreDescribed runs into. The
        // packet limit below it comes back in the CONNACK as maximumPacketSize and is what the
        // 5000-character filter exceeds in the test of the broker's DISCONNECT.
        options.deniedSubscriptions = QStringList{QStringLiteral("secret/#")};
        options.extraConfig = "max_packet_size 4000\n";
        return options;
    }

    static MqttSettings settings(const QString& clientId) {
        // The port is asked from the running broker each time, so settings can be built only after
        // the broker has started.
        MqttSettings s(MosquittoBroker::host(), clientId, _broker->tcpPort());
        s.protocolVersion = MqttProtocolVersion::v5;
        return s;
    }
    // Attaches first, so that the callback made during the connect is counted. A failed ASSERT
    // leaves only this helper, not the test that called it.
    static void connect(Mqtt5ProtocolClient& client, Events& events, const MqttSettings& s) {
        events.attach(client);
        ASSERT_EQ(connectFailure(client, s), QString());
    }
    // Returns once the broker has confirmed the filter, so a message published afterwards can't
    // overtake the subscription. It waits for success only: a refused filter lands in `failed`,
    // and the wait here would then run out.
    static void subscribe(Mqtt5ProtocolClient& client, Events& events, const TopicSubscription& subscription) {
        // Counting from the present size lets a test subscribe several times with the same Events
        // object.
        const auto before = events.subscribed.size();
        client.subscribe(subscription);
        ASSERT_TRUE(waitUntil([&] { return events.subscribed.size() > before; }));
    }

    static inline QString _startError;
};

TEST(Mqtt5ProtocolClient, BuildsTheConnectMessageWithTheSessionOptions) {
    // The blanks tell the two fields apart: the user name is expected trimmed as "user", while the
    // password has to stay " pw " with both blanks, since they may belong to it.
    MqttSettings s(QStringLiteral("h"), QStringLiteral("cid"), 1883, QStringLiteral("  user "), QStringLiteral(" pw "));
    s.cleanStart = false;
    s.sessionExpiryInterval = 3600;
    // The length is given because the payload starts with a zero byte; without it the text would
    // end there and the payload would be empty.
    MqttWill will{QStringLiteral("will/t"), QByteArray("\x00\x01", 2), MqttQos::atMostOnce, true};
    MqttConnectPacket p = decodeConnect(Mqtt5ProtocolClient::buildConnectMessage(s, will));
    EXPECT_EQ(p.protocolLevel, MqttProtocolLevel::v5);
    EXPECT_FALSE(p.cleanStart);
    // The test sets no keep-alive, so 20 is what a connect carries by default. The broker's log
    // shows the same value as k20.
    EXPECT_EQ(p.keepAlive, 20);
    EXPECT_EQ(p.clientId, QStringLiteral("cid"));
    EXPECT_EQ(p.properties.integer(MqttPropertyId::sessionExpiryInterval), 3600u);
    EXPECT_EQ(p.properties.integer(MqttPropertyId::requestProblemInformation), 1u);
    EXPECT_FALSE(p.properties.string(MqttPropertyId::authenticationMethod).has_value());
    ASSERT_TRUE(p.will.has_value());
    EXPECT_EQ(p.will->qos, 1);  // whatever the will's QoS says
    EXPECT_TRUE(p.will->retain);
    EXPECT_EQ(p.will->payload, QByteArray("\x00\x01", 2));
    // Without properties there is no will delay, so the broker need not hold the will back after a
    // lost connection.
    EXPECT_TRUE(p.will->properties.isEmpty());
    EXPECT_EQ(p.username, QStringLiteral("user"));
    EXPECT_EQ(p.password, QByteArray(" pw "));

    s.cleanStart = true;
    // Zero is also what MQTT 5 assumes when the property is absent, so it is left out of the
    // packet and not sent as 0.
    s.sessionExpiryInterval = 0;
    // A null user name and an unset password must clear their flags in the CONNECT; sending them
    // as empty fields would be a login with empty credentials.
    s.username = QString();
    s.password = std::nullopt;
    p = decodeConnect(Mqtt5ProtocolClient::buildConnectMessage(s, std::nullopt));
    EXPECT_TRUE(p.cleanStart);
    EXPECT_FALSE(p.properties.integer(MqttPropertyId::sessionExpiryInterval).has_value());
    EXPECT_FALSE(p.will.has_value());
    EXPECT_FALSE(p.username.has_value());
    EXPECT_FALSE(p.password.has_value());
}

TEST(Mqtt5ProtocolClient, SubscriptionOptions) {
    // The options byte holds the QoS in bits 0 and 1, no-local in bit 2, retain-as-published in
    // bit 3 and the retain handling in bits 4 and 5. So 0x05 is no-local 4 plus QoS 1, 0x19 is
    // 0x10 for sendIfNew plus 0x08 plus QoS 1, and 0x21 is 0x20 for doNotSend plus QoS 1.
    struct Case {
        const char* topic;
        bool noLocal;
        bool rap;
        SubscriptionRetainHandling handling;
        // Differs from noLocal only for "$share/g/a/b": MQTT 5 makes no-local on a shared
        // subscription a protocol error, so the client drops it. A plain "$share" names no group
        // and filter, counts as an ordinary topic and keeps the option.
        bool sentNoLocal;
        quint8 options;  // the options byte with QoS 1
    } cases[] = {
        {"a/b", true, false, SubscriptionRetainHandling::sendOnSubscribe, true, 0x05},
        {"$share/g/a/b", true, false, SubscriptionRetainHandling::sendOnSubscribe, false, 0x01},
        {"$share", true, false, SubscriptionRetainHandling::sendOnSubscribe, true, 0x05},
        {"a/#", false, true, SubscriptionRetainHandling::sendIfNew, false, 0x19},
        {"a/+", false, false, SubscriptionRetainHandling::doNotSend, false, 0x21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        TopicSubscription::Options o;
        o.noLocal = c.noLocal;
        o.retainAsPublished = c.rap;
        o.retainHandling = c.handling;
        const MqttSubscribeFilter f = Mqtt5ProtocolClient::subscribeFilterOf(TopicSubscription(QString::fromLatin1(c.topic), MqttQos::atLeastOnce, o));
        // The filter goes out unchanged, with the share prefix, because the broker is the one that
        // splits off the group.
        EXPECT_EQ(f.filter, QString::fromLatin1(c.topic));
        EXPECT_EQ(f.noLocal, c.sentNoLocal);
        EXPECT_EQ(f.optionsByte(), c.options);
    }
}

TEST(Mqtt5ProtocolClient, ReadsTheMessagePropertiesOfAPublish) {
    MqttProperties in;
    in.addString(MqttPropertyId::contentType, QStringLiteral("text/plain"));
    // The property is present in the packet but has no text.
    in.addString(MqttPropertyId::responseTopic, QString());
    in.addBinary(MqttPropertyId::correlationData, QByteArray("\x00\x07", 2));
    // One below the value that counts as unset: 65534 is passed on, while 65535 in the second half
    // of the test comes out as no expiry.
    in.addInteger(MqttPropertyId::messageExpiryInterval, 65534);
    in.addInteger(MqttPropertyId::payloadFormatIndicator, 1);
    // The name b occurs twice, with a in between, so a map or a sorted container would fail the
    // check below: both the order and the repeated name have to survive.
    in.addUserProperty(QStringLiteral("b"), QStringLiteral("2"));
    in.addUserProperty(QStringLiteral("a"), QStringLiteral("1"));
    in.addUserProperty(QStringLiteral("b"), QStringLiteral("3"));
    // One PUBLISH may carry several identifiers, one for each matching subscription, so they are
    // gathered in a list and not overwritten.
    in.addInteger(MqttPropertyId::subscriptionIdentifier, 7);
    in.addInteger(MqttPropertyId::subscriptionIdentifier, 300);
    const MqttMessageProperties p = Mqtt5ProtocolClient::_readProperties(in);
    EXPECT_EQ(p.contentType, QStringLiteral("text/plain"));
    EXPECT_FALSE(p.responseTopic.has_value());  // empty counts as absent
    EXPECT_EQ(p.correlationData, QByteArray("\x00\x07", 2));
    EXPECT_EQ(p.messageExpiryInterval, 65534);
    EXPECT_TRUE(p.payloadFormatUtf8);
    const QList<MqttUserPropertyEntry> users{{"b", "2"}, {"a", "1"}, {"b", "3"}};
    EXPECT_EQ(p.userProperties, users);
    EXPECT_EQ(p.subscriptionIdentifiers, (QList<qint64>{7, 300}));

    MqttProperties unset;
    unset.addInteger(MqttPropertyId::messageExpiryInterval, 65535);
    // An indicator of 0 means unspecified bytes, which gives the same false as an absent
    // indicator.
    unset.addInteger(MqttPropertyId::payloadFormatIndicator, 0);
    const MqttMessageProperties q = Mqtt5ProtocolClient::_readProperties(unset);
    EXPECT_FALSE(q.messageExpiryInterval.has_value());
    EXPECT_FALSE(q.payloadFormatUtf8);
    EXPECT_TRUE(Mqtt5ProtocolClient::_readProperties(MqttProperties()).isEmpty());
}

TEST(Mqtt5ProtocolClient, PropertiesToSendLeaveOutSubscriptionIdentifiersAndEmptyTexts) {
    MqttMessageProperties only;
    // Subscription identifiers are for the broker to add; a client must not put them into its own
    // PUBLISH. Properties that hold nothing else are therefore not empty as a value, yet yield
    // nothing to send.
    only.subscriptionIdentifiers = {4};
    EXPECT_FALSE(only.isEmpty());
    EXPECT_TRUE(Mqtt5ProtocolClient::propertiesToSend(only).isEmpty());

    MqttMessageProperties p;
    p.contentType = QString();
    p.responseTopic = QStringLiteral("reply/to");
    // Zero is a real expiry here and must be sent as 0. Only an unset optional leaves the property
    // out, unlike the session expiry in the CONNECT, where 0 is dropped.
    p.messageExpiryInterval = 0;
    p.userProperties = {{"k", "v"}, {"k", "w"}};
    const MqttProperties out = Mqtt5ProtocolClient::propertiesToSend(p);
    EXPECT_FALSE(out.string(MqttPropertyId::contentType).has_value());
    EXPECT_EQ(out.string(MqttPropertyId::responseTopic), QStringLiteral("reply/to"));
    EXPECT_EQ(out.integer(MqttPropertyId::messageExpiryInterval), 0u);
    // The UTF-8 flag was not set, and that is expressed by leaving the indicator out, not by
    // sending 0.
    EXPECT_FALSE(out.integer(MqttPropertyId::payloadFormatIndicator).has_value());
    EXPECT_EQ(out.userProperties(), p.userProperties);
}

TEST(Mqtt5ProtocolClient, BrokerInfoTakesTheDefaultsOfAbsentProperties) {
    // A CONNACK without properties. MQTT 5 gives absent ones a meaning, so a receive maximum of
    // 65535, QoS 2 and the three features being available are what the broker has really promised
    // by staying silent.
    MqttConnackPacket bare;
    const BrokerInfo info = Mqtt5ProtocolClient::brokerInfoOf(bare);
    EXPECT_EQ(info.protocolVersion, MqttProtocolVersion::v5);
    EXPECT_EQ(info.reasonCode, QStringLiteral("Success (0x00)"));
    EXPECT_EQ(info.sessionPresent, false);
    // Only the CONNACK is looked at, so an absent session expiry is shown as 0 and not as the
    // interval the client asked for.
    EXPECT_EQ(info.sessionExpiryInterval, 0);
    EXPECT_EQ(info.receiveMaximum, 65535);
    EXPECT_EQ(info.maximumQos, 2);
    // Zero stands for "no limit stated"; it can't be mistaken for a real limit, since MQTT 5
    // forbids a maximum packet size of 0.
    EXPECT_EQ(info.maximumPacketSize, 0);
    EXPECT_EQ(info.topicAliasMaximum, 0);
    EXPECT_EQ(info.serverKeepAlive, 0);
    EXPECT_EQ(info.wildcardSubscriptionAvailable, true);
    EXPECT_EQ(info.subscriptionIdentifiersAvailable, true);
    EXPECT_EQ(info.sharedSubscriptionAvailable, true);
    EXPECT_FALSE(info.assignedClientIdentifier.has_value());
    EXPECT_FALSE(info.reasonString.has_value());
    EXPECT_TRUE(info.userProperties.isEmpty());

    MqttConnackPacket full;
    full.sessionPresent = true;
    full.properties.addInteger(MqttPropertyId::receiveMaximum, 20);
    full.properties.addInteger(MqttPropertyId::maximumQos, 1);
    // An explicit 0 has to override the default of true, while the explicit 1 on the next property
    // has to give the same result as leaving it out.
    full.properties.addInteger(MqttPropertyId::sharedSubscriptionAvailable, 0);
    full.properties.addInteger(MqttPropertyId::wildcardSubscriptionAvailable, 1);
    full.properties.addString(MqttPropertyId::assignedClientIdentifier, QStringLiteral("auto-1"));
    // z comes before a on purpose of the check at the end: the broker's order is kept, not sorted.
    full.properties.addUserProperty(QStringLiteral("z"), QStringLiteral("1"));
    full.properties.addUserProperty(QStringLiteral("a"), QStringLiteral("2"));
    const BrokerInfo f = Mqtt5ProtocolClient::brokerInfoOf(full);
    EXPECT_EQ(f.sessionPresent, true);
    EXPECT_EQ(f.receiveMaximum, 20);
    EXPECT_EQ(f.maximumQos, 1);
    EXPECT_EQ(f.sharedSubscriptionAvailable, false);
    EXPECT_EQ(f.wildcardSubscriptionAvailable, true);
    EXPECT_EQ(f.assignedClientIdentifier, QStringLiteral("auto-1"));
    EXPECT_EQ(f.userProperties, (QList<MqttUserPropertyEntry>{{"z", "1"}, {"a", "2"}}));
}

TEST(Mqtt5ProtocolClient, DescribesTheBrokersDisconnectAndRefusals) {
    // The text is built from up to two parts: the code's name with its number in hex, then a colon
    // and the broker's reason string if there is one. A code without a name drops the first part,
    // and with neither part there is no reason at all.
    MqttDisconnectPacket d;
    d.reasonCode = 0x8e;
    EXPECT_EQ(Mqtt5ProtocolClient::disconnectReasonOf(d), QStringLiteral("Session taken over (0x8e)"));
    d.properties.addString(MqttPropertyId::reasonString, QStringLiteral("another client"));
    EXPECT_EQ(Mqtt5ProtocolClient::disconnectReasonOf(d), QStringLiteral("Session taken over (0x8e): another client"));
    d.reasonCode = 0x05;  // a code without text: the reason string alone
    EXPECT_EQ(Mqtt5ProtocolClient::disconnectReasonOf(d), QStringLiteral("another client"));
    EXPECT_FALSE(Mqtt5ProtocolClient::disconnectReasonOf(MqttDisconnectPacket{0x05, {}}).has_value());
    // A default packet has reason code 0, which has a name too, so it is described and not treated
    // as missing.
    EXPECT_EQ(Mqtt5ProtocolClient::disconnectReasonOf(MqttDisconnectPacket{}), QStringLiteral("Normal disconnection (0x00)"));

    MqttConnackPacket refused;
    refused.reasonCode = 0x87;
    EXPECT_EQ(Mqtt5ProtocolClient::_connectRefusedReason(refused), QStringLiteral("Not authorized (0x87)"));
    refused.properties.addString(MqttPropertyId::reasonString, QStringLiteral("go away"));
    EXPECT_EQ(Mqtt5ProtocolClient::_connectRefusedReason(refused), QStringLiteral("Not authorized (0x87): go away"));
    // Code 0 is an acceptance, so here, unlike with a DISCONNECT, there is no reason to describe.
    EXPECT_FALSE(Mqtt5ProtocolClient::_connectRefusedReason(MqttConnackPacket{}).has_value());
}

TEST(Mqtt5ProtocolClient, ARefusingConnackFailsTheConnectWithItsDescribedReason) {
    // The first and third rows have no reason string and so no colon in the result. 0x8b is a
    // DISCONNECT code in MQTT 5, so in a CONNACK it gets the general text "Connection refused"
    // with the number kept for diagnosis.
    struct Case {
        quint8 code;
        const char* reasonString;
        const char* expected;
    } cases[] = {
        {0x86, "", "Bad username or password (0x86)"},
        {0x8a, "banned here", "Banned (0x8a): banned here"},
        {0x9c, "", "Use another server (0x9c)"},
        {0x8b, "odd", "Connection refused (0x8b): odd"},  // not a CONNACK code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        QTcpServer server;
        // Port 0 lets the system pick a free one, which is read back through serverPort. The
        // server's slots run while connectFailure is waiting, so no second thread is needed.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            // The socket is a child of the server and is deleted with it at the end of the round.
            QTcpSocket* s = server.nextPendingConnection();
            // Code and text are captured by value because this slot runs after the outer one has
            // returned.
            QObject::connect(s, &QTcpSocket::readyRead, [s, code = c.code, reasonString = QString::fromLatin1(c.reasonString)] {
                // The bytes are read and dropped: the answer is the same whatever the CONNECT
                // contains.
                s->readAll();
                MqttConnackPacket c;
                c.reasonCode = code;
                if (!reasonString.isEmpty()) c.properties.addString(MqttPropertyId::reasonString, reasonString);
                s->write(MqttPacketCodec::encode(c, MqttProtocolLevel::v5));
            });
        });
        Mqtt5ProtocolClient client;
        Events events;
        events.attach(client);
        MqttSettings s(QStringLiteral("127.0.0.1"), QStringLiteral("x"), server.serverPort());
        EXPECT_EQ(connectFailure(client, s), QString::fromLatin1(c.expected));
        // A refusal must leave no trace of a session: no connected callback, no connected state
        // and no broker info taken from the refusing CONNACK.
        EXPECT_EQ(events.connected, 0);
        EXPECT_FALSE(client.isConnected());
        EXPECT_FALSE(client.brokerInfo().has_value());
    }
}

TEST(Mqtt5ProtocolClient, MessagesThatComeWithTheConnackAreDeliveredAfterTheConnect) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QByteArray fromClient;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [s, &fromClient] {
            // Only the first bytes from the client get an answer. What follows, such as the
            // acknowledgements of the QoS 1 messages, is just collected; without this check it
            // would set off a second CONNACK.
            const bool first = fromClient.isEmpty();
            fromClient += s->readAll();
            if (!first) return;
            // A persistent session's queued messages right behind the CONNACK, in one write.
            MqttConnackPacket connack;
            connack.sessionPresent = true;
            QByteArray bytes = MqttPacketCodec::encode(connack, MqttProtocolLevel::v5);
            // A QoS 1 PUBLISH needs a nonzero packet id. The id doubles as the payload, which is
            // how the order of the two messages is checked later.
            for (quint16 id : {1, 2}) {
                MqttPublishPacket p;
                p.topic = QStringLiteral("queued");
                p.qos = 1;
                p.packetId = id;
                p.payload = QByteArray::number(id);
                bytes += MqttPacketCodec::encode(p, MqttProtocolLevel::v5);
            }
            s->write(bytes);
        });
    });
    Mqtt5ProtocolClient client;
    Events events;
    events.attach(client);
    bool connectDone = false;
    // Starts at -1 so that a callback that did not run can be told from one that ran with no
    // messages delivered.
    int messagesWhenConnected = -1;
    // Takes the place of the counter that attach installed, so events.connected stays 0 in this
    // test.
    client.onConnected = [&] { messagesWhenConnected = int(events.messages.size()); };
    // The closure is kept in a variable on purpose of its lifetime: the coroutine reads its
    // captures through the closure after each suspension, so a temporary one would be gone too
    // early.
    auto task = [&]() -> QCoro::Task<> {
        co_await client.connect(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("x"), server.serverPort()), std::nullopt);
        connectDone = true;
    };
    runTask(task());
    EXPECT_TRUE(connectDone);
    // The messages were sent together with the CONNACK, but a listener must learn of the
    // connection first; delivering them straight from the read would give 1 or 2 here.
    EXPECT_EQ(messagesWhenConnected, 0);
    ASSERT_TRUE(waitUntil([&] { return events.messages.size() == 2; }));
    EXPECT_EQ(events.payloads(), (QStringList{"1", "2"}));
    EXPECT_EQ(client.brokerInfo()->sessionPresent, true);
    client.disconnect();
}

TEST_F(Mqtt5Broker, ConnectsWithTheBrokersCapabilitiesAndPublishesAtEveryQos) {
    Mqtt5ProtocolClient client;
    Events events;
    connect(client, events, settings(QStringLiteral("v5-basic")));
    EXPECT_EQ(events.connected, 1);
    ASSERT_TRUE(client.brokerInfo().has_value());
    EXPECT_EQ(client.brokerInfo()->protocolVersion, MqttProtocolVersion::v5);
    EXPECT_EQ(client.brokerInfo()->reasonCode, QStringLiteral("Success (0x00)"));
    EXPECT_EQ(client.brokerInfo()->sessionPresent, false);
    // The log shows protocol level 5, clean start 1 and keep-alive 20, so default settings ask for
    // a fresh session.
    EXPECT_TRUE(_broker->log().contains("as v5-basic (p5, c1, k20)"));

    // The broker delivers at the lower of the message's and the subscription's QoS, so anything
    // below QoS 2 here would lower the third message and break the check on its QoS.
    subscribe(client, events, TopicSubscription(QStringLiteral("basic/#"), MqttQos::exactlyOnce));
    for (MqttQos q : {MqttQos::atMostOnce, MqttQos::atLeastOnce, MqttQos::exactlyOnce}) {
        client.publish(QStringLiteral("basic/q%1").arg(mqttQosLevel(q)), QByteArray::number(mqttQosLevel(q)), q, false, std::nullopt);
    }
    ASSERT_TRUE(waitUntil([&] { return events.messages.size() == 3; }));
    EXPECT_EQ(events.payloads(), (QStringList{"0", "1", "2"}));
    for (const auto& m : events.messages) {
        ASSERT_TRUE(m->properties.has_value());  // always present on MQTT 5
        EXPECT_TRUE(m->properties->isEmpty());
    }
    EXPECT_EQ(events.messages[2]->qos, MqttQos::exactlyOnce);
    client.disconnect();
    // Checked without waiting: the callback has run by the time disconnect returns.
    EXPECT_EQ(events.disconnected, 1);
    // The reason is kept for a DISCONNECT from the broker; one that this side asked for leaves it
    // empty.
    EXPECT_FALSE(client.lastDisconnectReason().has_value());
    EXPECT_FALSE(client.brokerInfo().has_value());
    ASSERT_TRUE(waitUntil([&] { return _broker->log().contains("Received DISCONNECT from v5-basic"); })) << _broker->log().right(3000).toStdString();
}

TEST_F(Mqtt5Broker, APersistentSessionSurvivesAReconnectOnlyWithASessionExpiry) {
    // Clean start is off in both rounds, so only the expiry differs: with 3600 the broker keeps
    // the session after the disconnect, with 0 it drops it at once. Each round has its own client
    // id and topic, so the first can't help the second.
    for (qint64 expiry : {3600, 0}) {
        SCOPED_TRACE(expiry);
        const QString id = QStringLiteral("v5-persistent-%1").arg(expiry);
        const QString topic = QStringLiteral("persist/%1").arg(expiry);
        MqttSettings s = settings(id);
        s.cleanStart = false;
        s.sessionExpiryInterval = expiry;
        {
            // The first client subscribes and is gone before the message is published, so only a
            // session kept by the broker can explain its arrival.
            Mqtt5ProtocolClient first;
            Events events;
            connect(first, events, s);
            subscribe(first, events, TopicSubscription(topic, MqttQos::atLeastOnce));
            first.disconnect();
        }
        // QoS 1, because a broker need not queue QoS 0 messages for a client that is away.
        runClient(*_broker, QStringLiteral("mosquitto_pub"), {"-V", "mqttv5", "-t", topic, "-q", "1", "-m", "while away"});
        Mqtt5ProtocolClient second;
        Events events;
        // The second client does not subscribe again. Its callbacks have to be in place before the
        // connect, as the queued message follows right behind the CONNACK.
        connect(second, events, s);
        if (expiry > 0) {
            EXPECT_EQ(second.brokerInfo()->sessionPresent, true);
            ASSERT_TRUE(waitUntil([&] { return events.messages.size() == 1; }));
            EXPECT_EQ(events.messages[0]->payload, QByteArray("while away"));
            EXPECT_EQ(events.messages[0]->qos, MqttQos::atLeastOnce);
        } else {
            EXPECT_EQ(second.brokerInfo()->sessionPresent, false);
            // An absent message can't be waited for, so the test allows a fixed time in which a
            // wrong delivery would show.
            pause(300);
            EXPECT_TRUE(events.messages.isEmpty());
        }
        second.disconnect();
    }
    // mosquitto prints the clean-start flag of each CONNECT.
    EXPECT_TRUE(_broker->log().contains("as v5-persistent-3600 (p5, c0, k20"));
}

TEST_F(Mqtt5Broker, NoLocalHoldsBackOwnMessagesExceptOnSharedSubscriptions) {
    Mqtt5ProtocolClient client;
    Events events;
    connect(client, events, settings(QStringLiteral("v5-nolocal")));
    TopicSubscription::Options o;
    o.noLocal = true;
    subscribe(client, events, TopicSubscription(QStringLiteral("nl/own"), MqttQos::atLeastOnce, o));
    // Both filters ask for no-local, but the client leaves it out for the shared one. If it were
    // sent, the broker would have to treat the SUBSCRIBE as a protocol error.
    subscribe(client, events, TopicSubscription(QStringLiteral("$share/g/nl/shared"), MqttQos::atLeastOnce, o));
    client.publish(QStringLiteral("nl/own"), "own", MqttQos::atLeastOnce, false, std::nullopt);
    client.publish(QStringLiteral("nl/shared"), "shared", MqttQos::atLeastOnce, false, std::nullopt);
    runClient(*_broker, QStringLiteral("mosquitto_pub"), {"-V", "mqttv5", "-t", "nl/own", "-q", "1", "-m", "other"});
    ASSERT_TRUE(waitUntil([&] { return events.messages.size() >= 2; }));
    // The wait above ends at two messages; the pause gives a wrongly delivered "own" time to
    // arrive as a third and fail the comparison.
    pause(200);
    QStringList got = events.payloads();
    // The messages come from two senders and through two subscriptions, so the order between them
    // is not fixed.
    got.sort();
    EXPECT_EQ(got, (QStringList{"other", "shared"}));
    client.disconnect();
}

TEST_F(Mqtt5Broker, RetainHandlingDecidesOnTheRetainedMessage) {
    runClient(*_broker, QStringLiteral("mosquitto_pub"), {"-V", "mqttv5", "-t", "rh/t", "-r", "-q", "1", "-m", "kept"});
    struct Case {
        SubscriptionRetainHandling handling;
        bool retainAsPublished;
        int expected;
    } cases[] = {{SubscriptionRetainHandling::doNotSend, false, 0}, {SubscriptionRetainHandling::sendOnSubscribe, false, 1}};
    for (const Case& c : cases) {
        Mqtt5ProtocolClient client;
        Events events;
        connect(client, events, settings(QStringLiteral("v5-rh")));
        TopicSubscription::Options o;
        o.retainHandling = c.handling;
        subscribe(client, events, TopicSubscription(QStringLiteral("rh/t"), MqttQos::atLeastOnce, o));
        // One of the cases expects nothing, so there is no count to wait for and both get the same
        // fixed time.
        pause(300);
        EXPECT_EQ(events.messages.size(), c.expected);
        if (c.expected) {
            // A message sent because of a new subscription carries the retain flag even without
            // retain-as-published, which governs only messages published while the subscription
            // exists.
            EXPECT_TRUE(events.messages[0]->retain);
            EXPECT_EQ(events.messages[0]->payload, QByteArray("kept"));
        }
        client.disconnect();
    }
    // An empty retained message makes the broker forget the one kept for this topic, so that it
    // does not reach later subscribers.
    runClient(*_broker, QStringLiteral("mosquitto_pub"), {"-V", "mqttv5", "-t", "rh/t", "-r", "-n"});
}

TEST_F(Mqtt5Broker, PublishedPropertiesReachAnotherClientInOrder) {
    // One line for each message with seven fields: content type, response topic, correlation data,
    // expiry, payload format, user properties and the payload.
    std::unique_ptr<QProcess> sub(startSub(*_broker, QStringLiteral("props/out"), 2, QStringLiteral("%C|%R|%D|%E|%F|%P|%p")));
    ASSERT_TRUE(waitUntil([&] { return _broker->log().contains("props/out"); }));  // its SUBSCRIBE arrived
    Mqtt5ProtocolClient client;
    Events events;
    connect(client, events, settings(QStringLiteral("v5-props-out")));
    MqttMessageProperties p;
    p.contentType = QStringLiteral("application/json");
    p.responseTopic = QStringLiteral("props/reply");
    p.correlationData = QByteArray("corr-42");
    p.messageExpiryInterval = 120;
    p.payloadFormatUtf8 = true;
    p.userProperties = {{"zeta", "1"}, {"alpha", "2"}, {"zeta", "3"}};
    // Must be left out when sending; a broker may end the session over an identifier in a client's
    // PUBLISH.
    p.subscriptionIdentifiers = {9};
    client.publish(QStringLiteral("props/out"), "{\"v\":1}", MqttQos::atLeastOnce, false, p);
    client.publish(QStringLiteral("props/out"), "plain", MqttQos::atLeastOnce, false, MqttMessageProperties{});
    ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 15000));
    const QList<QByteArray> lines = sub->readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QList<QByteArray> fields = lines[0].split('|');
    ASSERT_EQ(fields.size(), 7) << lines[0].toStdString();
    EXPECT_EQ(fields[0], QByteArray("application/json"));
    EXPECT_EQ(fields[1], QByteArray("props/reply"));
    EXPECT_EQ(fields[2], QByteArray("corr-42"));
    EXPECT_TRUE(fields[3] == "120" || fields[3] == "119") << fields[3].toStdString();  // the broker counts it down
    EXPECT_EQ(fields[4], QByteArray("1"));
    EXPECT_EQ(fields[6], QByteArray("{\"v\":1}"));
    // Looks for the user properties by position in the whole line, since it is their order that
    // matters: zeta, alpha, zeta again, neither sorted nor merged by name.
    const qsizetype z1 = lines[0].indexOf("zeta:1"), a2 = lines[0].indexOf("alpha:2"), z3 = lines[0].indexOf("zeta:3");
    EXPECT_TRUE(z1 >= 0 && z1 < a2 && a2 < z3) << lines[0].toStdString();
    // Six separators with nothing between them: empty properties must not turn into present but
    // blank or zero ones.
    EXPECT_EQ(lines[1], QByteArray("|||||" "|plain"));
    client.disconnect();
}

TEST_F(Mqtt5Broker, ReceivedPropertiesComeFromAnotherClient) {
    Mqtt5ProtocolClient client;
    Events events;
    connect(client, events, settings(QStringLiteral("v5-props-in")));
    subscribe(client, events, TopicSubscription(QStringLiteral("props/in"), MqttQos::atLeastOnce));
    runClient(*_broker, QStringLiteral("mosquitto_pub"),
              {"-V", "mqttv5", "-t", "props/in", "-q", "1", "-m", "with properties", "-D", "publish", "content-type", "text/plain", "-D", "publish",
               "response-topic", "props/answer", "-D", "publish", "correlation-data", "c-1", "-D", "publish", "message-expiry-interval", "300", "-D",
               "publish", "payload-format-indicator", "1", "-D", "publish", "user-property", "k2", "v2", "-D", "publish", "user-property", "k1",
               "v1"});
    ASSERT_TRUE(waitUntil([&] { return events.messages.size() == 1; }));
    const MqttMessageProperties& p = *events.messages[0]->properties;
    EXPECT_EQ(p.contentType, QStringLiteral("text/plain"));
    EXPECT_EQ(p.responseTopic, QStringLiteral("props/answer"));
    EXPECT_EQ(p.correlationData, QByteArray("c-1"));
    ASSERT_TRUE(p.messageExpiryInterval.has_value());
    // The broker lowers the expiry by the time it held the message, so 291 to 300 is accepted and
    // not exactly 300.
    EXPECT_GT(*p.messageExpiryInterval, 290);
    EXPECT_LE(*p.messageExpiryInterval, 300);
    EXPECT_TRUE(p.payloadFormatUtf8);
    EXPECT_EQ(p.userProperties, (QList<MqttUserPropertyEntry>{{"k2", "v2"}, {"k1", "v1"}}));
    client.disconnect();
}

TEST_F(Mqtt5Broker, TheBrokersDisconnectIsKeptAsTheLastDisconnectReason) {
    Mqtt5ProtocolClient client;
    Events events;
    connect(client, events, settings(QStringLiteral("v5-too-large")));
    EXPECT_EQ(client.brokerInfo()->maximumPacketSize, 4000);
    // A PUBLISH over the limit is refused here; a SUBSCRIBE is not checked,
    // and the broker ends the session for it with DISCONNECT 0x95.
    client.subscribe(MqttSubscription{QString(5000, QLatin1Char('x')), MqttQos::atMostOnce});
    ASSERT_TRUE(waitUntil([&] { return events.disconnected == 1; }));
    // The filter of 5000 characters alone exceeds the limit of 4000, so the broker gives up the
    // whole session and not just the subscription.
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.lastDisconnectReason(), QStringLiteral("Packet too large (0x95)"));
    EXPECT_FALSE(client.brokerInfo().has_value());

    // mosquitto closes a taken-over session without DISCONNECT: no reason then.
    Mqtt5ProtocolClient taken;
    Events takenEvents;
    connect(taken, takenEvents, settings(QStringLiteral("v5-taken")));
    // Connecting with the same client id makes the broker throw out the older session; -W 1 ends
    // this process after a second.
    runClient(*_broker, QStringLiteral("mosquitto_sub"), {"-V", "mqttv5", "-i", "v5-taken", "-t", "x", "-W", "1"});
    ASSERT_TRUE(waitUntil([&] { return takenEvents.disconnected == 1; }));
    EXPECT_FALSE(taken.lastDisconnectReason().has_value());
}

TEST_F(Mqtt5Broker, RefusedSubscriptionsAndLoginsAreDescribed) {
    Mqtt5ProtocolClient client;
    Events events;
    connect(client, events, settings(QStringLiteral("v5-limited")));
    client.subscribe(TopicSubscription(QStringLiteral("secret/#"), MqttQos::atLeastOnce));
    client.subscribe(TopicSubscription(QStringLiteral("allowed/#"), MqttQos::atLeastOnce));
    // The two answers may come in either order, so the wait is on their sum and the checks then
    // tell them apart.
    ASSERT_TRUE(waitUntil([&] { return events.failed.size() + events.subscribed.size() == 2; }));
    ASSERT_EQ(events.failed.size(), 1);
    EXPECT_EQ(events.failed[0].first, QStringLiteral("secret/#"));
    EXPECT_EQ(events.failed[0].second, QStringLiteral("Not authorized (0x87)"));
    EXPECT_EQ(events.subscribed, QStringList{QStringLiteral("allowed/#")});
    // A refused filter concerns only that filter; the session goes on.
    EXPECT_TRUE(client.isConnected());
    client.disconnect();
}

// Starts a broker of its own because the fixture's broker is set up without a login. The user name
// has blanks around it, so the accepted connect also shows that they are trimmed before sending.
TEST(Mqtt5AuthBroker, AWrongPasswordIsRefusedWithTheBrokersDescribedReasonCode) {
    MosquittoBroker::Options options;
    options.username = QStringLiteral("ombrix");
    options.password = QStringLiteral("secret");
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    MqttSettings s(MosquittoBroker::host(), QStringLiteral("v5-auth"), broker.tcpPort(), QStringLiteral(" ombrix "), QStringLiteral("wrong"));
    s.protocolVersion = MqttProtocolVersion::v5;
    Mqtt5ProtocolClient refused;
    Events refusedEvents;
    refusedEvents.attach(refused);
    // mosquitto 2.0 answers a wrong password with 0x87 on MQTT 5 (and 5 on 3.1.1).
    EXPECT_EQ(connectFailure(refused, s), QStringLiteral("Not authorized (0x87)"));
    EXPECT_EQ(refusedEvents.connected, 0);
    EXPECT_EQ(refusedEvents.disconnected, 1);  // the clean-up ends the connection like any other end

    s.password = QStringLiteral("secret");
    // Has no callbacks attached, so the client must also work with all of them unset.
    Mqtt5ProtocolClient accepted;
    EXPECT_EQ(connectFailure(accepted, s), QString());
    accepted.disconnect();
}

TEST_F(Mqtt5Broker, ADroppedConnectionPublishesTheWill) {
    std::unique_ptr<QProcess> sub(startSub(*_broker, QStringLiteral("will/v5"), 1, QStringLiteral("%q %r %x")));
    ASSERT_TRUE(waitUntil([&] { return _broker->log().contains("will/v5"); }));
    Mqtt5ProtocolClient client;
    Events events;
    events.attach(client);
    // The will asks for QoS 0 but goes out with QoS 1, which is why the subscriber prints 1. The
    // length of 7 keeps the leading zero byte.
    MqttWill will{QStringLiteral("will/v5"), QByteArray("\x00\xff will", 7), MqttQos::atMostOnce, false};
    runTask(client.connect(settings(QStringLiteral("v5-will")), will));
    // Ends the connection without a DISCONNECT, which is what makes the broker publish the will; a
    // proper disconnect would make it discard the will.
    client.dropConnection();
    EXPECT_EQ(events.disconnected, 1);
    EXPECT_FALSE(client.lastDisconnectReason().has_value());
    ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 15000));
    // QoS 1, retain 0, then the payload in hex: 00 and ff, 20 for the blank, and 77 69 6c 6c for
    // "will".
    EXPECT_EQ(sub->readAllStandardOutput().trimmed(), QByteArray("1 0 00ff2077696c6c"));
}

}  // namespace mqtt5_protocol_client_test

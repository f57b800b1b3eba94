/*
 * Runs the MQTT 3.1.1 client against two kinds of peer: a real mosquitto process shared by a
 * suite, and a small TCP listener that answers with handwritten bytes to produce timeouts,
 * refusals and malformed input. Tests connect through connectFailure, where an empty text means
 * success, and see everything later through the counters and lists of Events. Those fill only
 * while runTask or waitUntil lets Qt deliver signals, so handlers are attached before connecting
 * and most checks follow a wait. Diagnostics sinks and the bundled CA are process-wide and are put
 * back by the test that changes them.
 */
#include "app/messages/topic_subscription.h"
#include "app/mqtt/mqtt311_protocol_client.h"
#include "app/mqtt/mqtt_trace.h"
#include "app/mqtt/transport/mqtt_connect_error.h"
#include "app/mqtt/transport/mqtt_web_socket_transport.h"
#include "app/mqtt/transport/tls_context.h"

#include "app/common/utils/diagnostics.h"
#include "diagnostic_capture.h"
#include "mosquitto_broker.h"
#include "shared_broker.h"
#include "run_task.h"
#include "vlm_kit/src/service/errors.h"
#include "app/service/service_error.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace mqtt311_protocol_client_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// What a client reported through its callbacks.
struct Events {
    // Messages of all batches in one list, in the order of arrival.
    QList<ReceivedMqttMessagePtr> messages;
    // Counts the callbacks, not the messages: fewer batches than messages means that some were
    // delivered together.
    int batches = 0;
    QStringList subscribed;
    QStringList unsubscribed;
    QStringList failed;
    // Counters instead of flags, so that an event reported twice is noticed.
    int connected = 0;
    int disconnected = 0;

    // Replaces the handlers the client had. They capture this object's address, so it must not be
    // copied or moved afterwards.
    void attach(MqttProtocolClient& client) {
        client.onConnected = [this] { ++connected; };
        client.onDisconnected = [this] { ++disconnected; };
        client.onDataReceived = [this](const QList<ReceivedMqttMessagePtr>& batch) {
            ++batches;
            messages += batch;
        };
        client.onSubscribed = [this](const QString& t) { subscribed.append(t); };
        client.onUnsubscribed = [this](const QString& t) { unsubscribed.append(t); };
        client.onSubscribeFailed = [this](const QString& t, const std::optional<QString>&) { failed.append(t); };
    }
};

// The message of the connect's failure, or an empty text when it connected.
QString connectFailure(MqttProtocolClient& client, const MqttSettings& settings, const std::optional<MqttWill>& will = std::nullopt) {
    try {
        runTask(client.connect(settings, will), 30000);
        return {};
    } catch (const VlmServiceException& e) {
        // Each test that expects a failure also checks the error code this way. Exceptions of
        // other types are not caught and fail the test.
        EXPECT_EQ(e.code(), ServiceError::MqttCannotConnect);
        return e.message();
    }
}

// The four combinations of useSsl and useWebSockets.
enum class Transport { tcp, ssl, ws, wss };

// The names also become part of topics and client ids, so they must not contain characters that
// have a meaning there, such as a slash or a wildcard.
const char* nameOf(Transport t) {
    switch (t) {
    case Transport::tcp: return "tcp";
    case Transport::ssl: return "ssl";
    case Transport::ws: return "ws";
    case Transport::wss: return "wss";
    }
    // Reached only by a value outside the enum. The switch has no default, so that a compiler can
    // warn when a new transport is not handled.
    return "";
}

// Starts one broker for all tests of a suite.
class BrokerSuite : public test_support::SharedBroker<BrokerSuite> {
protected:
    // The base class is handed this class as its template argument and needs the friendship to
    // reach its protected static members.
    friend class test_support::SharedBroker<BrokerSuite>;

    // Starts from plain TCP and changes only what the transport needs. It reads the ports from the
    // running broker, so it can be called only after the suite has started one.
    static MqttSettings settingsFor(Transport t, const QString& clientId) {
        MqttSettings s(MosquittoBroker::host(), clientId, _broker->tcpPort());
        switch (t) {
        case Transport::tcp: break;
        case Transport::ssl:
            s.useSsl = true;
            s.port = _broker->tlsPort();
            // The broker's certificate comes from the test's own CA, which the system does not
            // know, so the connection needs this file to accept it.
            s.caCertificatePath = _broker->caCertificatePath();
            break;
        case Transport::ws:
            s.useWebSockets = true;
            s.hostname = MosquittoBroker::host() + QStringLiteral("/mqtt");  // a path after the host
            s.port = _broker->webSocketPort();
            break;
        case Transport::wss:
            s.useWebSockets = true;
            s.useSsl = true;
            s.hostname = QStringLiteral("localhost");
            s.port = _broker->secureWebSocketPort();
            s.caCertificatePath = _broker->caCertificatePath();
            break;
        }
        return s;
    }

    static inline QString _startError;
};

class Mqtt311Broker : public BrokerSuite {};

TEST_F(Mqtt311Broker, PublishesAndReceivesAtEveryQosOverEveryTransport) {
    for (Transport t : {Transport::tcp, Transport::ssl, Transport::ws, Transport::wss}) {
        SCOPED_TRACE(nameOf(t));
        // Each transport has its own topic tree, so the rounds on the shared broker cannot receive
        // each other's messages.
        const QString base = QStringLiteral("ombrix/test/%1").arg(QLatin1String(nameOf(t)));
        Mqtt311ProtocolClient client;
        Events events;
        // Attached before the connect, because onConnected is already reported while connecting.
        events.attach(client);
        ASSERT_EQ(connectFailure(client, settingsFor(t, QStringLiteral("c-%1").arg(QLatin1String(nameOf(t))))), QString());
        EXPECT_TRUE(client.isConnected());
        EXPECT_EQ(events.connected, 1);
        ASSERT_TRUE(client.brokerInfo().has_value());
        // An MQTT 3.1.1 CONNACK carries no properties, so there is nothing to learn from this
        // broker and the information is a fixed value.
        EXPECT_EQ(*client.brokerInfo(), BrokerInfo::forMqtt311());

        // A broker delivers at the lower of the publishing and the subscribed QoS. Subscribing
        // with the highest level lets each message keep its own.
        client.subscribe(TopicSubscription(base + QStringLiteral("/#"), MqttQos::exactlyOnce));
        ASSERT_TRUE(waitUntil([&] { return events.subscribed.size() == 1; }));
        EXPECT_EQ(events.subscribed.first(), base + QStringLiteral("/#"));

        // The length is given because the text begins with a zero byte, at which a plain C string
        // would end: 3 bytes and the 6 of " bytes" make 9.
        const QByteArray binary("\x00\x01\xff bytes", 9);
        client.publish(base + QStringLiteral("/q0"), "zero", MqttQos::atMostOnce, false, std::nullopt);
        client.publish(base + QStringLiteral("/q1"), "one", MqttQos::atLeastOnce, false, std::nullopt);
        client.publish(base + QStringLiteral("/q2"), binary, MqttQos::exactlyOnce, false, std::nullopt);
        // The checks below go by index and so also require that the messages come back in the
        // order they were published.
        ASSERT_TRUE(waitUntil([&] { return events.messages.size() == 3; }));
        EXPECT_EQ(events.messages[0]->topic, base + QStringLiteral("/q0"));
        EXPECT_EQ(events.messages[0]->payload, QByteArray("zero"));
        EXPECT_EQ(events.messages[0]->qos, MqttQos::atMostOnce);
        // A QoS 0 PUBLISH has no packet identifier, which is reported as 0; the higher levels need
        // a nonzero one.
        EXPECT_EQ(events.messages[0]->messageIdentifier, 0);
        EXPECT_EQ(events.messages[1]->qos, MqttQos::atLeastOnce);
        EXPECT_NE(events.messages[1]->messageIdentifier, 0);
        EXPECT_EQ(events.messages[2]->payload, binary);
        EXPECT_EQ(events.messages[2]->qos, MqttQos::exactlyOnce);
        for (const auto& m : events.messages) {
            EXPECT_FALSE(m->retain);
            // Message properties exist only in MQTT 5, so here the value is absent, not empty.
            EXPECT_FALSE(m->properties.has_value());
        }

        client.unsubscribe(base + QStringLiteral("/#"));
        ASSERT_TRUE(waitUntil([&] { return events.unsubscribed.size() == 1; }));

        client.disconnect();
        // There is no wait before these checks: disconnect changes the state and reports the event
        // before it returns.
        EXPECT_FALSE(client.isConnected());
        EXPECT_EQ(events.disconnected, 1);
        EXPECT_FALSE(client.brokerInfo().has_value());
    }
}

TEST_F(Mqtt311Broker, ARetainedMessageArrivesWithTheRetainFlag) {
    Mqtt311ProtocolClient publisher;
    ASSERT_EQ(connectFailure(publisher, settingsFor(Transport::tcp, QStringLiteral("retain-pub"))), QString());
    // Published before the other client subscribes, so that the message comes out of the broker's
    // store and not as live traffic.
    publisher.publish(QStringLiteral("ombrix/retained/x"), "kept", MqttQos::atLeastOnce, true, std::nullopt);

    Mqtt311ProtocolClient subscriber;
    Events events;
    events.attach(subscriber);
    ASSERT_EQ(connectFailure(subscriber, settingsFor(Transport::tcp, QStringLiteral("retain-sub"))), QString());
    // The retained message may need a moment to reach the broker.
    ASSERT_TRUE(waitUntil([&] {
        // The condition runs repeatedly, so SUBSCRIBE is sent again on each pass until the first
        // acknowledgement has been reported.
        if (events.subscribed.isEmpty()) subscriber.subscribe(TopicSubscription(QStringLiteral("ombrix/retained/#"), MqttQos::atLeastOnce));
        return !events.messages.isEmpty();
    }));
    const auto& m = events.messages.first();
    // A broker sets this flag on messages it sends because of a new subscription, not on those it
    // passes on live.
    EXPECT_TRUE(m->retain);
    EXPECT_EQ(m->qos, MqttQos::atLeastOnce);
    EXPECT_EQ(m->payload, QByteArray("kept"));
    EXPECT_FALSE(m->properties.has_value());
    // An empty retained payload removes the stored message. The broker serves the whole suite, so
    // it would otherwise remain for later subscribers.
    publisher.publish(QStringLiteral("ombrix/retained/x"), QByteArray(), MqttQos::atLeastOnce, true, std::nullopt);
    publisher.disconnect();
    subscriber.disconnect();
}

TEST_F(Mqtt311Broker, MessagesOfOneReadArriveAsOneBatch) {
    Mqtt311ProtocolClient receiver;
    Events events;
    events.attach(receiver);
    ASSERT_EQ(connectFailure(receiver, settingsFor(Transport::tcp, QStringLiteral("batch-sub"))), QString());
    receiver.subscribe(TopicSubscription(QStringLiteral("ombrix/batch/#"), MqttQos::atMostOnce));
    // The sender must not start before the subscription is confirmed: QoS 0 messages sent earlier
    // would be lost and the count of 500 never reached.
    ASSERT_TRUE(waitUntil([&] { return !events.subscribed.isEmpty(); }));

    Mqtt311ProtocolClient sender;
    ASSERT_EQ(connectFailure(sender, settingsFor(Transport::tcp, QStringLiteral("batch-pub"))), QString());
    for (int i = 0; i < 500; ++i) {
        sender.publish(QStringLiteral("ombrix/batch/%1").arg(i % 7), QByteArray::number(i), MqttQos::atMostOnce, false, std::nullopt);
    }
    ASSERT_TRUE(waitUntil([&] { return events.messages.size() == 500; }));
    // The messages go to seven topics in turn, and their order has to hold across all of them. The
    // assert stops at the first gap so that one shift does not report hundreds of failures.
    for (int i = 0; i < 500; ++i) ASSERT_EQ(events.messages[i]->payload, QByteArray::number(i));
    // How many messages share a read depends on timing, so the test only asks that at least one
    // batch held more than one.
    EXPECT_LT(events.batches, 500);
}

TEST_F(Mqtt311Broker, AWillOfArbitraryBytesIsPublishedAfterADropButNotAfterADisconnect) {
    QByteArray willBytes;
    // Since 7 and 256 have no common factor, the first 256 steps produce every byte value once,
    // including sequences that are not valid UTF-8. Index 37, for example, gives 259 mod 256 = 3.
    for (int i = 0; i < 300; ++i) willBytes.append(char(i * 7 % 256));
    // The pattern gives 70 here; the zero puts a string end in the middle, where code that treats
    // the will as text would cut it off.
    willBytes[10] = '\0';
    for (bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "drop" : "disconnect");
        const QString topic = QStringLiteral("ombrix/will/%1").arg(drop ? "drop" : "disconnect");
        std::unique_ptr<QProcess> sub(_broker->startSubscriber(topic, 100, drop ? 10 : 3));

        Mqtt311ProtocolClient willClient;
        Events events;
        events.attach(willClient);
        // The record asks QoS 0; the will still travels with QoS 1.
        const MqttWill will{topic, willBytes, MqttQos::atMostOnce, false};
        // The flag is written into the id as 1 or 0, so the two rounds connect under different
        // client ids.
        ASSERT_EQ(connectFailure(willClient, settingsFor(Transport::tcp, QStringLiteral("will-%1").arg(drop)), will), QString());

        // A probe on the same topic proves that mosquitto_sub listens.
        QByteArray output;
        // Not started yet, so the first pass sends a probe at once. Later passes send one only
        // when 300 ms have gone by.
        QElapsedTimer sinceProbe;
        ASSERT_TRUE(waitUntil([&] {
            output += sub->readAllStandardOutput();
            if (output.contains('\n')) return true;
            if (!sinceProbe.isValid() || sinceProbe.elapsed() > 300) {
                willClient.publish(topic, "probe", MqttQos::atLeastOnce, false, std::nullopt);
                sinceProbe.start();
            }
            return false;
        }, 10000));

        if (drop) {
            // Ends the connection without a DISCONNECT packet, which is what makes a broker
            // publish the will. The orderly disconnect in the other branch tells it to discard the
            // will.
            willClient.dropConnection();
        } else {
            willClient.disconnect();
        }
        // Both ways of ending report the event exactly once and before they return.
        EXPECT_EQ(events.disconnected, 1);
        EXPECT_FALSE(willClient.isConnected());
        // After a drop the will comes at once; after a disconnect nothing comes
        // until mosquitto_sub gives up waiting.
        const QByteArray willLine = topic.toUtf8() + " 1 0 " + willBytes.toHex();
        // The expected line is the topic, QoS 1, retain 0 and the payload in hex, so arbitrary
        // bytes stay on one line. The result of the wait is not checked here, because the
        // comparison of the lines below decides the test.
        waitUntil([&] {
            output += sub->readAllStandardOutput();
            return output.contains(willLine) || sub->state() == QProcess::NotRunning;
        }, 15000);
        sub->kill();
        sub->waitForFinished();
        // Read once more after the process has ended, so that output still in the pipe is not
        // missed.
        output += sub->readAllStandardOutput();
        // Splitting an empty text would give one empty entry, but at least one probe line has
        // arrived by now, so removing the probes can really leave an empty list.
        QList<QByteArray> lines = output.trimmed().split('\n');
        // Extra probes may have gone out before the first was seen.
        lines.removeIf([](const QByteArray& l) { return l.endsWith(QByteArray("probe").toHex()); });
        if (drop) {
            ASSERT_EQ(lines.size(), 1) << output.toStdString();
            EXPECT_EQ(lines[0], willLine);
        } else {
            EXPECT_TRUE(lines.isEmpty()) << output.toStdString();
        }
    }
}

TEST_F(Mqtt311Broker, TlsFilesThatCannotBeLoadedFailBeforeAnyTraffic) {
    struct Case {
        const char* name;
        std::function<void(MqttSettings&)> change;
        QString message;
    };
    const QString encrypted = _broker->encryptedClientKeyPath();
    // Each case spoils one file or password and expects the full message with the path concerned.
    // In the last one no key path is set, so the key is looked for in the certificate file and the
    // message names that file.
    const Case cases[] = {
        {"missing CA file", [](MqttSettings& s) { s.caCertificatePath = QStringLiteral("/nonexistent/ca.crt"); },
         QStringLiteral("Cannot load the CA certificate /nonexistent/ca.crt: No such file or directory")},
        {"CA file that holds no certificate",
         [&](MqttSettings& s) { s.caCertificatePath = _broker->path("server.ext"); },
         QStringLiteral("Cannot load the CA certificate %1: no PEM certificate found").arg(_broker->path("server.ext"))},
        {"wrong key password",
         [&](MqttSettings& s) {
             s.clientCertificatePath = _broker->clientCertificatePath();
             s.clientKeyPath = encrypted;
             s.clientKeyPassword = QStringLiteral("wrong");
         },
         QStringLiteral("Cannot load the private key %1: wrong password for the private key").arg(encrypted)},
        {"encrypted key without password",
         [&](MqttSettings& s) {
             s.clientCertificatePath = _broker->clientCertificatePath();
             s.clientKeyPath = encrypted;
             // An empty password counts as none given, so the message differs from the one for a
             // wrong password.
             s.clientKeyPassword = QString();
         },
         QStringLiteral("Cannot load the private key %1: the private key is encrypted and no password was given").arg(encrypted)},
        {"certificate file without a key",
         [&](MqttSettings& s) { s.clientCertificatePath = _broker->clientCertificatePath(); },
         QStringLiteral("Cannot load the private key %1: no PEM private key found").arg(_broker->clientCertificatePath())},
    };
    for (Transport t : {Transport::ssl, Transport::wss}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(t)) + ", " + c.name);
            MqttSettings s = settingsFor(t, QStringLiteral("tls-files"));
            s.port = test_support::freeLoopbackPort();  // nothing listens: no traffic may be needed
            // Runs after the defaults are set, so a case can override the CA path that settingsFor
            // filled in.
            c.change(s);
            Mqtt311ProtocolClient client;
            // The port has no listener, so opening a socket first would give a refused connection
            // instead. Getting the file's message proves that the files are read before.
            EXPECT_EQ(connectFailure(client, s), c.message);
            EXPECT_FALSE(client.isConnected());
        }
    }
}

TEST_F(Mqtt311Broker, ClientCertificatesAreAcceptedByABrokerThatRequiresThem) {
    struct Case {
        const char* name;
        std::function<void(MqttSettings&)> change;
    };
    // Three ways to supply the same kind of identity: key in its own file, encrypted key with
    // password, and certificate and key in one file.
    const Case cases[] = {
        {"separate key",
         [&](MqttSettings& s) {
             s.clientCertificatePath = _broker->clientCertificatePath();
             s.clientKeyPath = _broker->clientKeyPath();
         }},
        {"encrypted key with its password",
         [&](MqttSettings& s) {
             s.clientCertificatePath = _broker->clientCertificatePath();
             s.clientKeyPath = _broker->encryptedClientKeyPath();
             s.clientKeyPassword = MosquittoBroker::encryptedClientKeyPassword();
         }},
        {"key in the certificate file, empty key path",
         [&](MqttSettings& s) {
             s.clientCertificatePath = _broker->clientCombinedPath();
             // An empty path is treated as no path, so the key is taken from the certificate file
             // itself.
             s.clientKeyPath = QString();
         }},
    };
    for (Transport t : {Transport::ssl, Transport::wss}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(t)) + ", " + c.name);
            MqttSettings s = settingsFor(t, QStringLiteral("mtls"));
            // These listeners demand a client certificate, unlike the ordinary TLS ports in
            // settingsFor, so a certificate that was not sent would make the connect fail.
            s.port = t == Transport::ssl ? _broker->mutualTlsPort() : _broker->mutualSecureWebSocketPort();
            c.change(s);
            Mqtt311ProtocolClient client;
            EXPECT_EQ(connectFailure(client, s), QString());
            client.disconnect();
        }
    }
}

TEST_F(Mqtt311Broker, TheTrustOfAContextIsTheSystemRootsTheGivenCaAndTheBundledCaForItsHostOnly) {
    const QList<QSslCertificate> testCa = QSslCertificate::fromPath(_broker->caCertificatePath());
    // Has to hold before the list's first element is used below.
    ASSERT_EQ(testCa.size(), 1);
    // The system roots and the process-wide default are read separately, because contexts built
    // from files start from the first and hosts without files get the second.
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    const QList<QSslCertificate> processWide = QSslConfiguration::defaultConfiguration().caCertificates();

    MqttSettings s = settingsFor(Transport::ssl, QStringLiteral("trust"));
    const auto config = TlsContext::of(s);
    ASSERT_TRUE(config.has_value());
    // The order is part of the expectation: system roots first, then the certificate from the
    // given file.
    EXPECT_EQ(config->caCertificates(), system + testCa);
    EXPECT_TRUE(config->localCertificateChain().isEmpty());

    // The bundled CA (here: the test CA standing in for it).
    TlsContext::setBundledCaForTest(testCa.first().toPem());
    EXPECT_TRUE(TlsContext::defaultFor(TlsContext::kPublicTestBrokerHost).caCertificates().contains(testCa.first()));
    EXPECT_EQ(TlsContext::defaultFor(QStringLiteral("example.org")).caCertificates(), processWide);
    MqttSettings onTestBroker = s;
    onTestBroker.hostname = TlsContext::kPublicTestBrokerHost;
    // The test CA appears twice because it comes from two sources here, once from the configured
    // file and once as the bundled one.
    EXPECT_EQ(TlsContext::of(onTestBroker)->caCertificates(), system + testCa + testCa);
    // A secure WebSocket names the host of its URL, whatever follows it.
    MqttSettings webSocketToTestBroker = s;
    webSocketToTestBroker.hostname = TlsContext::kPublicTestBrokerHost + QStringLiteral(":8081/mqtt");
    // Here the hostname still has the port and path attached and so does not equal the host's
    // name. Only forConnection, which is given the bare host, adds the bundled CA.
    EXPECT_EQ(TlsContext::of(webSocketToTestBroker)->caCertificates(), system + testCa);
    EXPECT_EQ(TlsContext::forConnection(webSocketToTestBroker, TlsContext::kPublicTestBrokerHost).caCertificates(), system + testCa + testCa);
    MqttSettings withoutFiles = webSocketToTestBroker;
    // Without any certificate file the result has to be the same as the default trust for that
    // host.
    withoutFiles.caCertificatePath.reset();
    EXPECT_EQ(TlsContext::forConnection(withoutFiles, TlsContext::kPublicTestBrokerHost).caCertificates(),
              TlsContext::defaultFor(TlsContext::kPublicTestBrokerHost).caCertificates());
    // The replacement is process-wide and would change the trust seen by later tests if it stayed.
    TlsContext::setBundledCaForTest(std::nullopt);
    // Checks that building the contexts has left the process-wide default as it was.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates(), processWide);
}

// The bundled CA is looked for only when a TLS connection to the public test
// broker's host needs it: plain TCP, TLS to another host and the program's
// start say nothing about it.
TEST_F(Mqtt311Broker, TheBundledCaIsLoadedOnlyForTheTestBrokersHost) {
    TlsContext::reloadBundledCaForTest();
    test_support::DiagnosticCapture capture;
    // Counts anew at each call, so the same helper serves before and after the lookups.
    auto bundledLines = [&] { return capture.lines.filter(QStringLiteral("bundled CA")).size(); };
    for (const Transport transport : {Transport::tcp, Transport::ssl}) {
        Mqtt311ProtocolClient client;
        // A failed connect throws out of the test here, since this loop needs the connections
        // themselves and no error text.
        runTask(client.connect(settingsFor(transport, QStringLiteral("no-bundled-ca")), std::nullopt));
        EXPECT_TRUE(client.isConnected());
        client.disconnect();
    }
    (void)TlsContext::defaultFor(QStringLiteral("example.org"));
    EXPECT_EQ(bundledLines(), 0) << capture.lines.join(QLatin1Char('\n')).toStdString();

    // The asset may be present or not where the test runs, and the expected count depends on it:
    // no line when it is there, exactly one when it is missing.
    const bool shipped = TlsContext::bundledCa().has_value();
    (void)TlsContext::defaultFor(TlsContext::kPublicTestBrokerHost);
    // Without the asset: one line that says what to do, and only once.
    EXPECT_EQ(bundledLines(), shipped ? 0 : 1) << capture.lines.join(QLatin1Char('\n')).toStdString();
    if (!shipped) EXPECT_TRUE(capture.lines.filter(QStringLiteral("bundled CA")).first().contains(QStringLiteral("CA certificate file")));
    (void)TlsContext::defaultFor(TlsContext::kPublicTestBrokerHost);
    // The second request must not add a line, so a missing asset is reported once and not for each
    // connection.
    EXPECT_EQ(bundledLines(), shipped ? 0 : 1);
}

TEST_F(Mqtt311Broker, AConnectionRefusedBySocketNamesTheSystemError) {
    // A free loopback port has no listener, so the system refuses the connection at once and no
    // deadline is involved.
    MqttSettings s(MosquittoBroker::host(), QStringLiteral("refused"), test_support::freeLoopbackPort());
    QStringList lines;
    diagnostics::setSink([&](const QString& l) { lines.append(l); });
    Mqtt311ProtocolClient client;
    const QString message = connectFailure(client, s);
    // The sink refers to the local list, so it has to be removed before the test returns.
    diagnostics::setSink({});
    EXPECT_EQ(message, QStringLiteral("Cannot connect to 127.0.0.1:%1, Connection refused").arg(s.port));
    // The same text goes to the diagnostics, wrapped in brackets, so log and error can be matched.
    EXPECT_TRUE(lines.contains(QStringLiteral("MQTT: error connecting [") + message + QLatin1Char(']')));
}

// A broker that requires a password.
class Mqtt311AuthBroker : public test_support::SharedBroker<Mqtt311AuthBroker> {
protected:
    friend class test_support::SharedBroker<Mqtt311AuthBroker>;
    // Gives this suite's broker a user name and password.
    static MosquittoBroker::Options brokerOptions() { return {QStringLiteral("ombrix"), kPassword}; }

    // Blanks at both ends belong to the password.
    static inline const QString kPassword = QStringLiteral(" Sentinel-pw-8d1f ");
    static inline QString _startError;
};

TEST_F(Mqtt311AuthBroker, AWrongPasswordIsRefusedWithTheDescribedReturnCode) {
    MqttSettings s(MosquittoBroker::host(), QStringLiteral("bad-pw"), _broker->tcpPort(), QStringLiteral("ombrix"), QStringLiteral("wrong"));
    Mqtt311ProtocolClient client;
    Events events;
    events.attach(client);
    // mosquitto answers a wrong password on MQTT 3.1.1 with return code 5.
    EXPECT_EQ(connectFailure(client, s), QStringLiteral("Not authorized (0x05)"));
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.brokerInfo().has_value());
    // A refusal is reported by the failed connect alone; the connected callback must not have run.
    EXPECT_EQ(events.connected, 0);
}

TEST_F(Mqtt311AuthBroker, TheTrimmedUserNameAndTheExactPasswordLogInAndTheTraceShowsNeitherPassword) {
    QStringList trace;
    diagnostics::setSink([&](const QString& l) { trace.append(l); });
    // Sink and trace are on before connecting, because the CONNECT packet is the one that carries
    // the password.
    mqttTrace::setEnabled(true);
    // The blanks and the tab around the user name must be trimmed for the login to work, while
    // those in the password must be sent as they are. The mutual TLS port brings a second secret
    // into play, the password of the client key.
    MqttSettings s(MosquittoBroker::host(), QStringLiteral("good-pw"), _broker->mutualTlsPort(), QStringLiteral("  ombrix\t"), kPassword);
    s.useSsl = true;
    s.caCertificatePath = _broker->caCertificatePath();
    s.clientCertificatePath = _broker->clientCertificatePath();
    s.clientKeyPath = _broker->encryptedClientKeyPath();
    s.clientKeyPassword = MosquittoBroker::encryptedClientKeyPassword();
    Mqtt311ProtocolClient client;
    Events events;
    events.attach(client);
    const QString failure = connectFailure(client, s);
    // Not an assert: returning early would leave the trace switched on and the process-wide sink
    // pointing at a list that no longer exists.
    EXPECT_EQ(failure, QString());
    if (failure.isEmpty()) {
        client.subscribe(TopicSubscription(QStringLiteral("ombrix/trace"), MqttQos::atLeastOnce));
        client.publish(QStringLiteral("ombrix/trace"), "traced payload", MqttQos::atLeastOnce, false, std::nullopt);
        // The client receives its own message, so the trace holds traffic in both directions
        // before it is examined.
        waitUntil([&] { return !events.messages.isEmpty(); });
        client.disconnect();
    }
    diagnostics::setSink({});
    mqttTrace::setEnabled(false);
    ASSERT_FALSE(trace.isEmpty());
    EXPECT_TRUE(trace.filter(QStringLiteral("MQTT: sent CONNECT")).size() == 1);
    EXPECT_FALSE(trace.filter(QStringLiteral("traced payload")).isEmpty());  // payloads are traced
    for (const QString& line : trace) {
        // Looks for the core of the password without its blanks, so a trimmed or partial copy in
        // the trace is found too.
        EXPECT_FALSE(line.contains(QStringLiteral("Sentinel-pw"))) << line.toStdString();
        EXPECT_FALSE(line.contains(MosquittoBroker::encryptedClientKeyPassword())) << line.toStdString();
    }
}

// A server under the test's control: a plain TCP listener that answers as told.
class FakeBroker {
public:
    FakeBroker() {
        // Port 0 lets the system choose a free one; settings reads the chosen number back from the
        // server.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            // Remembers only the latest connection, which suits tests with a single client. The
            // server is the socket's parent and deletes it.
            _socket = _server.nextPendingConnection();
            QObject::connect(_socket, &QTcpSocket::readyRead, [this] {
                const QByteArray bytes = _socket->readAll();
                // Collected before the handler runs, so a handler can look at the whole request
                // here even when it came in pieces; its argument holds only the newest piece.
                received += bytes;
                if (onBytes) onBytes(*_socket, bytes);
            });
        });
    }
    MqttSettings settings() const { return MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("fake"), _server.serverPort()); }

    QByteArray received;
    // While this is empty, the broker accepts and reads but never answers.
    std::function<void(QTcpSocket&, const QByteArray&)> onBytes;

private:
    QTcpServer _server;
    QTcpSocket* _socket = nullptr;
};

TEST(Mqtt311FakeBroker, AServerThatNeverAnswersFailsTheConnectAfterTheDeadlineOnEveryTransport) {
    struct Case {
        Transport transport;
        QString message;  // %1: the port
    };
    // Plain TCP is open as soon as the listener accepts, so it stalls waiting for the CONNACK. The
    // others stall earlier, in their handshake. For wss the message speaks of the WebSocket
    // handshake although the TLS layer below it is what gets no answer.
    const std::vector<Case> cases{
        {Transport::tcp, QStringLiteral("The broker did not acknowledge the connection request within 300 ms")},
        {Transport::ssl, QStringLiteral("The TLS handshake with 127.0.0.1:%1 did not complete within 300 ms")},
        {Transport::ws, QStringLiteral("The WebSocket handshake with ws://127.0.0.1:%1 did not complete within 300 ms")},
        {Transport::wss, QStringLiteral("The WebSocket handshake with wss://127.0.0.1:%1 did not complete within 300 ms")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.transport));
        FakeBroker fake;  // accepts, reads and answers nothing
        MqttSettings s = fake.settings();
        s.useSsl = c.transport == Transport::ssl || c.transport == Transport::wss;
        s.useWebSockets = c.transport == Transport::ws || c.transport == Transport::wss;
        Mqtt311ProtocolClient client;
        // The first number is the keep-alive in seconds, the second the deadline for connecting in
        // milliseconds.
        client.setTiming({20, 300});
        QElapsedTimer clock;
        clock.start();
        const QString message = connectFailure(client, s);
        // Slightly below 300 to leave room for the timer's precision. The upper bound only shows
        // that it was this deadline that ended the wait.
        EXPECT_GE(clock.elapsed(), 290);
        EXPECT_LT(clock.elapsed(), 3000);
        // Only some messages contain the port, and calling arg on a text without a placeholder
        // would print a Qt warning.
        EXPECT_EQ(message, c.message.contains(QLatin1String("%1")) ? c.message.arg(s.port) : c.message);
        if (c.transport == Transport::tcp) EXPECT_TRUE(fake.received.startsWith('\x10'));  // the CONNECT went out
        if (c.transport == Transport::ws) EXPECT_TRUE(fake.received.startsWith("GET "));    // the upgrade request went out
        EXPECT_FALSE(client.isConnected());
    }
}

// The answer of a WebSocket server that accepts the upgrade request it got.
QByteArray webSocketUpgrade(const QByteArray& request) {
    // The request must contain this header in exactly this spelling; the key is what follows it up
    // to the end of the line.
    const QByteArray marker("Sec-WebSocket-Key: ");
    const qsizetype at = request.indexOf(marker) + marker.size();
    const QByteArray key = request.mid(at, request.indexOf("\r\n", at) - at);
    // The WebSocket standard fixes this calculation: the key joined with a constant text, hashed
    // with SHA-1 and written in Base64. With any other value the client would reject the upgrade.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
           "\r\nSec-WebSocket-Protocol: mqtt\r\n\r\n";
}

TEST(Mqtt311FakeBroker, AWebSocketMessageBeyondTheLargestMqttPacketEndsTheConnectAtOnce) {
    FakeBroker fake;
    bool upgraded = false;
    fake.onBytes = [&](QTcpSocket& socket, const QByteArray&) {
        // The request may arrive in pieces, so nothing is sent before the blank line that ends its
        // headers. After the upgrade later bytes are ignored, so the answer goes out once.
        if (upgraded || !fake.received.contains("\r\n\r\n")) return;
        upgraded = true;
        socket.write(webSocketUpgrade(fake.received));
        // A binary frame whose header declares nearly 2 GiB, and its first bytes.
        QByteArray frame("\x82\x7f", 2);
        // The byte 0x82 marks a final binary frame, and 0x7f says that a 64-bit length follows.
        // The loop writes it with the highest byte first: 00 00 00 00 7f ff 00 00. An MQTT packet
        // has at most 268435455 bytes after its fixed header, far less than this.
        for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((quint64(0x7FFF0000) >> shift) & 0xff));
        // Only 1024 of the announced bytes follow. A client that waited for the complete message
        // would sit there until the deadline.
        frame.append(QByteArray(1024, '\x20'));
        socket.write(frame);
    };
    MqttSettings s = fake.settings();
    s.useWebSockets = true;
    Mqtt311ProtocolClient client;
    // The deadline is 10 seconds, so an end within 3 seconds cannot come from it.
    client.setTiming({20, 10000});
    QElapsedTimer clock;
    clock.start();
    const QString message = connectFailure(client, s);
    EXPECT_TRUE(upgraded);
    EXPECT_LT(clock.elapsed(), 3000) << message.toStdString();  // not held until the deadline
    EXPECT_FALSE(message.isEmpty());
    // The deadline messages contain this word, so its absence shows that the connect ended for
    // another reason.
    EXPECT_FALSE(message.contains(QStringLiteral("within"))) << message.toStdString();
    EXPECT_FALSE(client.isConnected());
}

TEST(Mqtt311FakeBroker, ADisconnectDuringTheConnectEndsItAtOnce) {
    for (Transport t : {Transport::tcp, Transport::ssl, Transport::ws, Transport::wss}) {
        SCOPED_TRACE(t == Transport::tcp ? "while awaiting the CONNACK" : nameOf(t));
        FakeBroker fake;  // answers nothing, neither TLS, nor the WebSocket upgrade, nor MQTT
        MqttSettings s = fake.settings();
        s.useSsl = t == Transport::ssl || t == Transport::wss;
        s.useWebSockets = t == Transport::ws || t == Transport::wss;
        Mqtt311ProtocolClient client;
        // Fires while connectFailure is waiting. Tying the timer to the client cancels it if the
        // client is gone first.
        QTimer::singleShot(200, &client, [&] { client.disconnect(); });
        QElapsedTimer clock;
        clock.start();
        const QString message = connectFailure(client, s);
        EXPECT_LT(clock.elapsed(), 2000);
        // Plain TCP is already open and awaits the CONNACK after 200 ms, while the others are
        // still in a handshake, so the message tells the two phases apart.
        EXPECT_EQ(message, t != Transport::tcp ? QStringLiteral("The connection was closed while connecting")
                                               : QStringLiteral("The connection was closed before the broker acknowledged it"));
        EXPECT_FALSE(client.isConnected());
    }
}

TEST(Mqtt311FakeBroker, AnOpenThatFailsIsDescribedAlikeOnEveryTransport) {
    enum class Peer { nobody, closesAtOnce, answersNonsense };
    struct Case {
        Transport transport;
        Peer peer;
        QString message;  // %1: the port; how the message begins where the rest is the TLS or WebSocket library's text
    };
    // Plain TCP appears only with nobody listening: once a peer accepts, its open has succeeded
    // and later trouble is no longer a failed open.
    const std::vector<Case> cases{
        {Transport::tcp, Peer::nobody, QStringLiteral("Cannot connect to 127.0.0.1:%1, Connection refused")},
        {Transport::ssl, Peer::nobody, QStringLiteral("Cannot connect to 127.0.0.1:%1, Connection refused")},
        {Transport::ws, Peer::nobody, QStringLiteral("Cannot connect to ws://127.0.0.1:%1, Connection refused")},
        {Transport::wss, Peer::nobody, QStringLiteral("Cannot connect to wss://127.0.0.1:%1, Connection refused")},
        {Transport::ssl, Peer::closesAtOnce, QStringLiteral("Cannot connect to 127.0.0.1:%1, The remote host closed the connection")},
        {Transport::ws, Peer::closesAtOnce, QStringLiteral("Cannot connect to ws://127.0.0.1:%1, The remote host closed the connection")},
        {Transport::wss, Peer::closesAtOnce, QStringLiteral("Cannot connect to wss://127.0.0.1:%1, The remote host closed the connection")},
        {Transport::ssl, Peer::answersNonsense, QStringLiteral("Error during SSL handshake: ")},
        {Transport::ws, Peer::answersNonsense, QStringLiteral("Cannot connect to ws://127.0.0.1:%1, ")},
        {Transport::wss, Peer::answersNonsense, QStringLiteral("Error during SSL handshake: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.transport)) + " " + std::to_string(int(c.peer)));
        FakeBroker fake;
        // Reacts to the client's first bytes, not to the connection itself, so the close falls
        // into the middle of the handshake.
        if (c.peer == Peer::closesAtOnce) fake.onBytes = [](QTcpSocket& socket, const QByteArray&) { socket.close(); };
        // For ws this is an HTTP answer that refuses the upgrade. For the two TLS transports it is
        // no TLS record at all, hence their different messages.
        if (c.peer == Peer::answersNonsense) fake.onBytes = [](QTcpSocket& socket, const QByteArray&) { socket.write("HTTP/1.0 400 Nonsense\r\n\r\n"); };
        MqttSettings s = fake.settings();
        if (c.peer == Peer::nobody) s.port = test_support::freeLoopbackPort();
        s.useSsl = c.transport == Transport::ssl || c.transport == Transport::wss;
        s.useWebSockets = c.transport == Transport::ws || c.transport == Transport::wss;
        Mqtt311ProtocolClient client;
        // Far above the 3 seconds checked below, so a failure that was only noticed at the
        // deadline would fail the test.
        client.setTiming({20, 10000});
        QElapsedTimer clock;
        clock.start();
        const QString message = connectFailure(client, s);
        EXPECT_LT(clock.elapsed(), 3000) << message.toStdString();  // at once, not at the deadline
        const QString expected = c.message.contains(QLatin1String("%1")) ? c.message.arg(s.port) : c.message;
        if (c.peer == Peer::answersNonsense) {
            // The size check requires that the library's own explanation follows the fixed
            // beginning; its wording is left open.
            EXPECT_TRUE(message.startsWith(expected) && message.size() > expected.size()) << message.toStdString();
        } else {
            EXPECT_EQ(message, expected);
        }
        EXPECT_FALSE(client.isConnected());
    }
}

TEST(Mqtt311FakeBroker, RefusalsAreDescribed) {
    // MQTT 3.1.1 defines the refusal codes 1 to 5; 9 stands for a code without a meaning, which
    // gets the general text.
    for (int code : {1, 2, 3, 4, 5, 9}) {
        SCOPED_TRACE(code);
        FakeBroker fake;
        // A CONNACK: type 0x20, two bytes to follow, no session present, then the return code. The
        // length 3 is needed because of the zero byte.
        fake.onBytes = [code](QTcpSocket& s, const QByteArray&) { s.write(QByteArray("\x20\x02\x00", 3) + char(code)); };
        Mqtt311ProtocolClient client;
        const QString message = connectFailure(client, fake.settings());
        // Indexed by the return code itself, so the codes that are not tried have empty places.
        const char* expected[] = {"", "Unaccepted protocol version (0x01)", "Identifier rejected (0x02)", "Broker unavailable (0x03)", "Bad username or password (0x04)",
                                  "Not authorized (0x05)", "", "", "", "Connection refused (0x09)"};
        EXPECT_EQ(message, QString::fromLatin1(expected[code]));
    }
}

TEST(Mqtt311FakeBroker, ABrokerThatFallsSilentIsTakenAsLostAfterOneAndAHalfKeepAlivePeriods) {
    FakeBroker fake;
    fake.onBytes = [](QTcpSocket& s, const QByteArray& bytes) {
        if (bytes.startsWith('\x10')) s.write(QByteArray("\x20\x02\x00\x00", 4));  // CONNACK, then silence
    };
    Mqtt311ProtocolClient client;
    // One second is the shortest whole keep-alive and puts the loss at about 1.5 seconds.
    client.setTiming({1, 2000});
    Events events;
    events.attach(client);
    ASSERT_EQ(connectFailure(client, fake.settings()), QString());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return events.disconnected == 1; }, 5000));
    // The clock starts only after the CONNACK was handled, and timers are not exact, so the bound
    // lies below 1500 ms. It still excludes a loss declared right after the first second.
    EXPECT_GE(clock.elapsed(), 1200);
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(fake.received.contains(QByteArray("\xc0\x00", 2)));  // PINGREQ went unanswered
}

TEST(Mqtt311FakeBroker, AnsweredPingsKeepTheConnection) {
    FakeBroker fake;
    fake.onBytes = [](QTcpSocket& s, const QByteArray& bytes) {
        if (bytes.startsWith('\x10')) s.write(QByteArray("\x20\x02\x00\x00", 4));
        // 0xc0 0x00 is a PINGREQ and 0xd0 0x00 the PINGRESP; this answer is the only difference
        // from the silent broker above.
        if (bytes.contains(QByteArray("\xc0\x00", 2))) s.write(QByteArray("\xd0\x00", 2));
    };
    Mqtt311ProtocolClient client;
    client.setTiming({1, 2000});
    Events events;
    events.attach(client);
    ASSERT_EQ(connectFailure(client, fake.settings()), QString());
    // The condition is never true, so this just lets events run for 3 seconds, twice the time
    // after which a silent broker is given up.
    waitUntil([] { return false; }, 3000);
    EXPECT_EQ(events.disconnected, 0);
    EXPECT_TRUE(client.isConnected());
}

TEST(Mqtt311FakeBroker, MalformedBytesCloseTheConnection) {
    FakeBroker fake;
    fake.onBytes = [](QTcpSocket& s, const QByteArray& bytes) {
        if (bytes.startsWith('\x10')) s.write(QByteArray("\x20\x02\x00\x00", 4));
        // The first packet has length 3: a topic of one byte, a, and no payload. In the second,
        // all four length bytes allowed by MQTT have the continuation bit set, so the length can
        // never be valid. Both are sent in one write.
        if (bytes.startsWith('\x82')) s.write(QByteArray::fromHex("3003000161" "30ffffffff7f"));  // a PUBLISH, then garbage
    };
    Mqtt311ProtocolClient client;
    Events events;
    events.attach(client);
    ASSERT_EQ(connectFailure(client, fake.settings()), QString());
    // The subscription only triggers the answer; it is never acknowledged.
    client.subscribe(TopicSubscription(QStringLiteral("a"), MqttQos::atMostOnce));
    ASSERT_TRUE(waitUntil([&] { return events.disconnected == 1; }));
    EXPECT_EQ(events.messages.size(), 1);  // what came before the garbage is handed on
    EXPECT_FALSE(client.isConnected());
}

TEST(Mqtt311FakeBroker, ARefusedSubscriptionAndARepeatedQos2PublishAreHandled) {
    FakeBroker fake;
    fake.onBytes = [](QTcpSocket& s, const QByteArray& bytes) {
        if (bytes.startsWith('\x10')) s.write(QByteArray("\x20\x02\x00\x00", 4));
        if (bytes.startsWith('\x82')) {
            // SUBACK refusing the filter, then a QoS 2 PUBLISH sent twice before its PUBREL.
            const QByteArray publish = QByteArray::fromHex("3406000161000578");
            // In the SUBACK, 0x80 refuses the filter with packet identifier 1, so the client's
            // first SUBSCRIBE has to use that number. The PUBLISH has QoS 2, topic a, identifier 5
            // and payload x. Its copy begins with 0x3c instead of 0x34, which adds the duplicate
            // flag, and 0x62 is the PUBREL that ends the exchange.
            s.write(QByteArray::fromHex("9003000180") + publish + QByteArray::fromHex("3c06000161000578") + QByteArray::fromHex("62020005"));
        }
    };
    Mqtt311ProtocolClient client;
    Events events;
    events.attach(client);
    ASSERT_EQ(connectFailure(client, fake.settings()), QString());
    client.subscribe(TopicSubscription(QStringLiteral("a"), MqttQos::exactlyOnce));
    // PUBCOMP is the last packet the client sends in this exchange, so after it the counts below
    // are final.
    ASSERT_TRUE(waitUntil([&] { return fake.received.contains(QByteArray::fromHex("70020005")); }));  // PUBCOMP
    EXPECT_EQ(events.failed, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(events.subscribed.isEmpty());
    // Both copies are acknowledged but only one is delivered, because the identifier stays in use
    // until the PUBREL.
    ASSERT_EQ(events.messages.size(), 1);
    EXPECT_EQ(events.messages[0]->messageIdentifier, 5);
    EXPECT_EQ(events.messages[0]->qos, MqttQos::exactlyOnce);
    EXPECT_EQ(fake.received.count(QByteArray::fromHex("50020005")), 2);  // a PUBREC for each copy
}

TEST(MqttWebSocketTransport, TheUrlKeepsThePathAndTakesThePort) {
    // The port goes between host and path, so the path cannot simply be followed by it.
    EXPECT_EQ(MqttWebSocketTransport::urlOf(QStringLiteral("ws://host/mqtt"), 8080).toString(), QStringLiteral("ws://host:8080/mqtt"));
    // The port is written out even where it is the usual one for the scheme.
    EXPECT_EQ(MqttWebSocketTransport::urlOf(QStringLiteral("wss://host"), 443).toString(), QStringLiteral("wss://host:443"));
    // An address with a scheme other than ws or wss is refused with an error and not converted.
    EXPECT_THROW(MqttWebSocketTransport::urlOf(QStringLiteral("http://host"), 80), MqttConnectError);
}

TEST(Mqtt311ProtocolClient, BuildsTheConnectMessage) {
    MqttSettings s(QStringLiteral("h"), QStringLiteral("client"), 1883, QStringLiteral("  user  "), QStringLiteral("  pw  "));
    s.cleanStart = false;
    const MqttWill will{QStringLiteral("w/t"), QByteArray("\x00\x01", 2), MqttQos::exactlyOnce, true};
    const MqttConnectPacket p = Mqtt311ProtocolClient::buildConnectMessage(s, will);
    EXPECT_EQ(p.protocolLevel, MqttProtocolLevel::v311);
    // The settings ask for cleanStart false, but this client sends true regardless.
    EXPECT_TRUE(p.cleanStart);
    EXPECT_EQ(p.keepAlive, 20);
    EXPECT_EQ(p.clientId, QStringLiteral("client"));
    // Only the user name is trimmed; the password keeps its blanks, because they may belong to it.
    EXPECT_EQ(p.username, QStringLiteral("user"));
    EXPECT_EQ(p.password, QByteArray("  pw  "));
    ASSERT_TRUE(p.will.has_value());
    // The will is sent with QoS 1 whatever it asks for: here 2 becomes 1, and in the will test
    // above 0 does.
    EXPECT_EQ(p.will->qos, 1);
    EXPECT_TRUE(p.will->retain);
    EXPECT_EQ(p.will->payload, QByteArray("\x00\x01", 2));

    // Empty credentials count as not given, so neither field nor its flag is sent.
    MqttSettings empty(QStringLiteral("h"), QStringLiteral("client"), 1883, QString(), QString());
    const MqttConnectPacket q = Mqtt311ProtocolClient::buildConnectMessage(empty, std::nullopt);
    EXPECT_FALSE(q.username.has_value());
    EXPECT_FALSE(q.password.has_value());
    EXPECT_FALSE(q.will.has_value());
    // Only the clean session bit is set: user name, password and will would each add a bit of
    // their own.
    EXPECT_EQ(q.connectFlags(), 0x02);
}

TEST(MqttProtocolClient, ServerAddressFollowsTheTransport) {
    struct Case {
        bool ws;
        bool ssl;
        const char* address;
    };
    // TLS changes the address only together with WebSockets, from ws to wss. Without WebSockets
    // there is no scheme, and the path stays in each case.
    for (const Case c : {Case{false, false, "broker/mqtt"}, Case{false, true, "broker/mqtt"}, Case{true, false, "ws://broker/mqtt"},
                         Case{true, true, "wss://broker/mqtt"}}) {
        MqttSettings s(QStringLiteral("broker/mqtt"), QStringLiteral("c"), 8080);
        s.useWebSockets = c.ws;
        s.useSsl = c.ssl;
        EXPECT_EQ(MqttProtocolClient::serverAddressOf(s), QString::fromLatin1(c.address));
    }
}

TEST(MqttProtocolClient, PublishingWhileNotConnectedFails) {
    Mqtt311ProtocolClient client;
    // Even at QoS 0 the message is neither queued nor dropped silently; the caller gets an
    // exception.
    EXPECT_THROW(client.publish(QStringLiteral("t"), "x", MqttQos::atMostOnce, false, std::nullopt), StateError);
}

TEST(TlsContext, GivesAContextOnlyForCertificatesAndToleratesAMissingBundledCa) {
    MqttSettings s(QStringLiteral("h"), QStringLiteral("c"), 8883);
    s.useSsl = true;
    s.clientKeyPath = QStringLiteral("/some/key.pem");
    EXPECT_FALSE(TlsContext::of(s).has_value());  // a key path alone does not count
    s.caCertificatePath = QString();
    EXPECT_FALSE(TlsContext::of(s).has_value());  // an empty path is no path

    // Without the asset, the default trust is used as it is.
    TlsContext::setBundledCaForTest(std::nullopt);
    // With no bundled CA, the test broker's host is treated like any other host.
    EXPECT_EQ(TlsContext::defaultFor(TlsContext::kPublicTestBrokerHost).caCertificates(),
              QSslConfiguration::defaultConfiguration().caCertificates());
}

}  // namespace mqtt311_protocol_client_test

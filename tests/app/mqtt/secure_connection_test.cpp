// Secure connections, TLS over TCP and secure WebSocket alike, on both
// protocol versions: the project's CA, client certificate and key decide what
// is trusted and presented; the process-wide trust is neither used nor changed.

#include "app/messages/topic_subscription.h"
#include "app/mqtt/mqtt311_protocol_client.h"
#include "app/mqtt/mqtt5_protocol_client.h"

#include "app/common/utils/diagnostics.h"
#include "app/service/service_error.h"
#include "mosquitto_broker.h"
#include "run_task.h"
#include "shared_broker.h"
#include "vlm_kit/src/service/errors.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace secure_connection_test {

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

enum class Secure { tls, wss };

// Which of the broker's listeners a case talks to.
enum class Listener {
    plain,              // a certificate for this host from the test CA
    clientCertificate,  // the same, and it requires a client certificate from the test CA
    otherHost,          // a certificate for another host name
    expired,            // a certificate for this host that expired long ago
    nobody,             // a free port: nothing listens
};

// How a connect must end: connected (a message then travels both ways), or
// failed with a message that is or contains a text.
struct Outcome {
    static Outcome connects() { return {}; }
    static Outcome fails(QString message) { return {message, false}; }
    // The text of the first error of the certificate check.
    static Outcome failsVerifying(QSslError::SslError error) { return fails(QSslError(error).errorString()); }
    // The broker's alert, as the TLS library words it, within the message,
    // or a connection that the broker closed: with TLS 1.3 the
    // client learns of a refused client certificate only after the
    // handshake, and under load the broker's close may come before its
    // alert is read.
    static Outcome failsMentioningOrClosed(QString part) { return {part, true, true}; }

    // Checks the message of a failure, or none when it connected.
    void check(const std::optional<QString>& failure) const {
        if (!text) {
            EXPECT_FALSE(failure.has_value()) << failure->toStdString();
        } else if (!failure) {
            ADD_FAILURE() << "connected, but should fail with " << text->toStdString();
        } else if (partOnly) {
            const bool closed = orClosed && failure->contains(QStringLiteral("closed"));
            EXPECT_TRUE(failure->contains(*text) || closed) << failure->toStdString();
        } else {
            EXPECT_EQ(failure->toStdString(), text->toStdString());
        }
    }

    std::optional<QString> text;
    bool partOnly = false;
    bool orClosed = false;
};

class SecureConnectionBroker : public test_support::SharedBroker<SecureConnectionBroker> {
protected:
    friend class test_support::SharedBroker<SecureConnectionBroker>;

    static int portOf(Secure secure, Listener listener) {
        const bool ws = secure == Secure::wss;
        switch (listener) {
        case Listener::plain: return ws ? _broker->secureWebSocketPort() : _broker->tlsPort();
        case Listener::clientCertificate: return ws ? _broker->mutualSecureWebSocketPort() : _broker->mutualTlsPort();
        case Listener::otherHost: return ws ? _broker->otherHostSecureWebSocketPort() : _broker->otherHostTlsPort();
        case Listener::expired: return ws ? _broker->expiredSecureWebSocketPort() : _broker->expiredTlsPort();
        case Listener::nobody: return test_support::freeLoopbackPort();
        }
        return 0;
    }

    // The project's settings: host name "localhost" (which the broker's
    // certificates name) and the test CA as the project's CA certificate.
    static MqttSettings settingsFor(Secure secure, MqttProtocolVersion version, Listener listener, const QString& clientId) {
        MqttSettings s(QStringLiteral("localhost"), clientId, portOf(secure, listener));
        s.protocolVersion = version;
        s.useSsl = true;
        s.useWebSockets = secure == Secure::wss;
        s.caCertificatePath = _broker->caCertificatePath();
        return s;
    }

    static std::unique_ptr<MqttProtocolClient> clientFor(MqttProtocolVersion version) {
        if (version == MqttProtocolVersion::v5) return std::make_unique<Mqtt5ProtocolClient>();
        return std::make_unique<Mqtt311ProtocolClient>();
    }

    static inline QString _startError;
};

// The message of the connect's failure, or none when it connected.
std::optional<QString> connectFailure(MqttProtocolClient& client, const MqttSettings& settings) {
    try {
        runTask(client.connect(settings, std::nullopt), 30000);
        return std::nullopt;
    } catch (const VlmServiceException& e) {
        EXPECT_EQ(e.code(), ServiceError::MqttCannotConnect);
        return e.message();
    }
}

TEST_F(SecureConnectionBroker, TheProjectsCertificatesDecideOverTlsAndSecureWebSocketAlike) {
    struct Case {
        const char* name;
        Listener listener;
        std::function<void(MqttSettings&)> change;
        Outcome outcome;
    };
    const QString keyPassword = MosquittoBroker::encryptedClientKeyPassword();
    const Case cases[] = {
        {"the project CA", Listener::plain, [](MqttSettings&) {}, Outcome::connects()},
        {"client certificate and encrypted key with its password", Listener::clientCertificate,
         [&](MqttSettings& s) {
             s.clientCertificatePath = _broker->clientCertificatePath();
             s.clientKeyPath = _broker->encryptedClientKeyPath();
             s.clientKeyPassword = keyPassword;
         },
         Outcome::connects()},
        {"no client certificate where one is required", Listener::clientCertificate, [](MqttSettings&) {},
         Outcome::failsMentioningOrClosed(QStringLiteral("certificate required"))},
        {"a CA file that does not exist", Listener::nobody,
         [](MqttSettings& s) { s.caCertificatePath = QStringLiteral("/nonexistent/ca.crt"); },
         Outcome::fails(QStringLiteral("Cannot load the CA certificate /nonexistent/ca.crt: No such file or directory"))},
        {"a certificate for another host", Listener::otherHost, [](MqttSettings&) {},
         Outcome::failsVerifying(QSslError::HostNameMismatch)},
        {"an expired certificate", Listener::expired, [](MqttSettings&) {}, Outcome::failsVerifying(QSslError::CertificateExpired)},
        {"the system roots alone", Listener::plain, [](MqttSettings& s) { s.caCertificatePath.reset(); },
         Outcome::failsVerifying(QSslError::SelfSignedCertificateInChain)},
    };

    const QList<QSslCertificate> processWide = QSslConfiguration::defaultConfiguration().caCertificates();
    // Only the project's CA file may make a connection trust the test CA.
    ASSERT_FALSE(processWide.contains(QSslCertificate::fromPath(_broker->caCertificatePath()).value(0)));
    QStringList diagnosticLines;
    diagnostics::setSink([&](const QString& line) { diagnosticLines.append(line); });

    for (MqttProtocolVersion version : {MqttProtocolVersion::v311, MqttProtocolVersion::v5}) {
        for (Secure secure : {Secure::tls, Secure::wss}) {
            const QString variant = QStringLiteral("%1-%2").arg(version == MqttProtocolVersion::v5 ? "v5" : "v311",
                                                                 secure == Secure::wss ? "wss" : "tls");
            for (const Case& c : cases) {
                SCOPED_TRACE((variant + QStringLiteral(": ") + QLatin1String(c.name)).toStdString());
                MqttSettings settings = settingsFor(secure, version, c.listener, QStringLiteral("secure-") + variant);
                c.change(settings);
                std::unique_ptr<MqttProtocolClient> client = clientFor(version);
                QList<ReceivedMqttMessagePtr> received;
                int subscribed = 0;
                client->onDataReceived = [&](const QList<ReceivedMqttMessagePtr>& batch) { received += batch; };
                client->onSubscribed = [&](const QString&) { ++subscribed; };

                const std::optional<QString> failure = connectFailure(*client, settings);
                c.outcome.check(failure);
                if (failure) {
                    EXPECT_FALSE(client->isConnected());
                    continue;
                }
                const QString topic = QStringLiteral("secure/%1/%2").arg(variant, QString::number(&c - cases));
                client->subscribe(TopicSubscription(topic, MqttQos::atLeastOnce));
                ASSERT_TRUE(waitUntil([&] { return subscribed == 1; }));
                client->publish(topic, variant.toUtf8(), MqttQos::atLeastOnce, false, std::nullopt);
                ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
                EXPECT_EQ(received.first()->topic, topic);
                EXPECT_EQ(received.first()->payload, variant.toUtf8());
                client->disconnect();
            }
        }
    }

    diagnostics::setSink({});
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates(), processWide);
    for (const QString& line : diagnosticLines) EXPECT_FALSE(line.contains(keyPassword)) << line.toStdString();
}

}  // namespace secure_connection_test

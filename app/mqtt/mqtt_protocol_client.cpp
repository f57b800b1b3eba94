/*
 * Opens the connection to the broker from the user's settings and keeps one current MqttConnection
 * at a time. A CONNECT is checked first, then the transport is built, and only after both succeed
 * is the previous connection given up and the new one awaited. The session state is held here in a
 * shared object, so that unfinished messages outlast a single connection. Invalid packets, network
 * failures and refusals reach the caller as VlmServiceException. The remaining methods forward to
 * the current connection or convert settings, packets and reason codes.
 */
#include "app/mqtt/mqtt_protocol_client.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt_reason_codes.h"
#include "app/mqtt/mqtt_topic_rules.h"
#include "app/mqtt/transport/mqtt_connect_error.h"
#include "app/mqtt/transport/mqtt_socket_transport.h"
#include "app/mqtt/transport/mqtt_web_socket_transport.h"
#include "app/mqtt/transport/tls_context.h"
#include "vlm_kit/src/service/errors.h"
#include "app/service/service_error.h"

#include <QPointer>

MqttProtocolClient::~MqttProtocolClient() {
    if (_connection) {
        // The connection is a child object, deleted by the QObject base only after this class's
        // own members are gone, so its callbacks must not fire from then on.
        _connection->onClosed = nullptr;
        _connection->onPublishBatch = nullptr;
    }
}

QString MqttProtocolClient::serverAddressOf(const MqttSettings& settings) {
    if (settings.useWebSockets) return (settings.useSsl ? QStringLiteral("wss://") : QStringLiteral("ws://")) + settings.hostname;
    return settings.hostname;
}

std::unique_ptr<MqttTransport> MqttProtocolClient::_createTransport(const MqttSettings& settings) {
    const QString address = serverAddressOf(settings);
    if (settings.useWebSockets) {
        const QUrl url = MqttWebSocketTransport::urlOf(address, settings.port);
        std::optional<QSslConfiguration> tls;
        // The same trust and client credentials as TLS over TCP, for the URL's host.
        if (settings.useSsl) tls = TlsContext::forConnection(settings, url.host());
        return std::make_unique<MqttWebSocketTransport>(url, tls);
    }
    std::optional<QSslConfiguration> tls;
    if (settings.useSsl) tls = TlsContext::forConnection(settings, settings.hostname);
    return std::make_unique<MqttSocketTransport>(address, quint16(settings.port), tls);
}

QCoro::Task<MqttConnackPacket> MqttProtocolClient::_openConnection(
    const MqttSettings& settings, MqttConnectPacket connect, MqttProtocolLevel level,
    std::function<std::optional<QString>(const MqttConnackPacket&)> refusalReason) {
    // This coroutine may resume after the client was destroyed, which `self` detects. `settings`
    // is a reference the caller may have let go by then, so it is read only before the co_await.
    QPointer<MqttProtocolClient> self(this);
    _lossReason.reset();
    // Checked before the old connection is touched: an invalid packet, or a transport that cannot
    // be built below, leaves that connection running.
    if (const std::optional<QString> invalid = _connectError(connect)) {
        writeDiagnostic(QStringLiteral("MQTT: error connecting [") + *invalid + QLatin1Char(']'));
        throw VlmServiceException(*invalid, ServiceError::MqttCannotConnect);
    }
    std::unique_ptr<MqttTransport> transport;
    try {
        transport = _createTransport(settings);
    } catch (const MqttConnectError& e) {
        writeDiagnostic(QStringLiteral("MQTT: error connecting [") + e.message() + QLatin1Char(']'));
        throw VlmServiceException(e.message(), ServiceError::MqttCannotConnect);
    } catch (const VlmServiceException& e) {
        writeDiagnostic(QStringLiteral("MQTT: error connecting [") + e.message() + QLatin1Char(']'));
        throw;
    }

    if (_connection) {
        // Cleared before disconnect(), which would otherwise report the end of the replaced
        // connection as if the new one had been lost.
        _connection->onClosed = nullptr;
        _connection->onPublishBatch = nullptr;
        _connection->disconnect();
        _connection->deleteLater();
    }
    // A session carries over only to the same broker and client identifier.
    const QString identity = serverAddressOf(settings) + QLatin1Char(':') + QString::number(settings.port) + QLatin1Char('/') +
                             QString::number(int(level)) + QLatin1Char('/') + settings.clientId;
    // With host "broker", port 1883 and client "a" the identity is "broker:1883/", the protocol
    // level's number, then "/a". Changing the level therefore starts afresh too, while changing
    // the user name does not. The state is cleared before the new connection receives it, so no
    // old message is sent again to another broker.
    if (_session->identity != identity) {
        _session->clear();
        _session->identity = identity;
    }
    _connection = new MqttConnection(level, _timing, _session, this);
    _connection->setReceiveThread(_receiveThread);
    // Kept locally, because `_connection` may already belong to a later attempt when the await
    // returns.
    MqttConnection* connection = _connection;

    std::optional<MqttConnackPacket> connack;
    std::optional<MqttConnectError> failure;
    try {
        connack = co_await connection->connect(std::move(transport), std::move(connect));
    } catch (const MqttConnectError& e) {
        // Only stored here, since handling it uses members and the client must first be known to
        // exist.
        failure = e;
    }
    if (!self) throw VlmServiceException(QStringLiteral("Connecting was cancelled"), ServiceError::MqttConnectCancelled);

    if (failure) {
        QString message;
        if (failure->isSocketError()) {
            // A socket error without a system text still gets the second part: "X" becomes "X,
            // null".
            const QString os = failure->osError().value_or(QStringLiteral("null"));
            writeDiagnostic(QStringLiteral("MQTT: error connecting [") + failure->message() + QStringLiteral(", ") + os + QLatin1Char(']'));
            message = failure->message() + QStringLiteral(", ") + os;
        } else {
            writeDiagnostic(QStringLiteral("MQTT: error connecting [") + failure->message() + QLatin1Char(']'));
            message = failure->message();
        }
        // Dropped before the report, whose callback may destroy this client and the connection
        // with it. After the report only the local message is used.
        connection->drop();
        _reportFailedConnect();
        throw VlmServiceException(message, ServiceError::MqttCannotConnect);
    }
    // connect() also returns normally with a CONNACK that refuses, so the connection's state
    // decides, not the absence of an exception.
    if (!connection->isConnected()) {
        const QString message = refusalReason(*connack).value_or(QStringLiteral("Connection refused"));
        writeDiagnostic(QStringLiteral("MQTT: error connecting [") + message + QLatin1Char(']'));
        connection->drop();
        _reportFailedConnect();
        throw VlmServiceException(message, ServiceError::MqttCannotConnect);
    }
    co_return *connack;
}

// The broker's own reason wins over what the connection noted. With neither, as after our own
// disconnect(), the reason stays unset. It reads `_connection`, so it must run before that is
// replaced.
void MqttProtocolClient::_noteLoss(std::optional<QString> brokerReason) {
    _lossReason.reset();
    if (brokerReason) {
        _lossReason = std::move(brokerReason);
    } else if (_connection && !_connection->lossReason().isEmpty()) {
        _lossReason = _connection->lossReason();
    }
}

void MqttProtocolClient::_reportFailedConnect() {
    // The clean-up of a connect that reached the network ends the connection
    // like any other end; the callback may destroy this client.
    if (onDisconnected) onDisconnected();
}

// Returns the first error found, or nothing when the packet may be sent. The password and the
// will's payload are not examined.
std::optional<QString> MqttProtocolClient::_connectError(const MqttConnectPacket& connect) {
    if (auto error = MqttTopicRules::stringError(QStringLiteral("The client identifier"), connect.clientId)) return error;
    if (connect.username) {
        if (auto error = MqttTopicRules::stringError(QStringLiteral("The user name"), *connect.username)) return error;
    }
    if (connect.will) {
        if (auto error = MqttTopicRules::topicNameError(connect.will->topic)) return QStringLiteral("Will: ") + *error;
    }
    return std::nullopt;
}

QString MqttProtocolClient::_describeRefusal(std::optional<QString> name, quint8 code, const MqttProperties& properties) {
    const std::optional<QString> reasonString = properties.string(MqttPropertyId::reasonString);
    // Falls back to a general "refused" text when the code has no description of its own.
    if (auto text = MqttReasonCodes::describe(name, code, reasonString)) return *text;
    return describeReasonCode(QStringLiteral("refused"), code, reasonString);
}

void MqttProtocolClient::setSessionState(std::shared_ptr<MqttSessionState> session) {
    // A null argument becomes a fresh state, because _openConnection dereferences `_session`
    // without a check.
    _session = session ? std::move(session) : std::make_shared<MqttSessionState>();
    if (_connection) _connection->setSessionState(_session);
}

void MqttProtocolClient::disconnect() {
    // The callbacks stay set here, unlike when a connection is replaced, so onClosed still reports
    // this end.
    if (_connection) _connection->disconnect();
}

void MqttProtocolClient::dropConnection() {
    if (_connection) _connection->drop();
}

bool MqttProtocolClient::isConnected() const { return _connection && _connection->isConnected(); }

void MqttProtocolClient::unsubscribe(const QString& topic) {
    if (!_connection || !_connection->isConnected()) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    _connection->unsubscribe({topic});
}

// Topic and payload are moved out, so the packet must not be used for them afterwards. The QoS is
// cast unchecked, which relies on MqttQos having the protocol's values 0, 1 and 2.
std::shared_ptr<ReceivedMqttMessage> MqttProtocolClient::_toMessage(MqttPublishPacket&& packet) {
    auto message = std::make_shared<ReceivedMqttMessage>();
    message->messageIdentifier = packet.packetId;
    message->topic = std::move(packet.topic);
    message->payload = std::move(packet.payload);
    message->qos = static_cast<MqttQos>(packet.qos);
    message->retain = packet.retain;
    return message;
}

void MqttProtocolClient::_addWillAndCredentials(MqttConnectPacket& p, const MqttSettings& settings,
                                                const std::optional<MqttWill>& will) {
    if (will) {
        MqttConnectWill w;
        w.topic = will->topic;
        w.payload = will->payload;
        w.qos = 1;
        w.retain = will->retain;
        p.will = std::move(w);
    }
    // The user name loses surrounding spaces, but the password is sent exactly as entered, since
    // spaces may belong to it.
    if (settings.username && !settings.username->isEmpty()) p.username = settings.username->trimmed();
    if (settings.password && !settings.password->isEmpty()) p.password = settings.password->toUtf8();
    // MQTT 3.1.1 forbids a password without a user name, so an empty one is sent along; MQTT 5
    // allows the password alone.
    if (p.password && !p.username && p.protocolLevel == MqttProtocolLevel::v311) p.username = QString();
}

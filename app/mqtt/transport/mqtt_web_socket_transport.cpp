/*
 * Carries MQTT bytes in binary WebSocket messages. open() wires the socket to an attempt object,
 * waits in completeOpening(), and only then connects the handlers for messages and disconnection.
 * A message goes straight to received() or into _held, which handOn() empties in order of arrival.
 * Closing detaches the socket from the transport and leaves it to delete itself.
 */
#include "app/mqtt/transport/mqtt_web_socket_transport.h"

#include "app/mqtt/transport/heap_huge_pages.h"
#include "app/mqtt/transport/mqtt_connect_error.h"
#include "app/mqtt/transport/mqtt_open_attempt.h"

#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

MqttWebSocketTransport::MqttWebSocketTransport(QUrl url, std::optional<QSslConfiguration> tls, QObject* parent)
    : MqttTransport(parent), _url(std::move(url)), _tls(std::move(tls)) {}

MqttWebSocketTransport::~MqttWebSocketTransport() {
    // The abort has to happen here: it calls hasSocket() and releaseSocket(), whose overrides are
    // gone by the time the base class destructor runs.
    beginDestroying();
    abort();
}

QUrl MqttWebSocketTransport::urlOf(const QString& serverAddress, int port) {
    QUrl url(serverAddress, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) || url.host().isEmpty()) {
        throw MqttConnectError(QStringLiteral("Invalid WebSocket address %1: only ws:// and wss:// addresses are supported").arg(serverAddress));
    }
    url.setPort(port);
    return url;
}

QCoro::Task<void> MqttWebSocketTransport::open() {
    _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    _socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    if (_tls) _socket->setSslConfiguration(*_tls);
    QWebSocket* socket = _socket;
    MqttOpenAttempt attempt(this, socket);
    QObject::connect(socket, &QWebSocket::connected, &attempt, &MqttOpenAttempt::succeed);
    QObject::connect(socket, &QWebSocket::sslErrors, &attempt, &MqttOpenAttempt::sslErrors);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &attempt,
                     [&attempt, socket](QAbstractSocket::SocketError error) { attempt.socketFailed(error, socket->errorString()); });
    // A disconnection before the attempt has ended means the handshake did not complete; the
    // peer's close reason is used when it gave one.
    QObject::connect(socket, &QWebSocket::disconnected, &attempt, [&attempt, socket] {
        attempt.closedDuringHandshake(socket->closeReason().isEmpty() ? QStringLiteral("The WebSocket handshake failed") : socket->closeReason());
    });

    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("mqtt")});
    socket->open(_url, options);
    co_await completeOpening(attempt);

    setOpen();
    QObject::connect(_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& message) {
        if (message.isEmpty()) return;
        // Qt wrote the message where the heap grew, if it did: the advice
        // covers what comes after it.
        HeapHugePages::adviseGrowth();
        // Passed on directly only when nothing waits, as it would otherwise overtake older
        // messages.
        if (receiving() && _held.isEmpty()) {
            Q_EMIT received(message);
        } else {
            _held.append(message);
        }
    });
    QObject::connect(_socket, &QWebSocket::disconnected, this,
                     [this] { connectionEnded(QStringLiteral("The broker closed the connection")); });
}

void MqttWebSocketTransport::handOn(bool all) {
    // A receiver may stop the receiving, close the transport or destroy it, so the loop tests
    // everything anew before each message.
    QPointer<MqttWebSocketTransport> self(this);
    while (self && _socket && (receiving() || all) && !_held.isEmpty()) {
        // Taken out before the signal, so that a nested call cannot deliver it twice.
        const QByteArray message = _held.takeFirst();
        Q_EMIT received(message);
        if (!all) {
            // One message per turn of the event loop; the rest at the next.
            if (self && _socket && receiving() && !_held.isEmpty()) queueHandOn();
            return;
        }
    }
}

void MqttWebSocketTransport::writeToSocket(const QByteArray& bytes) { _socket->sendBinaryMessage(bytes); }

QObject* MqttWebSocketTransport::releaseSocket(bool graceful) {
    QWebSocket* s = _socket;
    // close() and abort() have cleared the open flag by now, so a disconnection signalled from
    // here ends at the first check in connectionEnded().
    if (!graceful) s->abort();
    _socket = nullptr;
    QObject::disconnect(s, nullptr, this, nullptr);
    // Without a parent the socket outlives this transport, which may be in its destructor, and can
    // finish closing.
    s->setParent(nullptr);
    if (graceful) {
        // The closing handshake needs the loop: the socket goes once it is
        // done, or after a grace period.
        QObject::connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
        // With the socket as context, the timer lapses if the socket is deleted earlier.
        QTimer::singleShot(kLingerMs, s, &QObject::deleteLater);
        s->close();
    } else {
        s->deleteLater();
    }
    return s;
}

#include "app/mqtt/transport/mqtt_web_socket_transport.h"

#include "app/mqtt/transport/mqtt_connect_error.h"
#include "app/mqtt/transport/mqtt_signal_latch.h"
#include "app/mqtt/transport/mqtt_socket_transport.h"

#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

MqttWebSocketTransport::MqttWebSocketTransport(QUrl url, std::optional<QSslConfiguration> tls, QObject* parent)
    : MqttTransport(parent), _url(std::move(url)), _tls(std::move(tls)) {}

MqttWebSocketTransport::~MqttWebSocketTransport() {
    _destroying = true;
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
    QPointer<MqttWebSocketTransport> self(this);
    MqttSignalLatch latch;
    std::optional<QAbstractSocket::SocketError> failure;
    QString failureText;

    _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    _socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    if (_tls) _socket->setSslConfiguration(*_tls);
    QObject::connect(_socket, &QWebSocket::connected, &latch, &MqttSignalLatch::fire);
    QObject::connect(_socket, &QWebSocket::sslErrors, &latch, [&](const QList<QSslError>& errors) {
        if (!errors.isEmpty() && failureText.isEmpty()) failureText = errors.first().errorString();
    });
    QObject::connect(_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &latch, [&](QAbstractSocket::SocketError error) {
        if (!failure) failure = error;
        if (failureText.isEmpty() || MqttSocketTransport::isOsSocketError(error)) failureText = _socket->errorString();
        latch.fire();
    });
    QObject::connect(_socket, &QWebSocket::disconnected, &latch, [&] {
        if (!failure) failure = QAbstractSocket::RemoteHostClosedError;
        if (failureText.isEmpty()) {
            failureText = _socket->closeReason().isEmpty() ? QStringLiteral("The WebSocket handshake failed") : _socket->closeReason();
        }
        latch.fire();
    });

    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("mqtt")});
    _socket->open(_url, options);
    QObject::connect(this, &MqttTransport::cancelledWhileOpening, &latch, [&] {
        if (!failure) failure = QAbstractSocket::OperationError;
        failureText = QStringLiteral("The connection was closed while connecting");
        latch.fire();
    });
    _opening = true;
    co_await latch.wait();
    if (self) _opening = false;
    if (!self) throw MqttConnectError(QStringLiteral("The connection was discarded while opening"));
    if (_socket) QObject::disconnect(_socket, nullptr, &latch, nullptr);

    if (failure) {
        const QString text = failureText;
        const auto kind = *failure;
        abort();
        if (MqttSocketTransport::isOsSocketError(kind)) {
            throw MqttConnectError(QStringLiteral("Cannot connect to %1").arg(peerName()), text);
        }
        throw MqttConnectError(text);
    }

    _open = true;
    QObject::connect(_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& message) {
        if (message.isEmpty()) return;
        if (receiving() && _held.isEmpty()) {
            Q_EMIT received(message);
        } else {
            _held.append(message);
        }
    });
    QObject::connect(_socket, &QWebSocket::disconnected, this, [this] {
        if (!_open) return;
        QPointer<MqttWebSocketTransport> self(this);
        handOn(true);
        if (!self || !_open) return;
        _open = false;
        Q_EMIT closed(QStringLiteral("The broker closed the connection"));
    });
}

void MqttWebSocketTransport::handOn(bool all) {
    QPointer<MqttWebSocketTransport> self(this);
    while (self && _socket && (receiving() || all) && !_held.isEmpty()) {
        const QByteArray message = _held.takeFirst();
        Q_EMIT received(message);
        if (!all) {
            // One message per turn of the event loop; the rest at the next.
            if (self && _socket && receiving() && !_held.isEmpty()) queueHandOn();
            return;
        }
    }
}

void MqttWebSocketTransport::handOnWaiting() {
    if (_open) handOn(false);
}

void MqttWebSocketTransport::write(const QByteArray& bytes) {
    if (_socket && _open) _socket->sendBinaryMessage(bytes);
}

void MqttWebSocketTransport::close() {
    if (!_socket) return;
    if (_opening) {
        abort();
        return;
    }
    _open = false;
    QWebSocket* s = _socket;
    _socket = nullptr;
    QObject::disconnect(s, nullptr, this, nullptr);
    s->setParent(nullptr);
    // The closing handshake needs the loop: the socket goes once it is done,
    // or after a grace period.
    QObject::connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
    QTimer::singleShot(5000, s, &QObject::deleteLater);
    s->close();
}

void MqttWebSocketTransport::abort() {
    if (!_socket) return;
    _open = false;
    if (_opening && !_destroying) {
        _opening = false;
        Q_EMIT cancelledWhileOpening();
        if (!_socket) return;
    }
    _socket->abort();
    detach();
}

void MqttWebSocketTransport::detach() {
    QWebSocket* s = _socket;
    _socket = nullptr;
    QObject::disconnect(s, nullptr, this, nullptr);
    s->setParent(nullptr);
    s->deleteLater();
}

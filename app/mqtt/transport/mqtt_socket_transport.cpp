#include "app/mqtt/transport/mqtt_socket_transport.h"

#include "app/mqtt/transport/heap_huge_pages.h"
#include "app/mqtt/transport/mqtt_open_attempt.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>

#include <sys/socket.h>

MqttSocketTransport::MqttSocketTransport(QString host, quint16 port, std::optional<QSslConfiguration> tls, QObject* parent)
    : MqttTransport(parent), _host(std::move(host)), _port(port), _tls(std::move(tls)) {}

MqttSocketTransport::~MqttSocketTransport() {
    beginDestroying();
    abort();
}

// Plain TCP with nothing queued goes straight to the kernel. Qt's socket
// buffers every write and sends it on a later turn of the event loop, once
// the socket reports room: a sender of many small messages, such as a
// simulation, would pay two more turns of the loop for each message. What
// the kernel does not take at once, and everything after it, goes through
// Qt's buffer, which keeps the order and reports errors its own way.
void MqttSocketTransport::writeToSocket(const QByteArray& bytes) {
    if (!_tls && _socket->bytesToWrite() == 0 && _socket->state() == QAbstractSocket::ConnectedState) {
        const qintptr fd = _socket->socketDescriptor();
        if (fd >= 0) {
            const ssize_t sent =
                ::send(int(fd), bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent == bytes.size()) return;
            if (sent > 0) {
                _socket->write(bytes.constData() + sent, bytes.size() - sent);
                return;
            }
        }
    }
    _socket->write(bytes);
}

QString MqttSocketTransport::peerName() const { return _host + QLatin1Char(':') + QString::number(_port); }

QString MqttSocketTransport::openingStep() const {
    if (_tls && _tcpConnected) return QStringLiteral("The TLS handshake with ") + peerName();
    return QStringLiteral("The connection to ") + peerName();
}

QCoro::Task<void> MqttSocketTransport::open() {
    if (_tls) {
        auto* ssl = new QSslSocket(this);
        ssl->setSslConfiguration(*_tls);
        ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
        _socket = ssl;
    } else {
        _socket = new QTcpSocket(this);
    }
    QTcpSocket* socket = _socket;
    MqttOpenAttempt attempt(this, socket);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        QObject::connect(ssl, &QSslSocket::connected, &attempt, [this] { _tcpConnected = true; });
        QObject::connect(ssl, &QSslSocket::encrypted, &attempt, &MqttOpenAttempt::succeed);
        QObject::connect(ssl, &QSslSocket::sslErrors, &attempt, &MqttOpenAttempt::sslErrors);
    } else {
        QObject::connect(socket, &QTcpSocket::connected, &attempt, &MqttOpenAttempt::succeed);
    }
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &attempt, [&attempt, socket](QAbstractSocket::SocketError error) {
        attempt.socketFailed(error, socket->errorString());
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, &attempt, [&attempt] {
        attempt.closedDuringHandshake(QStringLiteral("The connection was closed during the handshake"));
    });

    if (_tls) {
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(_host, _port);
    } else {
        socket->connectToHost(_host, _port);
    }
    co_await completeOpening(attempt);

    setOpen();
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // small packets and acknowledgements go out at once
    // Qt buffers at most this much; past it the bytes wait in the network and
    // the broker is held back while the connection is not receiving.
    _socket->setReadBufferSize(kReadBufferBytes);
    QObject::connect(_socket, &QIODevice::readyRead, this, [this] { handOn(false); });
    QObject::connect(_socket, &QAbstractSocket::disconnected, this,
                     [this] { connectionEnded(QStringLiteral("The broker closed the connection")); });
    QObject::connect(_socket, &QAbstractSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError) { connectionEnded(_socket->errorString()); });
    // Bytes that came with the handshake.
    handOn(false);
}

void MqttSocketTransport::handOn(bool all) {
    QPointer<MqttSocketTransport> self(this);
    while (self && _socket && (receiving() || all)) {
        const qint64 available = std::min(_socket->bytesAvailable(), kChunkBytes);
        if (available <= 0) return;
        // A buffer of exactly the bytes read: a message kept from it pins
        // nothing larger than the read.
        QByteArray chunk(available, Qt::Uninitialized);
        // Before its first write: the chunk may be where the heap grew.
        HeapHugePages::adviseGrowth();
        const qint64 n = _socket->read(chunk.data(), available);
        if (n <= 0) return;
        if (n < available) chunk = QByteArray(chunk.constData(), n);
        Q_EMIT received(chunk);
        if (!all) {
            // One chunk per turn of the event loop; the rest at the next.
            if (self && _socket && receiving() && _socket->bytesAvailable() > 0) queueHandOn();
            return;
        }
    }
}

QObject* MqttSocketTransport::releaseSocket(bool graceful) {
    QTcpSocket* s = _socket;
    if (!graceful) s->abort();
    _socket = nullptr;
    QObject::disconnect(s, nullptr, this, nullptr);
    s->setParent(nullptr);
    if (graceful) {
        lingerAndClose(s);
    } else {
        s->deleteLater();
    }
    return s;
}

void MqttSocketTransport::lingerAndClose(QTcpSocket* s) {
    // Closing at once after the last packet (a DISCONNECT) loses it whenever
    // the broker still sends something: data that reaches a closed socket
    // draws a reset, and a reset makes the broker's side throw away what it
    // has not read yet, DISCONNECT included, so the broker would publish the
    // will. So the sending side is shut once everything is written, and the
    // socket reads and discards until the broker closes, or gives up after a
    // grace period.
    auto* ssl = qobject_cast<QSslSocket*>(s);
    auto written = [s, ssl] { return s->bytesToWrite() == 0 && (!ssl || ssl->encryptedBytesToWrite() == 0); };
    auto shutDown = [s, written] {
        if (!s->property("ombrixShutDown").toBool() && written() && s->socketDescriptor() != -1) {
            s->setProperty("ombrixShutDown", true);
            ::shutdown(int(s->socketDescriptor()), SHUT_WR);
        }
    };
    auto finish = [s] {
        s->abort();
        s->deleteLater();
    };
    QObject::connect(s, &QIODevice::readyRead, s, [s] { s->readAll(); });
    QObject::connect(s, &QIODevice::bytesWritten, s, shutDown);
    if (ssl) QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, s, shutDown);
    QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
    QObject::connect(s, &QAbstractSocket::errorOccurred, s, finish);
    QTimer::singleShot(kLingerMs, s, finish);
    if (s->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    s->flush();
    shutDown();
}

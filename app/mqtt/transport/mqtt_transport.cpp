/*
 * Holds what the transports share: the open flag, the bytes held for a write batch, and the one
 * queued hand-on. The subclass supplies the socket through hasSocket(), writeToSocket(),
 * releaseSocket() and handOn(). Its open() ends in completeOpening() and then calls setOpen(),
 * before which write() drops its bytes. Signal handlers may close or destroy the transport, so
 * state is settled before a signal goes out and checked again after it.
 */
#include "app/mqtt/transport/mqtt_transport.h"

#include "app/mqtt/transport/mqtt_connect_error.h"
#include "app/mqtt/transport/mqtt_open_attempt.h"
#include "app/mqtt/transport/mqtt_write_batch.h"

#include <QPointer>
#include <QTimer>
#include <utility>

void MqttTransport::setReceiving(bool receiving) {
    _receiving = receiving;
    if (receiving) queueHandOn();
}

void MqttTransport::queueHandOn() {
    if (_handOnQueued) return;
    _handOnQueued = true;
    QTimer::singleShot(0, this, [this] {
        _handOnQueued = false;
        if (_open) handOn(false);
    });
}

void MqttTransport::write(const QByteArray& bytes) {
    if (!_open || !hasSocket()) return;
    if (MqttWriteBatch::isOpen()) {
        // Enlists with the first bytes only, so a transport stands once in the batch however often
        // it writes.
        if (_held.isEmpty()) MqttWriteBatch::enlist(this);
        _held += bytes;
        return;
    }
    writeToSocket(bytes);
}

void MqttTransport::sendHeld() {
    if (_held.isEmpty()) return;
    // Emptied before the writing, so that a write made meanwhile within a batch finds nothing held
    // and enlists again.
    const QByteArray bytes = std::exchange(_held, QByteArray());
    if (_open && hasSocket()) writeToSocket(bytes);
}

void MqttTransport::close() {
    if (!hasSocket()) return;
    if (opening()) {
        abort();
        return;
    }
    sendHeld();
    _open = false;
    Q_EMIT socketReleased(releaseSocket(true));
}

void MqttTransport::abort() {
    _held.clear();
    if (!hasSocket()) return;
    _open = false;
    cancelOpening();
    // Handlers of the cancellation run at once and may already have released the socket.
    if (!hasSocket()) return;
    Q_EMIT socketReleased(releaseSocket(false));
}

void MqttTransport::connectionEnded(const QString& reason) {
    if (!_open) return;
    QPointer<MqttTransport> self(this);
    handOn(true);
    if (!self || !_open) return;
    _open = false;
    _held.clear();
    Q_EMIT closed(reason);
}

bool MqttTransport::isOsSocketError(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::AddressInUseError:
    case QAbstractSocket::SocketAddressNotAvailableError:
    case QAbstractSocket::TemporaryError: return true;
    default: return false;
    }
}

QCoro::Task<void> MqttTransport::completeOpening(MqttOpenAttempt& attempt) {
    QPointer<MqttTransport> self(this);
    _opening = true;
    co_await attempt._latch.wait();
    if (!self) throw MqttConnectError(QStringLiteral("The connection was discarded while opening"));
    // Cleared before the abort() below, so that a failed attempt is not announced as cancelled
    // too.
    _opening = false;
    attempt.settle();
    if (!attempt._failure) co_return;

    const QString text = attempt._failureText;
    const auto kind = *attempt._failure;
    abort();
    if (isOsSocketError(kind)) throw MqttConnectError(QStringLiteral("Cannot connect to %1").arg(peerName()), text);
    throw MqttConnectError(text);
}

void MqttTransport::cancelOpening() {
    if (!_opening || _destroying) return;
    _opening = false;
    Q_EMIT cancelledWhileOpening();
}

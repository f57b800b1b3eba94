/*
 * Turns socket reports into one outcome: the first error code, the most telling text, and a latch
 * that wakes the waiting opener. sslErrors only notes its text and leaves firing the latch to the
 * other reports.
 */
#include "app/mqtt/transport/mqtt_open_attempt.h"

#include "app/mqtt/transport/mqtt_transport.h"

MqttOpenAttempt::MqttOpenAttempt(MqttTransport* transport, QObject* socket) : _transport(transport), _socket(socket) {
    QObject::connect(transport, &MqttTransport::cancelledWhileOpening, this, &MqttOpenAttempt::cancel);
}

void MqttOpenAttempt::sslErrors(const QList<QSslError>& errors) {
    if (!errors.isEmpty() && _failureText.isEmpty()) _failureText = errors.first().errorString();
}

void MqttOpenAttempt::socketFailed(QAbstractSocket::SocketError error, const QString& errorString) {
    if (!_failure) _failure = error;
    // A certificate text noted earlier outlasts the general handshake error that follows, but an
    // operating system error replaces it.
    if (_failureText.isEmpty() || MqttTransport::isOsSocketError(error)) _failureText = errorString;
    _latch.fire();
}

void MqttOpenAttempt::closedDuringHandshake(const QString& text) {
    if (!_failure) _failure = QAbstractSocket::RemoteHostClosedError;
    if (_failureText.isEmpty()) _failureText = text;
    _latch.fire();
}

void MqttOpenAttempt::cancel() {
    if (!_failure) _failure = QAbstractSocket::OperationError;
    _failureText = QStringLiteral("The connection was closed while connecting");
    _latch.fire();
}

void MqttOpenAttempt::settle() {
    // Both are QPointers, as either object may be gone by now.
    if (_socket) QObject::disconnect(_socket, nullptr, this, nullptr);
    if (_transport) QObject::disconnect(_transport, nullptr, this, nullptr);
}

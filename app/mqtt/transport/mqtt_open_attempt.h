#pragma once

#include "app/mqtt/transport/mqtt_signal_latch.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <optional>

class MqttTransport;

// One run of a transport's `open`: it gathers what the socket reports until
// the connection is up (`succeed`) or has failed. A `close` or `abort` of the
// transport while it runs fails it. The transport connects its socket's
// signals to these functions with the attempt as their context, starts the
// connection and awaits `MqttTransport::completeOpening`, which turns a
// failure into the connect error.
class MqttOpenAttempt : public QObject {
    Q_OBJECT
public:
    MqttOpenAttempt(MqttTransport* transport, QObject* socket);

    // The connection (and its handshakes) is up.
    void succeed() { _latch.fire(); }
    // Certificate errors are never ignored: the handshake fails with the
    // first error's text.
    void sslErrors(const QList<QSslError>& errors);
    // A socket error; `errorString` is the socket's text for it.
    void socketFailed(QAbstractSocket::SocketError error, const QString& errorString);
    // The peer closed during the handshake; `text` says so when nothing more
    // precise came before.
    void closedDuringHandshake(const QString& text);

private:
    friend class MqttTransport;
    void cancel();
    // Stops listening to the socket and the transport once the attempt has
    // ended.
    void settle();

    MqttSignalLatch _latch;
    QPointer<QObject> _transport;
    QPointer<QObject> _socket;
    std::optional<QAbstractSocket::SocketError> _failure;
    QString _failureText;
};

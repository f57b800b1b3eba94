#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// The byte stream under an MQTT connection: TCP, TLS over TCP, WebSocket or
// secure WebSocket. Every chunk the network delivers is handed on as it
// came, so that the connection can treat one read as one batch.
class MqttTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the network connection (and the TLS and WebSocket handshakes).
    // Throws MqttConnectError.
    virtual QCoro::Task<void> open() = 0;
    virtual void write(const QByteArray& bytes) = 0;
    // Sends what is queued, then closes.
    virtual void close() = 0;
    // Closes at once, dropping what is queued.
    virtual void abort() = 0;
    // "host:port" or the URL, for messages.
    virtual QString peerName() const = 0;

Q_SIGNALS:
    void received(const QByteArray& chunk);
    // The connection ended without `close` or `abort` from this side.
    void closed(const QString& reason);
    // `close` or `abort` came while `open` was still running: it fails.
    void cancelledWhileOpening();
};

#pragma once

#include "app/mqtt/transport/mqtt_transport.h"

#include <QSslConfiguration>
#include <QUrl>
#include <optional>

class QWebSocket;

// MQTT over WebSocket ("ws") or secure WebSocket ("wss"), with the
// subprotocol "mqtt". Packets travel in binary messages.
class MqttWebSocketTransport : public MqttTransport {
    Q_OBJECT
public:
    MqttWebSocketTransport(QUrl url, std::optional<QSslConfiguration> tls, QObject* parent = nullptr);
    ~MqttWebSocketTransport() override;

    QCoro::Task<void> open() override;
    QString peerName() const override { return _url.toString(); }
    QString openingStep() const override { return QStringLiteral("The WebSocket handshake with ") + peerName(); }
    bool hasWaiting() const override { return !_held.isEmpty(); }

    // The URL of a server address "ws://host[/path]" or "wss://…" with the
    // port put in; throws MqttConnectError for any other scheme.
    static QUrl urlOf(const QString& serverAddress, int port);

    // The largest WebSocket message (and frame) accepted from the broker:
    // the largest MQTT packet (a remaining length of 268,435,455 bytes and
    // its fixed header), as over TCP. QWebSocket would otherwise collect
    // messages of up to 2 GiB; a larger one closes the connection as soon as
    // its frame header declares it.
    static constexpr quint64 kMaxMessageBytes = 268'435'460;

protected:
    void handOn(bool all) override;
    bool hasSocket() const override { return _socket; }
    void writeToSocket(const QByteArray& bytes) override;
    QObject* releaseSocket(bool graceful) override;

private:

    QUrl _url;
    std::optional<QSslConfiguration> _tls;
    QWebSocket* _socket = nullptr;
    // QWebSocket reads its socket whatever we do: while not receiving, the
    // messages wait here (the broker is not held back on this transport).
    QList<QByteArray> _held;
};

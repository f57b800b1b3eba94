#pragma once

#include "app/mqtt/transport/mqtt_transport.h"

#include <QAbstractSocket>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <optional>

// MQTT over plain TCP, or over TLS when a TLS configuration is given. TLS
// always verifies the broker's certificate chain and host name.
class MqttSocketTransport : public MqttTransport {
    Q_OBJECT
public:
    MqttSocketTransport(QString host, quint16 port, std::optional<QSslConfiguration> tls, QObject* parent = nullptr);
    ~MqttSocketTransport() override;

    QCoro::Task<void> open() override;
    QString peerName() const override;
    QString openingStep() const override;
    bool hasWaiting() const override { return _socket && _socket->bytesAvailable() > 0; }

    // The most that Qt buffers for us.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;
    // The largest chunk handed on: below the size from which malloc maps
    // fresh pages for each block (128 KiB), which would fault on every read.
    static constexpr qint64 kChunkBytes = 64 * 1024;

protected:
    // Hands on what Qt has buffered in a chunk of its exact size, while
    // receiving; one chunk per turn of the event loop, or, with `all`,
    // everything whatever the setting.
    void handOn(bool all) override;
    bool hasSocket() const override { return _socket; }
    void writeToSocket(const QByteArray& bytes) override;
    QObject* releaseSocket(bool graceful) override;

private:
    static void lingerAndClose(QTcpSocket* socket);

    QString _host;
    quint16 _port;
    std::optional<QSslConfiguration> _tls;
    QTcpSocket* _socket = nullptr;
    bool _tcpConnected = false;
};

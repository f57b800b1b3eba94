#pragma once

// A broker under the test's control, speaking our own codec: it reads the
// client's packets one by one and answers only what the test tells it to,
// so that a test can send what a real broker would not (a topic alias, a
// wrong acknowledgement, a resumed session with unfinished exchanges).

#include "app/mqtt/codec/mqtt_frame_reader.h"
#include "app/mqtt/codec/mqtt_packet.h"
#include "app/mqtt/mqtt_settings.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace test_support {

class FakeMqttBroker {
public:
    explicit FakeMqttBroker(MqttProtocolLevel level = MqttProtocolLevel::v5) : _level(level) {
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                _socket = s;
                _frames = MqttFrameReader();
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    ++disconnects;
                    s->deleteLater();
                });
            }
        });
        _server.listen(QHostAddress::LocalHost);
    }

    MqttSettings settings(const QString& clientId = QStringLiteral("fake-client")) const {
        MqttSettings s(QStringLiteral("127.0.0.1"), clientId, _server.serverPort());
        s.protocolVersion = _level == MqttProtocolLevel::v5 ? MqttProtocolVersion::v5 : MqttProtocolVersion::v311;
        return s;
    }

    // Called for every packet the client sends; the default answers CONNECT
    // with an accepting CONNACK (see `connack`) and nothing else.
    std::function<void(FakeMqttBroker& broker, const MqttPacket& packet)> onPacket;
    // The CONNACK that the default answer sends.
    MqttConnackPacket connack;

    void send(const MqttPacket& packet) {
        if (_socket) _socket->write(MqttPacketCodec::encode(packet, _level));
    }
    void sendBytes(const QByteArray& bytes) {
        if (_socket) _socket->write(bytes);
    }
    // Closes the client's connection once what was written has gone out.
    void close() {
        if (_socket) _socket->disconnectFromHost();
    }
    // Closes the client's connection at once.
    void cut() {
        if (_socket) _socket->abort();
    }
    bool clientConnected() const { return _socket && _socket->state() == QAbstractSocket::ConnectedState; }

    QList<MqttPacket> received;  // every packet of every connection, in order
    int connections = 0;
    int disconnects = 0;

    // The received packets of one kind.
    template <typename T>
    QList<T> receivedOf(MqttPacketType type = T::kType) const {
        QList<T> out;
        for (const MqttPacket& p : received) {
            if (MqttPacketCodec::typeOf(p) != type) continue;
            if (const T* t = std::get_if<T>(&p)) out.append(*t);
        }
        return out;
    }

private:
    void read(QTcpSocket* s) {
        if (s != _socket) return;
        _frames.append(s->readAll());
        MqttFrame frame;
        while (_frames.next(frame)) {
            MqttPacket packet = MqttPacketCodec::decode(frame, _frames.buffer(), _level);
            received.append(packet);
            if (onPacket) {
                onPacket(*this, packet);
            } else if (MqttPacketCodec::typeOf(packet) == MqttPacketType::connect) {
                send(connack);
            }
            if (!_socket) return;
        }
    }

    MqttProtocolLevel _level;
    QTcpServer _server;
    QPointer<QTcpSocket> _socket;
    MqttFrameReader _frames;
};

}  // namespace test_support

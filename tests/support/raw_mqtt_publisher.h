#pragma once

// A plain MQTT 3.1.1 publisher on POSIX sockets for tests that load a
// window with traffic: it shares no code and no thread with the client
// under test, so that what the window's event loop does is the window's
// own work. QoS 0 only; it sends, waits for nothing but the CONNACK.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace test_support {

class RawMqttPublisher {
public:
    RawMqttPublisher() = default;
    RawMqttPublisher(const RawMqttPublisher&) = delete;
    RawMqttPublisher& operator=(const RawMqttPublisher&) = delete;
    ~RawMqttPublisher() { close(); }

    // Connects to a broker on 127.0.0.1 and waits for its CONNACK; false
    // on any failure.
    bool connect(quint16 port, const QByteArray& clientId) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_fd < 0) return false;
        const int one = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        QByteArray body;
        appendText(body, "MQTT");
        body.append(char(4));            // protocol level 3.1.1
        body.append(char(0x02));         // clean session
        body.append("\x00\x3c", 2);      // keep alive 60 s
        appendText(body, clientId);
        if (!sendPacket(0x10, body)) return false;
        char ack[4];
        qsizetype got = 0;
        while (got < 4) {
            const ssize_t n = ::recv(_fd, ack + got, std::size_t(4 - got), 0);
            if (n <= 0) return false;
            got += n;
        }
        return ack[0] == 0x20 && ack[3] == 0;
    }

    // One QoS 0 PUBLISH; false when the socket failed.
    bool publish(const QByteArray& topic, const QByteArray& payload) {
        QByteArray body;
        body.reserve(topic.size() + payload.size() + 2);
        appendText(body, topic);
        body.append(payload);
        return sendPacket(0x30, body);
    }

    // A DISCONNECT, then closes the socket.
    void close() {
        if (_fd < 0) return;
        sendPacket(char(0xE0), QByteArray());
        ::close(_fd);
        _fd = -1;
    }

private:
    static void appendText(QByteArray& out, const QByteArray& text) {
        out.append(char((text.size() >> 8) & 0xff));
        out.append(char(text.size() & 0xff));
        out.append(text);
    }

    bool sendPacket(char type, const QByteArray& body) {
        QByteArray packet;
        packet.reserve(body.size() + 5);
        packet.append(type);
        qsizetype length = body.size();
        do {
            char digit = char(length % 128);
            length /= 128;
            if (length > 0) digit = char(digit | 0x80);
            packet.append(digit);
        } while (length > 0);
        packet.append(body);
        qsizetype sent = 0;
        while (sent < packet.size()) {
            const ssize_t n = ::send(_fd, packet.constData() + sent, std::size_t(packet.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    int _fd = -1;
};

}  // namespace test_support

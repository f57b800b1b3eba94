/*
 * Lets a test inspect the exact HTTP requests a client sends and control when the replies go out.
 * Bytes from each connection gather in a buffer of its own until they form a complete request,
 * which is recorded while its socket joins a waiting list. Releasing empties that list and answers
 * each socket with the status and body set at that moment. It all runs on Qt signals, so the event
 * loop must turn for requests to arrive.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace test_support {

// A plain HTTP server on loopback that keeps every request whole (request
// line, headers, body) and answers with the given status (and body, when
// one is set), at once or when released.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray requestLine;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // Gives the values in order of arrival, so a test can spot a header sent twice; the list
        // is empty when the header is absent.
        QList<QByteArray> header(const QByteArray& name) const {
            QList<QByteArray> values;
            for (const auto& [n, v] : headers)
                if (n.compare(name, Qt::CaseInsensitive) == 0) values.append(v);
            return values;
        }
    };

    explicit LoopbackHttpServer(QByteArray status = "200 OK", bool holdAnswers = false)
        : _status(std::move(status)), _holding(holdAnswers) {
        // Port 0 lets the system pick a free port, which endpoint() reads back.
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                // The readyRead handler shares ownership of the buffer, which so outlives this
                // loop and collects a request that comes in several pieces.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    if (auto request = parse(*buffer)) {
                        requests.push_back(*request);
                        buffer->clear();
                        _waiting.push_back(socket);
                        // When holding, the socket stays queued until the test calls release();
                        // requests that come after that call wait for the next one.
                        if (!_holding) release();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Any path: the sender posts to the root path of whatever it is given.
    QUrl endpoint(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
    }

    // The body of every answer from now on (none by default).
    void setBody(QByteArray body, QByteArray contentType) {
        // Answers still held get this body too, since release() reads it only when it writes.
        _body = std::move(body);
        _contentType = std::move(contentType);
    }

    // The path of a request ("/18/1/2.png"), from its request line.
    static QByteArray pathOf(const Request& request) { return request.requestLine.split(' ').value(1); }

    // Answers every request received so far.
    void release() {
        // The list is emptied before anything is written, so a later release() does not answer the
        // same sockets again.
        for (QTcpSocket* socket : std::exchange(_waiting, {})) {
            // A redirect status such as "302 Found" needs a target; the relative path leads a
            // client that follows it back to this server.
            const QByteArray location = _status.startsWith('3') ? QByteArray("Location: /moved\r\n") : QByteArray();
            const QByteArray type = _contentType.isEmpty() ? QByteArray() : "Content-Type: " + _contentType + "\r\n";
            socket->write("HTTP/1.1 " + _status + "\r\n" + location + type + "Content-Length: " +
                          QByteArray::number(_body.size()) + "\r\nConnection: close\r\n\r\n" + _body);
            // Closes only after the pending bytes are written, matching the "Connection: close"
            // header.
            socket->disconnectFromHost();
        }
    }

    std::vector<Request> requests;

private:
    static std::optional<Request> parse(const QByteArray& data) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        // The blank line after the headers has not come yet, so the caller keeps its buffer and
        // tries again on the next bytes.
        if (end < 0) return std::nullopt;
        Request request;
        const QList<QByteArray> lines = data.left(end).split('\n');
        request.requestLine = lines.value(0).trimmed();
        // Stays 0 without a Content-Length header, and the request then counts as complete with an
        // empty body.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            if (line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0) length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // With the headers ending at 50 and 60 bytes received, 6 bytes of body are here; a
        // Content-Length of 10 means waiting for 4 more.
        if (data.size() - end - 4 < length) return std::nullopt;
        request.body = data.mid(end + 4, length);
        return request;
    }

    QTcpServer _server;
    QByteArray _status;
    QByteArray _body;
    QByteArray _contentType;
    bool _holding;
    std::vector<QTcpSocket*> _waiting;
};

}  // namespace test_support

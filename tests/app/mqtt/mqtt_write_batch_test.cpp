// What a plain TCP transport writes, and when it leaves: a peer of our own
// (a listening socket read without an event loop) sees the bytes.

#include "app/mqtt/transport/mqtt_socket_transport.h"
#include "app/mqtt/transport/mqtt_write_batch.h"
#include "run_task.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using test_support::runTask;

namespace {

// A TCP listener on a free loopback port and the one connection it takes.
class RawPeer {
public:
    // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
    // Tests can then run side by side without agreeing on a number.
    RawPeer() {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~RawPeer() {
        // Still -1 when accept() was never called.
        if (_connection >= 0) ::close(_connection);
        ::close(_listener);
    }
    quint16 port() const { return _port; }
    void accept() { _connection = ::accept(_listener, nullptr, nullptr); }

    // What arrives within `ms` (until the stream ends, or nothing more comes
    // for a moment); `ended` tells whether the stream ended.
    QByteArray read(int ms, bool* ended = nullptr) {
        QByteArray got;
        for (;;) {
            pollfd p{_connection, POLLIN, 0};
            // Waits up to `ms` for the first bytes, then only 50 ms for each further piece, so a
            // caller expecting data may pass a long limit without paying for it. Silence returns
            // what was gathered and leaves `ended` as it was, so the caller must set it to false
            // first.
            if (::poll(&p, 1, got.isEmpty() ? ms : 50) <= 0) break;
            char chunk[4096];
            const ssize_t n = ::recv(_connection, chunk, sizeof chunk, 0);
            // Zero is an orderly close; a negative result, such as a reset connection, counts as
            // the end too.
            if (n <= 0) {
                if (ended) *ended = true;
                break;
            }
            got.append(chunk, n);
        }
        return got;
    }

private:
    int _listener = -1;
    int _connection = -1;
    quint16 _port = 0;
};

// Connects first and accepts second on the same thread. This cannot deadlock, because the kernel
// completes the handshake for a listening socket and queues the connection until the blocking
// accept() takes it.
std::unique_ptr<MqttSocketTransport> openTo(RawPeer& peer) {
    auto transport = std::make_unique<MqttSocketTransport>(QStringLiteral("127.0.0.1"), peer.port(), std::nullopt);
    runTask(transport->open());
    peer.accept();
    return transport;
}

}  // namespace

TEST(MqttWriteBatch, APlainWriteLeavesWithoutATurnOfTheEventLoop) {
    RawPeer peer;
    auto transport = openTo(peer);
    transport->write("first");
    transport->write("second");
    // No event processing here: the bytes are already with the kernel.
    EXPECT_EQ(peer.read(2000), QByteArray("firstsecond"));
}

TEST(MqttWriteBatch, WritesWaitForTheOutermostBatchAndLeaveInOrder) {
    RawPeer peer;
    auto transport = openTo(peer);
    {
        const MqttWriteBatch outer;
        transport->write("a");
        {
            const MqttWriteBatch inner;
            // The end of the inner batch must send nothing: if it did, the read below would see
            // "ab".
            transport->write("b");
        }
        transport->write("c");
        // A turn of the event loop must not release the bytes either, so the silence that follows
        // is due to the batch alone.
        QCoreApplication::processEvents();
        EXPECT_EQ(peer.read(200), QByteArray());
    }
    EXPECT_EQ(peer.read(2000), QByteArray("abc"));
    // With no batch open any more, a write leaves at once again.
    transport->write("d");
    EXPECT_EQ(peer.read(2000), QByteArray("d"));
}

TEST(MqttWriteBatch, CloseWithinABatchSendsWhatWaitsAbortDropsIt) {
    for (const bool graceful : {true, false}) {
        SCOPED_TRACE(graceful ? "close" : "abort");
        RawPeer peer;
        auto transport = openTo(peer);
        {
            const MqttWriteBatch batch;
            transport->write("waiting");
            if (graceful) {
                transport->close();
            } else {
                transport->abort();
            }
            // Written after the close or abort, so it must not reach the peer in either case, not
            // even when the batch ends.
            transport->write("after");
        }
        bool ended = false;
        QByteArray got;
        // Both ends live on this thread, so turns of the event loop alternate with short reads
        // until the stream ends. Forty rounds of up to 50 ms of silence give it about two seconds.
        for (int i = 0; i < 40 && !ended; ++i) {
            QCoreApplication::processEvents();
            got += peer.read(50, &ended);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(got, graceful ? QByteArray("waiting") : QByteArray());
    }
}

TEST(MqttWriteBatch, ATransportDestroyedWithinABatchIsForgotten) {
    RawPeer peer;
    auto transport = openTo(peer);
    {
        const MqttWriteBatch batch;
        transport->write("lost");
        // The transport goes while its bytes still wait and before the batch ends. The end of the
        // batch must therefore no longer reach for it, and "lost" never arrives.
        transport.reset();
    }
    bool ended = false;
    EXPECT_EQ(peer.read(2000, &ended), QByteArray());
}

#pragma once

#include "app/mqtt/codec/mqtt_packet.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MqttTransport;

// One packet as the receive thread read it: a PUBLISH in `publish`, any
// other packet in `other`. `bytes` is its size on the wire.
struct MqttReceivedPacket {
    MqttReceivedPacket() = default;
    MqttReceivedPacket(MqttReceivedPacket&&) noexcept = default;
    MqttReceivedPacket& operator=(MqttReceivedPacket&&) noexcept = default;

    MqttPublishPacket publish;
    std::unique_ptr<MqttPacket> other;
    qsizetype bytes = 0;
};

// What the receive thread hands to the event loop at once: the packets read
// since the last hand-off, in arrival order, then, when reading stopped
// there, the reason.
struct MqttReceivedPackets {
    std::vector<MqttReceivedPacket> packets;
    // The bytes after the packets do not form a packet: reading stopped.
    std::optional<QString> malformed;
    // The connection ended (not on close or abort from this side), after
    // the packets.
    std::optional<QString> closed;
};

// The network side of one MQTT connection on a thread of its own: once the
// transport is open, it moves to a worker thread, which reads the socket,
// splits the byte stream into packets and decodes them (PUBLISH packets into
// the records that the messages are built from). The worker hands what it
// read to the event loop in whole hand-offs: when packets arrive while the
// loop has not yet taken the last ones, they join them, so there is one
// wake-up of the loop per hand-off, never one per message. Under dense
// traffic the worker lets the bytes gather for a moment between reads (ten
// milliseconds at most, less when the loop has bytes to send), so hand-offs
// come about a hundred a second, not one per network segment.
//
// What runs where:
// - worker thread: the transport and its socket (reads, writes, TLS, the
//   WebSocket frames, the graceful close and its lingering), the frame
//   splitting and packet decoding;
// - event loop (the owner, MqttConnection): everything that answers or
//   remembers: the CONNACK, acknowledgements, the QoS 2 exchange, topic
//   checks, keep-alive, subscriptions, the session state and every event.
//   It writes through `write`, in order; the worker sends the bytes as soon
//   as it wakes, before any later close or abort.
// The two share only a small locked record (the packets waiting for the
// loop, the bytes waiting for the socket, the counts below); no packet or
// message is touched by both at once.
//
// Back-pressure: the packets handed over and not yet `handled` by the loop
// are counted. Past kInFlightMessages or kInFlightBytes the worker stops
// reading; the socket's buffer fills, TCP holds the broker back. It reads
// again once the loop has worked the count down to half.
//
// The owner lives on the event loop. Destroying it aborts the connection
// unless it was closed; the worker thread ends by itself once its socket is
// gone (a graceful close lingers at most MqttTransport::kLingerMs).
class MqttReceiveThread : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kInFlightMessages = 20000;
    static constexpr qsizetype kInFlightBytes = 8 * 1024 * 1024;

    MqttReceiveThread(MqttProtocolLevel level, QObject* parent = nullptr);
    ~MqttReceiveThread() override;

    // Takes over an open transport that is not receiving (setReceiving
    // false) and has no parent; from here on only this object uses it.
    void start(MqttTransport* transport);
    // Sends the bytes, after those written before.
    void write(const QByteArray& bytes);
    // Sends what was written, then closes gracefully. Nothing more is
    // handed to the loop.
    void close();
    // Closes at once; what was written and not yet sent is dropped. Nothing
    // more is handed to the loop.
    void abort();
    bool ended() const { return _ended; }

    // Moves what waits for the loop to the end of `into`.
    void take(MqttReceivedPackets& into);
    // The loop has worked off this many of the packets taken.
    void handled(qsizetype packets, qsizetype bytes);

    // Packets (or the end of the connection) wait for `take`: called once
    // per hand-off, on the event loop.
    std::function<void()> onReady;

    // The bytes of the packets handed over and not yet handled.
    qsizetype inFlightBytes() const;

    // The number of worker threads running in this process (for tests).
    static int runningThreads();
    // Waits until no worker runs any more, at most `limit`; false when one
    // still does. At exit: a connection closed just before may still be
    // handing its last bytes to the broker (a graceful close lingers).
    static bool waitForThreads(std::chrono::milliseconds limit);

    struct Shared;
    class Worker;

private:
    std::shared_ptr<Shared> _shared;
    MqttProtocolLevel _level;
    // Deletes itself once finished.
    QPointer<QThread> _thread;
    bool _ended = false;
    bool _closed = false;
};

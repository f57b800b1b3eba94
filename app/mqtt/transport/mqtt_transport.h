#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class MqttOpenAttempt;

// The byte stream under an MQTT connection: TCP, TLS over TCP, WebSocket or
// secure WebSocket. What the network delivers is handed on in chunks, each
// in a buffer of its own exact size, so that the connection can treat one
// read as one batch. The connection can stop the stream while it works off
// what it holds: the transport then leaves what comes in the network, so
// that a broker that sends faster than we read is slowed down, not us.
class MqttTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the network connection (and the TLS and WebSocket handshakes).
    // Throws MqttConnectError.
    virtual QCoro::Task<void> open() = 0;
    // Queues the bytes while the transport is open; dropped otherwise.
    // Within an MqttWriteBatch they wait for the batch to close.
    void write(const QByteArray& bytes);
    // Writes what waits for a batch (by the batch, or before closing).
    void sendHeld();
    // Sends what is queued, then closes; while `open` runs, aborts.
    void close();
    // Closes at once, dropping what is queued.
    void abort();
    // "host:port" or the URL, for messages.
    virtual QString peerName() const = 0;
    // What `open` waits for now, as the subject of a sentence: "The TLS
    // handshake with host:port".
    virtual QString openingStep() const = 0;
    // Stops (false) or resumes (true) handing on received bytes; on at the
    // start. What waits is handed on from the next turn of the event loop
    // after resuming, and, whatever the setting, before `closed`.
    void setReceiving(bool receiving);
    // Received bytes wait here to be handed on (a backlog, or what came in
    // while not receiving).
    virtual bool hasWaiting() const = 0;

    // The operating system's socket errors, as opposed to TLS, proxy and
    // protocol errors.
    static bool isOsSocketError(QAbstractSocket::SocketError error);

protected:
    // The end of `open` that every transport shares, once its connection is
    // under way: waits until `attempt` ends; when it failed, aborts and
    // throws MqttConnectError (an operating system's socket error as "Cannot
    // connect to <peer>" with the system's text).
    QCoro::Task<void> completeOpening(MqttOpenAttempt& attempt);
    // `open` is waiting for the connection.
    bool opening() const { return _opening; }
    // For `abort`: the `open` under way fails, as cancelled (not while the
    // transport is being destroyed). Its handlers may run at once.
    void cancelOpening();
    // From the destructor, before it aborts: nothing is cancelled any more.
    void beginDestroying() { _destroying = true; }

    bool receiving() const { return _receiving; }
    // Hands on, at the next turn of the event loop, what waits (once
    // however often it is asked for before then).
    void queueHandOn();
    // Hands on what waits while receiving: the next chunk, or with `all`
    // everything whatever the setting.
    virtual void handOn(bool all) = 0;

    // Once `open` succeeded, until close, abort or the end of the connection.
    bool isOpen() const { return _open; }
    void setOpen() { _open = true; }
    // The connection ended from the other side or the network: hands on
    // what waits, then `closed` (once, and never after close or abort).
    void connectionEnded(const QString& reason);

    // The socket, for the shared close and abort: whether there is one, and
    // the writing of bytes to it.
    virtual bool hasSocket() const = 0;
    virtual void writeToSocket(const QByteArray& bytes) = 0;
    // Lets go of the socket: this transport hears nothing from it any more.
    // Gracefully, the socket sends what is queued and ends the connection
    // as its protocol wants; otherwise it is aborted. Either way it deletes
    // itself once done (a graceful end takes at most kLingerMs). Returns it.
    virtual QObject* releaseSocket(bool graceful) = 0;

public:
    // The longest a released socket stays to finish a graceful end.
    static constexpr int kLingerMs = 5000;

private:
    bool _receiving = true;
    bool _open = false;
    bool _handOnQueued = false;
    bool _opening = false;
    bool _destroying = false;
    // Written within an MqttWriteBatch, not yet sent.
    QByteArray _held;

Q_SIGNALS:
    void received(const QByteArray& chunk);
    // The connection ended without `close` or `abort` from this side.
    void closed(const QString& reason);
    // `close` or `abort` came while `open` was still running: it fails.
    void cancelledWhileOpening();
    // `close` or `abort` let go of the socket, which finishes on its own and
    // is destroyed when done (for an owner that must outlive it: a thread).
    void socketReleased(QObject* socket);
};

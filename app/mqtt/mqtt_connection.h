#pragma once

#include "app/mqtt/codec/mqtt_frame_reader.h"
#include "app/mqtt/codec/mqtt_packet.h"
#include "app/mqtt/mqtt_receive_thread.h"
#include "app/mqtt/mqtt_session_state.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <vector>
#include <functional>
#include <memory>
#include <optional>

class MqttSignalLatch;
class MqttTransport;

// The keep-alive period that the CONNECT announces, and the connect deadline:
// how long opening the network connection may take (the TCP connection, the
// TLS handshake, the WebSocket upgrade, whichever the transport has), and
// then how long the CONNACK is awaited once it stands.
struct MqttConnectionTiming {
    int keepAliveSeconds = 20;
    int connectTimeoutMs = 15000;
};

// One MQTT connection over a transport, for either protocol version: the
// CONNECT/CONNACK exchange, keep-alive, packet identifiers, the QoS 1 and 2
// exchanges in both directions, the protocol trace, and the received PUBLISH
// packets handed on in batches, one batch per network read. The sessions
// (MQTT 3.1.1 and MQTT 5) sit on it.
//
// It obeys what an MQTT 5 broker says in its CONNACK: never more QoS 1 and 2
// messages in flight than its Receive Maximum (further messages wait in
// order), no PUBLISH over its Maximum Packet Size, above its Maximum QoS or
// retained when it keeps no retained messages, and its Server Keep Alive in
// place of ours. What it refuses to send it refuses at once, with
// VlmServiceException (MqttRequestRefused), and the connection stays.
//
// Everything here runs on the event loop. With the receive thread on
// (setReceiveThread), the network side moves to a worker once the transport
// is open (see MqttReceiveThread): socket reads and writes, frame splitting
// and packet decoding run there, and the decoded packets come back in whole
// hand-offs. What answers and remembers stays here, in the order the packets
// arrived: the CONNACK, PUBACK/PUBREC/PUBREL/PUBCOMP in both directions,
// PINGREQ and keep-alive, topic checks (no topic aliases), subscriptions,
// the session state, the batches handed to onPublishBatch and every other
// callback. Writes (acknowledgements, publishes, DISCONNECT) go to the
// worker in the order they are made, and close and abort follow them.
// Without it (the default), the transport is read here as well.
class MqttConnection : public QObject {
    Q_OBJECT
public:
    enum class State { disconnected, connecting, connected };

    using Timing = MqttConnectionTiming;

    // `session` holds what outlives this network connection; without one the
    // connection keeps a state of its own.
    explicit MqttConnection(MqttProtocolLevel level, Timing timing = {}, std::shared_ptr<MqttSessionState> session = {},
                            QObject* parent = nullptr);
    ~MqttConnection() override;

    // Opens the transport, sends CONNECT and waits for the CONNACK. Returns
    // the CONNACK, accepted or not; a refused connection is closed. Throws
    // MqttConnectError when the network, TLS or WebSocket layer fails or does
    // not finish its handshake in time, when no CONNACK comes in time, and when the broker closes the connection or
    // sends something else first. When the broker resumed the session, its
    // unfinished messages have been sent again by the time this returns.
    QCoro::Task<MqttConnackPacket> connect(std::unique_ptr<MqttTransport> transport, MqttConnectPacket packet);

    // Reads the network on a worker thread of its own (see above); set it
    // before `connect`. Off by default.
    void setReceiveThread(bool on) { _useReceiveThread = on; }
    bool receiveThread() const { return _useReceiveThread; }

    State state() const { return _state; }
    bool isConnected() const { return _state == State::connected; }
    MqttProtocolLevel level() const { return _level; }
    const Timing& timing() const { return _timing; }
    // The keep-alive period in use: ours, or the broker's Server Keep Alive.
    int keepAliveSeconds() const { return _keepAliveSeconds; }
    // QoS 1 and 2 messages sent and not yet finished by the broker.
    qsizetype inFlight() const { return _session->outgoing.size(); }
    // What outlives this network connection; the protocol client hands a
    // connection that it leaves behind (an overtaken connect) a fresh one.
    void setSessionState(std::shared_ptr<MqttSessionState> session) { _session = std::move(session); }
    // Bytes received and not yet read as packets (a backlog being worked
    // off); with the receive thread, those it handed over and not yet read.
    qsizetype unreadBytes() const { return _worker ? _worker->inFlightBytes() : _frames.pendingBytes(); }
    // Messages waiting for the broker's Receive Maximum.
    qsizetype waiting() const { return qsizetype(_session->waiting.size()); }

    // Sends DISCONNECT, then closes the network connection; onClosed follows.
    void disconnect(const MqttDisconnectPacket& packet = {});
    // Closes the network connection without DISCONNECT, so that the broker
    // publishes the will; onClosed follows.
    void drop();

    // Sends the message, or queues it behind the messages in flight when the
    // broker's Receive Maximum is reached. Throws StateError when not
    // connected, VlmServiceException (MqttRequestRefused) for a topic, a
    // property text, a size, a QoS or a retain flag that the broker does not
    // take.
    void publish(MqttPublishPacket packet);
    // Each returns the packet identifier. Throws StateError when not
    // connected, VlmServiceException (MqttRequestRefused) for a malformed
    // topic filter.
    quint16 subscribe(QList<MqttSubscribeFilter> filters, MqttProperties properties = {});
    quint16 unsubscribe(QStringList filters, MqttProperties properties = {});

    // Hands on, at the next turn of the event loop, the messages that
    // arrived with or right after the CONNACK while onPublishBatch was unset.
    void deliverHeldPublishes();

    // Events. Each callback may be unset. A callback may destroy the
    // connection; nothing touches it afterwards.
    std::function<void(QList<MqttPublishPacket>& batch)> onPublishBatch;
    std::function<void(const MqttSubscribePacket& request, const MqttSubackPacket& answer)> onSuback;
    std::function<void(const MqttUnsubscribePacket& request, const MqttUnsubackPacket& answer)> onUnsuback;
    // The broker refused a message it received from us: a PUBACK, PUBREC or
    // PUBCOMP with a reason code of 0x80 or more (MQTT 5).
    std::function<void(const QString& topic, const MqttPublishAckPacket& ack)> onPublishFailed;
    // The connection ended after it was accepted; `disconnect` is the broker's
    // DISCONNECT when it sent one.
    std::function<void(const std::optional<MqttDisconnectPacket>& disconnect)> onClosed;

    // Why the accepted connection ended when nobody here asked for it (the
    // network, the broker, a protocol error, a silent broker); empty while
    // it lasts and when it ended on disconnect() or drop().
    const QString& lossReason() const { return _lossReason; }

private:
    static void guarded(const std::function<void()>& work);
    void send(const MqttPacket& packet);
    void onChunk(const QByteArray& chunk);
    // Reads the packets received so far: at most kPacketsPerEvent of them,
    // or all with `all`. A backlog after a busy moment is worked off in
    // slices, the event loop's other work (timers, painting) between them.
    void readFrames(bool all);
    // The packets handed over by the receive thread, in slices as above.
    void onWorkerReady();
    void readIncoming(bool all);
    enum class Next { none, publish, other };
    // The common part of readFrames and readIncoming: reads the packets
    // that `next` gives (a PUBLISH of the connected session in `publish`,
    // any other in `other`), answers them, hands on their messages. Returns
    // how many it read, or -1 when the connection ended or went away.
    // `expected`: how many packets are known to wait (0: not known).
    int readPackets(bool all, const std::function<Next(MqttPublishPacket& publish, std::optional<MqttPacket>& other)>& next,
                    qsizetype expected = 0);
    // Moves the open transport to the receive thread.
    void handOver();
    void writeBytes(const QByteArray& bytes);
    // Closes the transport (graceful: after what is queued) or aborts it.
    void endTransport(bool graceful);
    static constexpr int kPacketsPerEvent = 256;
    // The most received bytes that wait unread before the transport stops
    // reading (a read's chunk more at most).
    static constexpr qsizetype kUnreadBytesBound = 1024 * 1024;
    // False when the connection must stop reading (closed or destroyed).
    bool handle(MqttPacket&& packet, QList<MqttPublishPacket>& batch);
    // onPublishBatch, or kept until it is set; false when the connection is gone.
    bool deliver(QList<MqttPublishPacket>& batch);
    void handlePublish(MqttPublishPacket&& packet, QList<MqttPublishPacket>& batch);
    // False when the connection must stop reading.
    bool handleAck(const MqttPublishAckPacket& ack);
    void accept(const MqttConnackPacket& connack);
    void resumeSession(bool sessionPresent);
    // Sends the waiting messages that the Receive Maximum lets through.
    void sendWaiting();
    // Assigns the packet identifier, checks the size, keeps a QoS 1 or 2
    // message until the broker finishes it, and writes it.
    void sendPublish(MqttPublishPacket& packet);
    void checkPacketSize(const MqttPublishPacket& packet, QByteArray* encoded);
    void onTransportClosed(const QString& reason);
    void protocolError(const QString& text, quint8 reasonCode = 0x81);
    void tick();
    void finish(const std::optional<MqttDisconnectPacket>& disconnect, bool graceful);
    void failConnect(const QString& reason);
    quint16 nextPacketId();

    MqttProtocolLevel _level;
    Timing _timing;
    State _state = State::disconnected;
    MqttTransport* _transport = nullptr;
    // With the receive thread: the worker (the transport is its own then),
    // the packets taken from it (those from _incomingAt on not yet read),
    // and the malformed bytes after them.
    bool _useReceiveThread = false;
    MqttReceiveThread* _worker = nullptr;
    std::vector<MqttReceivedPacket> _incoming;
    std::size_t _incomingAt = 0;
    std::optional<QString> _incomingMalformed;
    bool _incomingQueued = false;
    MqttFrameReader _frames;
    bool _moreFramesQueued = false;
    bool _receiving = true;
    std::shared_ptr<MqttSessionState> _session;

    // CONNACK wait
    MqttSignalLatch* _connackLatch = nullptr;
    std::optional<MqttConnackPacket> _connack;
    QString _connectFailure;
    QString _lossReason;

    // keep-alive
    int _keepAliveSeconds = 0;
    QTimer _tickTimer;
    QElapsedTimer _clock;
    qint64 _lastSentMs = 0;
    qint64 _lastReceivedMs = 0;
    bool _pingOutstanding = false;

    // what the broker said it takes (MQTT 5 CONNACK; no limits otherwise)
    qsizetype _receiveMaximum = 65535;
    qint64 _maximumPacketSize = 0;  // 0: no limit
    quint8 _maximumQos = 2;
    bool _retainAvailable = true;

    // subscriptions awaiting their answer
    QHash<quint16, MqttSubscribePacket> _pendingSubscribe;
    QHash<quint16, MqttUnsubscribePacket> _pendingUnsubscribe;
    QList<MqttPublishPacket> _held;  // received before onPublishBatch was set
};

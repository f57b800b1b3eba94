#pragma once

#include "app/mqtt/codec/mqtt_frame_reader.h"
#include "app/mqtt/codec/mqtt_packet.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class MqttSignalLatch;
class MqttTransport;

// The keep-alive period that the CONNECT announces, and how long the CONNACK
// is awaited once the network connection stands.
struct MqttConnectionTiming {
    int keepAliveSeconds = 20;
    int connackTimeoutMs = 15000;
};

// One MQTT connection over a transport, for either protocol version: the
// CONNECT/CONNACK exchange, keep-alive, packet identifiers, the QoS 1 and 2
// exchanges in both directions, the protocol trace, and the received PUBLISH
// packets handed on in batches, one batch per network read. The sessions
// (MQTT 3.1.1 and MQTT 5) sit on it.
class MqttConnection : public QObject {
    Q_OBJECT
public:
    enum class State { disconnected, connecting, connected };

    using Timing = MqttConnectionTiming;

    explicit MqttConnection(MqttProtocolLevel level, Timing timing = {}, QObject* parent = nullptr);
    ~MqttConnection() override;

    // Opens the transport, sends CONNECT and waits for the CONNACK. Returns
    // the CONNACK, accepted or not; a refused connection is closed. Throws
    // MqttConnectError when the network, TLS or WebSocket layer fails, when
    // no CONNACK comes in time, and when the broker closes the connection or
    // sends something else first.
    QCoro::Task<MqttConnackPacket> connect(std::unique_ptr<MqttTransport> transport, MqttConnectPacket packet);

    State state() const { return _state; }
    bool isConnected() const { return _state == State::connected; }
    MqttProtocolLevel level() const { return _level; }
    const Timing& timing() const { return _timing; }

    // Sends DISCONNECT, then closes the network connection; onClosed follows.
    void disconnect(const MqttDisconnectPacket& packet = {});
    // Closes the network connection without DISCONNECT, so that the broker
    // publishes the will; onClosed follows.
    void drop();

    // Each returns the packet identifier (0 for a PUBLISH at QoS 0). Throws
    // StateError when not connected.
    quint16 publish(MqttPublishPacket packet);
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
    std::function<void(const MqttPublishAckPacket& ack)> onPublishCompleted;
    // The connection ended after it was accepted; `disconnect` is the broker's
    // DISCONNECT when it sent one.
    std::function<void(const std::optional<MqttDisconnectPacket>& disconnect)> onClosed;

private:
    static void guarded(const std::function<void()>& work);
    void send(const MqttPacket& packet);
    void onChunk(const QByteArray& chunk);
    // False when the connection must stop reading (closed or destroyed).
    bool handle(MqttPacket&& packet, QList<MqttPublishPacket>& batch);
    // onPublishBatch, or kept until it is set; false when the connection is gone.
    bool deliver(QList<MqttPublishPacket>& batch);
    void handlePublish(MqttPublishPacket&& packet, QList<MqttPublishPacket>& batch);
    void handleAck(const MqttPublishAckPacket& ack);
    void onTransportClosed(const QString& reason);
    void protocolError(const QString& text);
    void tick();
    void finish(const std::optional<MqttDisconnectPacket>& disconnect, bool graceful);
    void failConnect(const QString& reason);
    quint16 nextPacketId();
    void trace(const char* direction, const MqttPacket& packet) const;

    MqttProtocolLevel _level;
    Timing _timing;
    State _state = State::disconnected;
    MqttTransport* _transport = nullptr;
    MqttFrameReader _frames;

    // CONNACK wait
    MqttSignalLatch* _connackLatch = nullptr;
    std::optional<MqttConnackPacket> _connack;
    QString _connectFailure;

    // keep-alive
    QTimer _tickTimer;
    QElapsedTimer _clock;
    qint64 _lastSentMs = 0;
    qint64 _lastReceivedMs = 0;
    bool _pingOutstanding = false;

    // packet identifiers and their exchanges
    quint16 _lastPacketId = 0;
    QHash<quint16, MqttPacketType> _outgoingPublish;  // the ack awaited next
    QHash<quint16, MqttSubscribePacket> _pendingSubscribe;
    QHash<quint16, MqttUnsubscribePacket> _pendingUnsubscribe;
    QSet<quint16> _incomingQos2;  // PUBREC sent, PUBREL awaited
    QList<MqttPublishPacket> _held;  // received before onPublishBatch was set
};

#include "app/mqtt/mqtt_connection.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"
#include "app/mqtt/transport/mqtt_connect_error.h"
#include "app/mqtt/transport/mqtt_signal_latch.h"
#include "app/mqtt/transport/mqtt_transport.h"
#include "vlm_kit/src/service/errors.h"

MqttConnection::MqttConnection(MqttProtocolLevel level, Timing timing, QObject* parent)
    : QObject(parent), _level(level), _timing(timing) {
    _tickTimer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&_tickTimer, &QTimer::timeout, this, [this] { guarded([this] { tick(); }); });
}

void MqttConnection::guarded(const std::function<void()>& work) {
    // Nothing may escape into the event loop, not even from a callback.
    try {
        work();
    } catch (const std::exception& e) {
        writeDiagnostic(QStringLiteral("MQTT: error while handling the connection [%1]").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        writeDiagnostic(QStringLiteral("MQTT: unknown error while handling the connection"));
    }
}

MqttConnection::~MqttConnection() {
    _state = State::disconnected;
    if (_transport) _transport->abort();
}

QCoro::Task<MqttConnackPacket> MqttConnection::connect(std::unique_ptr<MqttTransport> transport, MqttConnectPacket packet) {
    if (_state != State::disconnected) throw StateError(QStringLiteral("The MQTT connection is already in use"));
    QPointer<MqttConnection> self(this);
    if (_transport) _transport->deleteLater();
    _transport = transport.release();
    _transport->setParent(this);
    MqttTransport* current = _transport;
    QObject::connect(_transport, &MqttTransport::received, this, [this, current](const QByteArray& chunk) {
        if (_transport == current) guarded([&] { onChunk(chunk); });
    });
    QObject::connect(_transport, &MqttTransport::closed, this, [this, current](const QString& reason) {
        if (_transport == current) guarded([&] { onTransportClosed(reason); });
    });
    _state = State::connecting;
    _connack.reset();
    _connectFailure.clear();
    _frames = MqttFrameReader();
    _outgoingPublish.clear();
    _pendingSubscribe.clear();
    _pendingUnsubscribe.clear();
    _incomingQos2.clear();
    _held.clear();

    try {
        co_await current->open();
    } catch (...) {
        if (self) _state = State::disconnected;
        throw;
    }
    if (!self) throw MqttConnectError(QStringLiteral("The connection was discarded while connecting"));
    if (_state != State::connecting || _transport != current) {
        throw MqttConnectError(_connectFailure.isEmpty() ? QStringLiteral("The connection was closed while connecting") : _connectFailure);
    }

    _clock.start();
    _lastReceivedMs = 0;
    _pingOutstanding = false;
    packet.keepAlive = quint16(_timing.keepAliveSeconds);
    send(packet);

    auto* latch = new MqttSignalLatch(this);
    _connackLatch = latch;
    const int timeoutMs = _timing.connackTimeoutMs;
    QTimer::singleShot(timeoutMs, latch, [this, timeoutMs] {
        failConnect(QStringLiteral("The broker did not acknowledge the connection request within %1 ms").arg(timeoutMs));
    });
    co_await latch->wait();
    if (!self) throw MqttConnectError(QStringLiteral("The connection was discarded while connecting"));
    latch->deleteLater();
    _connackLatch = nullptr;

    if (!_connack) {
        throw MqttConnectError(_connectFailure.isEmpty() ? QStringLiteral("The connection was closed while connecting") : _connectFailure);
    }
    if (_connack->reasonCode != 0) {
        _state = State::disconnected;
        if (_transport) _transport->abort();
        co_return *_connack;
    }
    if (_timing.keepAliveSeconds > 0) _tickTimer.start(qMax(100, _timing.keepAliveSeconds * 1000 / 4));
    co_return *_connack;
}

void MqttConnection::failConnect(const QString& reason) {
    if (_state != State::connecting) return;
    _connectFailure = reason;
    _state = State::disconnected;
    if (_transport) _transport->abort();
    if (_connackLatch) _connackLatch->fire();
}

void MqttConnection::trace(const char* direction, const MqttPacket& packet) const {
    if (!diagnostics::enabled()) return;
    writeDiagnostic(QStringLiteral("MQTT: %1 %2").arg(QLatin1String(direction), MqttPacketCodec::describe(packet)));
}

void MqttConnection::send(const MqttPacket& packet) {
    const QByteArray bytes = MqttPacketCodec::encode(packet, _level);
    trace("sent", packet);
    _transport->write(bytes);
    _lastSentMs = _clock.elapsed();
}

void MqttConnection::disconnect(const MqttDisconnectPacket& packet) {
    if (_state == State::connecting) {
        failConnect(QStringLiteral("The connection was closed before the broker acknowledged it"));
        return;
    }
    if (_state != State::connected) return;
    send(packet);
    finish(std::nullopt, true);
}

void MqttConnection::drop() {
    if (_state == State::connecting) {
        failConnect(QStringLiteral("The connection was dropped before the broker acknowledged it"));
        return;
    }
    if (_state != State::connected) return;
    if (diagnostics::enabled()) writeDiagnostic(QStringLiteral("MQTT: closing the network connection without DISCONNECT"));
    finish(std::nullopt, false);
}

void MqttConnection::finish(const std::optional<MqttDisconnectPacket>& disconnect, bool graceful) {
    if (_state == State::disconnected) return;
    _state = State::disconnected;
    _tickTimer.stop();
    if (_transport) {
        if (graceful) {
            _transport->close();
        } else {
            _transport->abort();
        }
    }
    _outgoingPublish.clear();
    _pendingSubscribe.clear();
    _pendingUnsubscribe.clear();
    _incomingQos2.clear();
    if (onClosed) onClosed(disconnect);
}

quint16 MqttConnection::nextPacketId() {
    for (int i = 0; i < 65535; ++i) {
        _lastPacketId = _lastPacketId == 65535 ? 1 : quint16(_lastPacketId + 1);
        const quint16 id = _lastPacketId;
        if (!_outgoingPublish.contains(id) && !_pendingSubscribe.contains(id) && !_pendingUnsubscribe.contains(id)) return id;
    }
    throw StateError(QStringLiteral("Every MQTT packet identifier is in use"));
}

quint16 MqttConnection::publish(MqttPublishPacket packet) {
    if (_state != State::connected) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    if (packet.qos > 2) throw ArgumentError(QStringLiteral("Invalid QoS %1").arg(packet.qos));
    packet.dup = false;
    packet.packetId = 0;
    if (packet.qos > 0) {
        packet.packetId = nextPacketId();
        _outgoingPublish.insert(packet.packetId, packet.qos == 1 ? MqttPacketType::puback : MqttPacketType::pubrec);
    }
    send(packet);
    return packet.packetId;
}

quint16 MqttConnection::subscribe(QList<MqttSubscribeFilter> filters, MqttProperties properties) {
    if (_state != State::connected) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    MqttSubscribePacket packet;
    packet.packetId = nextPacketId();
    packet.filters = std::move(filters);
    packet.properties = std::move(properties);
    _pendingSubscribe.insert(packet.packetId, packet);
    send(packet);
    return packet.packetId;
}

quint16 MqttConnection::unsubscribe(QStringList filters, MqttProperties properties) {
    if (_state != State::connected) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    MqttUnsubscribePacket packet;
    packet.packetId = nextPacketId();
    packet.filters = std::move(filters);
    packet.properties = std::move(properties);
    _pendingUnsubscribe.insert(packet.packetId, packet);
    send(packet);
    return packet.packetId;
}

void MqttConnection::onChunk(const QByteArray& chunk) {
    if (_state == State::disconnected) return;
    _lastReceivedMs = _clock.elapsed();
    _pingOutstanding = false;
    QPointer<MqttConnection> self(this);
    _frames.append(chunk);
    QList<MqttPublishPacket> batch;
    const bool tracing = diagnostics::enabled();
    QString error;
    try {
        MqttFrame frame;
        while (_state != State::disconnected && _frames.next(frame)) {
            if (frame.type() == MqttPacketType::publish && _state == State::connected) {
                // The hot path: no detour through the packet variant.
                MqttByteReader reader(_frames.buffer(), frame.bodyOffset, frame.bodyLength);
                MqttPublishPacket packet = MqttPublishPacket::decode(reader, frame.flags(), _level);
                if (tracing) writeDiagnostic(QStringLiteral("MQTT: received PUBLISH ") + packet.describe());
                handlePublish(std::move(packet), batch);
                continue;
            }
            MqttPacket packet = MqttPacketCodec::decode(frame, _frames.buffer(), _level);
            trace("received", packet);
            const MqttPacketType type = MqttPacketCodec::typeOf(packet);
            if (type == MqttPacketType::disconnect || (type != MqttPacketType::connack && _state == State::connecting)) {
                // Hand on what came before the connection ends.
                if (!batch.isEmpty()) {
                    if (!deliver(batch)) return;
                    batch.clear();
                }
            }
            if (!handle(std::move(packet), batch)) return;
        }
    } catch (const MqttMalformedPacket& e) {
        error = e.message();
    }
    if (!batch.isEmpty() && !deliver(batch)) return;
    if (!error.isEmpty()) protocolError(error);
}

bool MqttConnection::deliver(QList<MqttPublishPacket>& batch) {
    if (!onPublishBatch) {
        // Accepted before the session took over (the CONNACK's waiter
        // resumes later): kept, and acknowledged already.
        _held += std::move(batch);
        return true;
    }
    QPointer<MqttConnection> self(this);
    if (!_held.isEmpty()) {
        QList<MqttPublishPacket> all = std::exchange(_held, {});
        all += std::move(batch);
        onPublishBatch(all);
    } else {
        onPublishBatch(batch);
    }
    return bool(self);
}

void MqttConnection::deliverHeldPublishes() {
    QTimer::singleShot(0, this, [this] {
        if (_held.isEmpty() || !onPublishBatch) return;
        guarded([this] {
            QList<MqttPublishPacket> held = std::exchange(_held, {});
            onPublishBatch(held);
        });
    });
}

bool MqttConnection::handle(MqttPacket&& packet, QList<MqttPublishPacket>& batch) {
    QPointer<MqttConnection> self(this);
    if (_state == State::connecting) {
        auto* connack = std::get_if<MqttConnackPacket>(&packet);
        if (!connack) {
            protocolError(QStringLiteral("%1 before CONNACK").arg(mqttPacketTypeName(MqttPacketCodec::typeOf(packet))));
            return false;
        }
        _connack = *connack;
        // Packets after an accepting CONNACK in the same read belong to the connection.
        _state = connack->reasonCode == 0 ? State::connected : State::disconnected;
        if (_connackLatch) _connackLatch->fire();
        return bool(self);
    }
    if (auto* publish = std::get_if<MqttPublishPacket>(&packet)) {
        handlePublish(std::move(*publish), batch);
    } else if (auto* ack = std::get_if<MqttPublishAckPacket>(&packet)) {
        handleAck(*ack);
    } else if (auto* suback = std::get_if<MqttSubackPacket>(&packet)) {
        auto it = _pendingSubscribe.find(suback->packetId);
        if (it != _pendingSubscribe.end()) {
            const MqttSubscribePacket request = *it;
            _pendingSubscribe.erase(it);
            if (onSuback) onSuback(request, *suback);
        }
    } else if (auto* unsuback = std::get_if<MqttUnsubackPacket>(&packet)) {
        auto it = _pendingUnsubscribe.find(unsuback->packetId);
        if (it != _pendingUnsubscribe.end()) {
            const MqttUnsubscribePacket request = *it;
            _pendingUnsubscribe.erase(it);
            if (onUnsuback) onUnsuback(request, *unsuback);
        }
    } else if (std::holds_alternative<MqttPingPacket>(packet) && std::get<MqttPingPacket>(packet).type == MqttPacketType::pingresp) {
        // Any packet proves the link alive; nothing more to do.
    } else if (auto* disconnect = std::get_if<MqttDisconnectPacket>(&packet)) {
        finish(*disconnect, false);
        return false;
    } else {
        protocolError(QStringLiteral("Unexpected %1 from the broker").arg(mqttPacketTypeName(MqttPacketCodec::typeOf(packet))));
        return false;
    }
    return bool(self) && _state == State::connected;
}

void MqttConnection::handlePublish(MqttPublishPacket&& packet, QList<MqttPublishPacket>& batch) {
    const quint16 id = packet.packetId;
    switch (packet.qos) {
    case 0: batch.append(std::move(packet)); break;
    case 1:
        batch.append(std::move(packet));
        send(MqttPublishAckPacket{MqttPacketType::puback, id});
        break;
    default:
        // Delivered once, on the first PUBLISH; a repeat before PUBREL is only acknowledged.
        if (!_incomingQos2.contains(id)) {
            _incomingQos2.insert(id);
            batch.append(std::move(packet));
        }
        send(MqttPublishAckPacket{MqttPacketType::pubrec, id});
        break;
    }
}

void MqttConnection::handleAck(const MqttPublishAckPacket& ack) {
    const quint16 id = ack.packetId;
    switch (ack.type) {
    case MqttPacketType::puback:
    case MqttPacketType::pubcomp: {
        auto it = _outgoingPublish.find(id);
        if (it != _outgoingPublish.end() && *it == ack.type) {
            _outgoingPublish.erase(it);
            if (onPublishCompleted) onPublishCompleted(ack);
        }
        break;
    }
    case MqttPacketType::pubrec: {
        auto it = _outgoingPublish.find(id);
        if (it != _outgoingPublish.end() && *it == MqttPacketType::pubrec && ack.reasonCode >= 0x80) {
            // MQTT 5: the broker refused the message; the exchange ends here.
            _outgoingPublish.erase(it);
            if (onPublishCompleted) onPublishCompleted(ack);
            break;
        }
        if (it != _outgoingPublish.end()) *it = MqttPacketType::pubcomp;
        MqttPublishAckPacket rel{MqttPacketType::pubrel, id};
        if (it == _outgoingPublish.end() && _level == MqttProtocolLevel::v5) rel.reasonCode = 0x92;  // packet identifier not found
        send(rel);
        break;
    }
    case MqttPacketType::pubrel: {
        MqttPublishAckPacket comp{MqttPacketType::pubcomp, id};
        if (!_incomingQos2.remove(id) && _level == MqttProtocolLevel::v5) comp.reasonCode = 0x92;
        send(comp);
        break;
    }
    default: break;
    }
}

void MqttConnection::onTransportClosed(const QString& reason) {
    if (_state == State::connecting) {
        failConnect(reason + QStringLiteral(" before it acknowledged the connection request"));
        return;
    }
    if (_state == State::connected) {
        if (diagnostics::enabled()) writeDiagnostic(QStringLiteral("MQTT: connection lost [%1]").arg(reason));
        finish(std::nullopt, false);
    }
}

void MqttConnection::protocolError(const QString& text) {
    if (diagnostics::enabled()) writeDiagnostic(QStringLiteral("MQTT: protocol error [%1], closing the connection").arg(text));
    if (_state == State::connecting) {
        failConnect(QStringLiteral("Protocol error: ") + text);
        return;
    }
    if (_state != State::connected) return;
    if (_level == MqttProtocolLevel::v5) {
        MqttDisconnectPacket malformed;
        malformed.reasonCode = 0x81;
        send(malformed);
    }
    finish(std::nullopt, false);
}

void MqttConnection::tick() {
    if (_state != State::connected) return;
    const qint64 now = _clock.elapsed();
    const qint64 keepAliveMs = qint64(_timing.keepAliveSeconds) * 1000;
    if (now - _lastReceivedMs >= keepAliveMs * 3 / 2) {
        if (diagnostics::enabled()) {
            writeDiagnostic(QStringLiteral("MQTT: no packet from the broker for %1 ms, the connection is lost").arg(now - _lastReceivedMs));
        }
        finish(std::nullopt, false);
        return;
    }
    // A PINGREQ keeps the keep-alive promise when nothing else was sent, and
    // asks for a sign of life when the broker has been quiet for a while.
    if (now - _lastSentMs >= keepAliveMs * 3 / 4 || (!_pingOutstanding && now - _lastReceivedMs >= keepAliveMs / 2)) {
        _pingOutstanding = true;
        send(MqttPingPacket{MqttPacketType::pingreq});
    }
}

/*
 * Runs the client side of one MQTT connection: it opens a transport, exchanges CONNECT and
 * CONNACK, then moves messages, acknowledgements and keep-alive pings until the connection ends.
 * Bytes arrive through onChunk and readFrames, or as packets decoded on a receive thread through
 * onWorkerReady and readIncoming; both paths meet in readPackets, which collects publishes into
 * batches for onPublishBatch. An accepted connection ends in finish, a connect still running in
 * failConnect. Unfinished QoS 1 and 2 exchanges live in the shared session state, so a later
 * connection can resume them. Callbacks may destroy this object, hence the QPointer checks after
 * them.
 */
#include "app/mqtt/mqtt_connection.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"
#include "app/mqtt/mqtt_topic_rules.h"
#include "app/mqtt/mqtt_trace.h"
#include "app/mqtt/transport/mqtt_connect_error.h"
#include "app/mqtt/transport/mqtt_signal_latch.h"
#include "app/mqtt/transport/mqtt_transport.h"
#include "app/service/service_error.h"
#include "vlm_kit/src/service/errors.h"

#include <algorithm>

namespace {

// A packet from the broker that MQTT forbids: the connection ends with this
// reason code (MQTT 5 sends it in a DISCONNECT).
struct ProtocolViolation {
    QString text;
    quint8 reasonCode;
};

// A refusal concerns one request and leaves the connection as it is, unlike ProtocolViolation,
// which ends it.
[[noreturn]] void refuse(const QString& reason) { throw VlmServiceException(reason, ServiceError::MqttRequestRefused); }

// Adapts the rule functions, which return a text for a broken rule and nothing for a valid value.
void refuseIf(const std::optional<QString>& reason) {
    if (reason) refuse(*reason);
}

void checkUserProperties(const MqttProperties& properties) {
    for (const MqttProperty& p : properties.items()) {
        if (p.id != MqttPropertyId::userProperty) continue;
        refuseIf(MqttTopicRules::stringError(QStringLiteral("A user property name"), p.text));
        refuseIf(MqttTopicRules::stringError(QStringLiteral("A user property value"), p.value));
    }
}

QString number(qint64 value) { return QString::number(value); }

// A received topic name: not empty, no wildcard. The topic alias is checked
// by the caller, since this client allows none.
void checkReceivedTopic(const QString& topic) {
    // The exceptions thrown here are caught in readPackets, which first hands on the messages read
    // before the bad one and then closes the connection.
    if (topic.isEmpty()) throw ProtocolViolation{QStringLiteral("PUBLISH without a topic name"), 0x82};
    for (QChar c : topic) {
        if (c == u'+' || c == u'#') throw ProtocolViolation{QStringLiteral("PUBLISH to a topic name with a wildcard"), 0x82};
    }
}

MqttPublishAckPacket ackOf(MqttPacketType type, quint16 packetId) {
    MqttPublishAckPacket ack;
    ack.type = type;
    ack.packetId = packetId;
    return ack;
}

// A packet of any kind; nothing is copied or built while the trace is off.
template <typename P>
void trace(const char* direction, const P& packet) {
    if (!mqttTrace::enabled()) return;
    mqttTrace::write(QStringLiteral("MQTT: ") + QLatin1String(direction) + QLatin1Char(' ') + MqttPacketCodec::describe(MqttPacket(packet)));
}

}  // namespace

// Without a session from the caller the connection makes its own, so _session is never null in the
// methods below.
MqttConnection::MqttConnection(MqttProtocolLevel level, Timing timing, std::shared_ptr<MqttSessionState> session, QObject* parent)
    : QObject(parent), _level(level), _timing(timing), _session(session ? std::move(session) : std::make_shared<MqttSessionState>()) {
    _keepAliveSeconds = _timing.keepAliveSeconds;
    _tickTimer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&_tickTimer, &QTimer::timeout, this, [this] { guarded([this] { tick(); }); });
}

// Signal, timer and worker callbacks enter the connection through here. An exception is written
// out and stops there, so the work it interrupted stays undone while the event loop goes on.
void MqttConnection::guarded(const std::function<void()>& work) {
    // Nothing may escape into the event loop, not even from a callback.
    try {
        work();
    } catch (const std::exception& e) {
        writeDiagnostic(QStringLiteral("MQTT: error while handling the connection [") + QString::fromUtf8(e.what()) + QLatin1Char(']'));
    } catch (...) {
        writeDiagnostic(QStringLiteral("MQTT: unknown error while handling the connection"));
    }
}

MqttConnection::~MqttConnection() {
    // The state changes before the transport is aborted, so that a closed signal raised by the
    // abort finds nothing left to do. finish is not used, so onClosed is not called and the shared
    // session keeps its contents.
    _state = State::disconnected;
    endTransport(false);
}

// Takes ownership of the transport and works in two waits: first for the transport to open, then
// for the CONNACK. A broker's refusal is returned as the CONNACK with its nonzero reason code,
// while a failure to get an answer is thrown as an error. During both waits the state is
// connecting, so that disconnect, drop and the timeouts can cancel.
QCoro::Task<MqttConnackPacket> MqttConnection::connect(std::unique_ptr<MqttTransport> transport, MqttConnectPacket packet) {
    if (_state != State::disconnected) throw StateError(QStringLiteral("The MQTT connection is already in use"));
    // The object may be destroyed during either wait. After each one this pointer has to be
    // checked before a member is touched.
    QPointer<MqttConnection> self(this);
    // The end of a connection closes the old transport or worker but leaves the object in place;
    // it is released here. deleteLater lets a call still running inside it return first.
    if (_transport) _transport->deleteLater();
    if (_worker) {
        _worker->abort();
        _worker->deleteLater();
        _worker = nullptr;
    }
    // Packets left over from the previous worker must not be read as part of the new connection.
    _incoming.clear();
    _incomingAt = 0;
    _incomingMalformed.reset();
    _incomingQueued = false;
    _transport = transport.release();
    _transport->setParent(this);
    // The handlers remember the transport they were made for, so a late signal from a replaced one
    // cannot feed bytes into, or close, its successor.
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
    _moreFramesQueued = false;
    _receiving = true;
    _pendingSubscribe.clear();
    _pendingUnsubscribe.clear();
    _held.clear();
    // The previous broker may have replaced the interval in its CONNACK, so it goes back to the
    // configured one.
    _keepAliveSeconds = _timing.keepAliveSeconds;
    // A clean start begins a new session; the broker keeps one after the
    // connection only on MQTT 5 with a session expiry interval.
    if (packet.cleanStart) _session->clear();
    // finish and resumeSession treat the session by this outcome. On MQTT 5 without a clean start,
    // an expiry interval of 3600 makes it resumable; a missing interval counts as 0, and finish
    // then clears the session.
    _session->resumable = _level == MqttProtocolLevel::v5 && !packet.cleanStart &&
                          packet.properties.integer(MqttPropertyId::sessionExpiryInterval).value_or(0) > 0;

    {
        // A server that accepts the connection and never answers the TLS
        // handshake or the WebSocket upgrade would hold the open for ever.
        // The timer lives on the heap: the abort it makes may end this
        // coroutine before its timeout signal returns.
        auto expired = std::make_shared<QString>();
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
        const int timeoutMs = _timing.connectTimeoutMs;
        QObject::connect(deadline, &QTimer::timeout, this, [this, current, timeoutMs, expired] {
            // The timer acts while this transport is the current one and the connect still runs.
            // The text is stored before the abort, because the abort can resume the waiting
            // coroutine, which looks at the text to tell a timeout from another failure.
            if (_transport != current || _state != State::connecting) return;
            *expired = current->openingStep() + QStringLiteral(" did not complete within ") + number(timeoutMs) + QStringLiteral(" ms");
            current->abort();
        });
        deadline->start(timeoutMs);
        // The receive thread reads from the start; nothing is read here.
        if (_useReceiveThread) current->setReceiving(false);
        // The error is kept instead of being handled in the catch, so that the check for a
        // destroyed object and the stopping of the timer happen on success and failure alike.
        std::exception_ptr failure;
        try {
            co_await current->open();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) throw MqttConnectError(QStringLiteral("The connection was discarded while connecting"));
        deadline->stop();
        deadline->deleteLater();
        if (failure) {
            _state = State::disconnected;
            // After a timeout the transport's own error would merely describe the abort; the
            // stored text names the step that took too long.
            if (!expired->isEmpty()) throw MqttConnectError(*expired);
            std::rethrow_exception(failure);
        }
    }
    // The open can succeed although the connect was cancelled meanwhile. failConnect has then left
    // its reason in _connectFailure, which becomes the error here.
    if (_state != State::connecting || _transport != current) {
        throw MqttConnectError(_connectFailure.isEmpty() ? QStringLiteral("The connection was closed while connecting") : _connectFailure);
    }
    // The handover waits until the transport is open, since the deadline and the checks above work
    // on _transport, which is null afterwards.
    if (_useReceiveThread) handOver();

    // The clock has to run before the first send, because send takes its timestamp from it.
    // Received and sent times are milliseconds on this clock.
    _clock.start();
    _lastReceivedMs = 0;
    _pingOutstanding = false;
    // The keep-alive announced to the broker comes from the timing settings; a value the caller
    // put in the packet is overwritten.
    packet.keepAlive = quint16(_timing.keepAliveSeconds);
    send(packet);

    // handle fires the latch when a CONNACK arrives, and failConnect fires it on a timeout, a
    // cancel or a closed transport. The latch is also the timer's context object, so deleting it
    // drops the timeout.
    auto* latch = new MqttSignalLatch(this);
    _connackLatch = latch;
    const int timeoutMs = _timing.connectTimeoutMs;
    QTimer::singleShot(timeoutMs, latch, [this, timeoutMs] {
        failConnect(QStringLiteral("The broker did not acknowledge the connection request within ") + number(timeoutMs) + QStringLiteral(" ms"));
    });
    co_await latch->wait();
    if (!self) throw MqttConnectError(QStringLiteral("The connection was discarded while connecting"));
    latch->deleteLater();
    _connackLatch = nullptr;

    // No CONNACK after the wait means that failConnect ended it, and its reason is passed on.
    if (!_connack) {
        throw MqttConnectError(_connectFailure.isEmpty() ? QStringLiteral("The connection was closed while connecting") : _connectFailure);
    }
    // handle has already set the state for a refusal but left the transport open; it is closed
    // here. onClosed is not called, as no connection was ever accepted.
    if (_connack->reasonCode != 0) {
        _state = State::disconnected;
        endTransport(false);
        co_return *_connack;
    }
    // Four checks per keep-alive interval: 60 s gives a tick every 15000 ms. This runs after the
    // CONNACK so that the broker's own interval counts, and an interval of 0 starts no timer. The
    // connection may also have ended again before this coroutine resumed.
    if (_keepAliveSeconds > 0 && _state == State::connected) _tickTimer.start(qMax(100, _keepAliveSeconds * 1000 / 4));
    co_return *_connack;
}

// Ends a connect that is still running and does nothing in any other state, so the first reason
// wins. The reason and the state are set before the transport ends and the latch fires, because
// connect reads them once it resumes. While the transport is still opening there is no latch;
// connect then finds the changed state itself.
void MqttConnection::failConnect(const QString& reason) {
    if (_state != State::connecting) return;
    _connectFailure = reason;
    _state = State::disconnected;
    endTransport(false);
    if (_connackLatch) _connackLatch->fire();
}

void MqttConnection::send(const MqttPacket& packet) {
    // Encoding comes first, so a packet that cannot be encoded throws before it is traced, written
    // or counted as sent.
    const QByteArray bytes = MqttPacketCodec::encode(packet, _level);
    trace("sent", packet);
    writeBytes(bytes);
    _lastSentMs = _clock.elapsed();
}

void MqttConnection::handOver() {
    // From here on _transport is null and _worker set, which makes writeBytes and endTransport go
    // to the worker.
    MqttTransport* transport = std::exchange(_transport, nullptr);
    QObject::disconnect(transport, nullptr, this, nullptr);
    // Qt does not let an object with a parent move to another thread.
    transport->setParent(nullptr);
    _worker = new MqttReceiveThread(_level, this);
    MqttReceiveThread* worker = _worker;
    // The callback is set before the start, so the first packets cannot arrive without a receiver.
    // Comparing the worker ignores a call that comes after a newer connect has replaced it.
    _worker->onReady = [this, worker] {
        if (_worker == worker) guarded([this] { onWorkerReady(); });
    };
    _worker->start(transport);
}

void MqttConnection::writeBytes(const QByteArray& bytes) {
    if (_worker) {
        _worker->write(bytes);
    } else if (_transport) {
        _transport->write(bytes);
    }
}

// A graceful end lets bytes already written leave, such as a DISCONNECT; the other kind cuts the
// connection at once. The ended object stays allocated until the next connect releases it or this
// object, its parent, is destroyed.
void MqttConnection::endTransport(bool graceful) {
    if (_worker) {
        if (graceful) {
            _worker->close();
        } else {
            _worker->abort();
        }
    } else if (_transport) {
        if (graceful) {
            _transport->close();
        } else {
            _transport->abort();
        }
    }
}

// While connecting this cancels the connect, and no DISCONNECT is sent. Once connected it sends
// the packet and closes gracefully; onClosed then receives no packet, since that argument is for a
// DISCONNECT from the broker.
void MqttConnection::disconnect(const MqttDisconnectPacket& packet) {
    if (_state == State::connecting) {
        failConnect(QStringLiteral("The connection was closed before the broker acknowledged it"));
        return;
    }
    if (_state != State::connected) return;
    send(packet);
    finish(std::nullopt, true);
}

// Differs from disconnect in that the broker gets no DISCONNECT and the transport is aborted, so
// written bytes are not waited for.
void MqttConnection::drop() {
    if (_state == State::connecting) {
        failConnect(QStringLiteral("The connection was dropped before the broker acknowledged it"));
        return;
    }
    if (_state != State::connected) return;
    if (mqttTrace::enabled()) mqttTrace::write(QStringLiteral("MQTT: closing the network connection without DISCONNECT"));
    finish(std::nullopt, false);
}

// The common end of an accepted connection; a second call returns at once, so onClosed runs once
// per connection. The state is set before the transport ends, as its closed signal may come back
// in here. onClosed stays last, because the callback may destroy this object or start the next
// connect. A caller that knows why the connection was lost sets _lossReason before calling.
void MqttConnection::finish(const std::optional<MqttDisconnectPacket>& disconnect, bool graceful) {
    if (_state == State::disconnected) return;
    _state = State::disconnected;
    _tickTimer.stop();
    endTransport(graceful);
    _pendingSubscribe.clear();
    _pendingUnsubscribe.clear();
    // What the broker will not keep is gone with the connection.
    if (!_session->resumable) _session->clear();
    if (onClosed) onClosed(disconnect);
}

// Counts on from the last identifier of the session and skips those still in use by publishes,
// subscribes or unsubscribes, which share one number range. After 65535 comes 1, since MQTT does
// not allow 0; if 1 still awaits an acknowledgement, the result is 2. Reusing an open identifier
// would assign an acknowledgement to the wrong request.
quint16 MqttConnection::nextPacketId() {
    for (int i = 0; i < 65535; ++i) {
        _session->lastPacketId = _session->lastPacketId == 65535 ? 1 : quint16(_session->lastPacketId + 1);
        const quint16 id = _session->lastPacketId;
        if (!_session->outgoing.contains(id) && !_pendingSubscribe.contains(id) && !_pendingUnsubscribe.contains(id)) return id;
    }
    throw StateError(QStringLiteral("Every MQTT packet identifier is in use"));
}

// Checks the message completely before it is queued or sent, so a refused one leaves no trace in
// the session. A message that fits goes out at once or waits behind earlier ones.
void MqttConnection::publish(MqttPublishPacket packet) {
    if (_state != State::connected) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    if (packet.qos > 2) throw ArgumentError(QStringLiteral("Invalid QoS ") + number(packet.qos));
    refuseIf(MqttTopicRules::topicNameError(packet.topic));
    if (_level == MqttProtocolLevel::v5 && !packet.properties.isEmpty()) {
        for (const MqttProperty& p : packet.properties.items()) {
            switch (p.id) {
            case MqttPropertyId::contentType: refuseIf(MqttTopicRules::stringError(QStringLiteral("The content type"), p.text)); break;
            case MqttPropertyId::responseTopic:
                if (auto error = MqttTopicRules::topicNameError(p.text)) refuse(QStringLiteral("Response topic: ") + *error);
                break;
            default: break;
            }
        }
        checkUserProperties(packet.properties);
    }
    // These limits are the ones that accept took from an MQTT 5 CONNACK.
    if (packet.qos > _maximumQos) {
        refuse(QStringLiteral("The broker takes messages up to QoS ") + number(_maximumQos) + QStringLiteral(", not QoS ") + number(packet.qos));
    }
    if (packet.retain && !_retainAvailable) refuse(QStringLiteral("The broker does not keep retained messages"));
    // Whatever the caller set is discarded. An identifier of 0 means that none is assigned yet,
    // which checkPacketSize and sendPublish rely on.
    packet.dup = false;
    packet.packetId = 0;

    // With a receive maximum of 2 and two exchanges open, a third QoS 1 message waits. A QoS 0
    // message after it would need no free place, but waits too while the queue is not empty, so
    // messages leave in the order they were published.
    const bool mustWait = !_session->waiting.empty() || (packet.qos > 0 && _session->outgoing.size() >= _receiveMaximum);
    if (mustWait) {
        // Checked before queueing, so that the caller learns of an oversized message here and not
        // from a diagnostic later.
        checkPacketSize(packet, nullptr);
        _session->waiting.push_back(std::move(packet));
        return;
    }
    sendPublish(packet);
}

// Encodes the packet to measure it, and hands the bytes back when the caller passes a buffer, so
// that sendPublish need not encode twice. Without a buffer and without a limit (0) there is
// nothing to do. An encoding error becomes a refusal, like an excessive size.
void MqttConnection::checkPacketSize(const MqttPublishPacket& packet, QByteArray* encoded) {
    if (_maximumPacketSize <= 0 && !encoded) return;
    QByteArray bytes;
    try {
        if (packet.qos > 0 && packet.packetId == 0) {
            // The identifier's value does not change the size.
            MqttPublishPacket sized = packet;
            sized.packetId = 1;
            bytes = MqttPacketCodec::encode(sized, _level);
        } else {
            bytes = MqttPacketCodec::encode(packet, _level);
        }
    } catch (const ArgumentError& e) {
        refuse(e.message());
    }
    if (_maximumPacketSize > 0 && bytes.size() > _maximumPacketSize) {
        refuse(QStringLiteral("The message is ") + number(bytes.size()) + QStringLiteral(" bytes as an MQTT packet, more than the ") +
               number(_maximumPacketSize) + QStringLiteral(" bytes that the broker accepts"));
    }
    if (encoded) *encoded = std::move(bytes);
}

// Assigns the identifier in the caller's packet and encodes before the exchange is recorded, so a
// refused message leaves no entry behind that would wait for an acknowledgement.
void MqttConnection::sendPublish(MqttPublishPacket& packet) {
    if (packet.qos > 0 && packet.packetId == 0) packet.packetId = nextPacketId();
    QByteArray bytes;
    checkPacketSize(packet, &bytes);
    if (packet.qos > 0) {
        MqttSessionState::Outgoing entry;
        // The outgoing table is a hash and identifiers wrap around, so neither gives the order of
        // sending; this counter keeps it for a resumed session.
        entry.sequence = _session->nextSequence++;
        // The first answer expected: PUBACK ends a QoS 1 exchange, PUBREC is the first half of a
        // QoS 2 one.
        entry.awaiting = packet.qos == 1 ? MqttPacketType::puback : MqttPacketType::pubrec;
        entry.packet = packet;
        _session->outgoing.insert(packet.packetId, std::move(entry));
    }
    trace("sent", packet);
    writeBytes(bytes);
    _lastSentMs = _clock.elapsed();
}

// Called when an exchange finishes or a session resumes. With a maximum of 2, one exchange open
// and QoS 1, 0, 1 waiting, the first takes the free place, the second needs none, and the third
// stays until an acknowledgement arrives.
void MqttConnection::sendWaiting() {
    while (_state == State::connected && !_session->waiting.empty()) {
        MqttPublishPacket& next = _session->waiting.front();
        // Stops at the front instead of looking further back for a QoS 0 message, which would
        // overtake this one.
        if (next.qos > 0 && _session->outgoing.size() >= _receiveMaximum) return;
        MqttPublishPacket packet = std::move(next);
        // Taken off the queue before sending, so a message that fails is dropped and cannot block
        // those behind it.
        _session->waiting.pop_front();
        try {
            sendPublish(packet);
        } catch (const VlmServiceException& e) {
            // Checked when it was queued; only a broker that changed its mind gets here.
            writeDiagnostic(QStringLiteral("MQTT: publishing to ") + packet.topic + QStringLiteral(" failed [") + e.message() + QLatin1Char(']'));
        }
    }
}

// Checks all filters before an identifier is taken. The request is stored under that identifier
// before it is sent, and handle passes it to onSuback together with the broker's answer, so the
// reason codes can be matched to the filters.
quint16 MqttConnection::subscribe(QList<MqttSubscribeFilter> filters, MqttProperties properties) {
    if (_state != State::connected) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    for (const MqttSubscribeFilter& f : filters) refuseIf(MqttTopicRules::topicFilterError(f.filter));
    checkUserProperties(properties);
    MqttSubscribePacket packet;
    packet.packetId = nextPacketId();
    packet.filters = std::move(filters);
    packet.properties = std::move(properties);
    _pendingSubscribe.insert(packet.packetId, packet);
    send(packet);
    return packet.packetId;
}

// Works like subscribe, with a table of its own, so that an UNSUBACK cannot complete a subscribe
// request.
quint16 MqttConnection::unsubscribe(QStringList filters, MqttProperties properties) {
    if (_state != State::connected) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    for (const QString& f : filters) refuseIf(MqttTopicRules::topicFilterError(f));
    checkUserProperties(properties);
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
    // Bytes of a packet that is still incomplete also count as a sign of life, and they answer an
    // outstanding ping.
    _lastReceivedMs = _clock.elapsed();
    _pingOutstanding = false;
    _frames.append(chunk);
    readFrames(false);
}

// Reads frames on the event loop when no receive thread is used. Without all, it stops after
// kPacketsPerEvent packets and continues at a later turn; onTransportClosed passes all, because no
// later turn would come before the end.
void MqttConnection::readFrames(bool all) {
    MqttFrame frame;
    const int packets = readPackets(all, [this, &frame](MqttPublishPacket& publish, std::optional<MqttPacket>& other) {
        if (!_frames.next(frame)) return Next::none;
        // Before the CONNACK a PUBLISH takes the general path below, where handle rejects it.
        if (frame.type() == MqttPacketType::publish && _state == State::connected) {
            // The hot path: no detour through the packet variant.
            MqttByteReader reader(_frames.buffer(), frame.bodyOffset, frame.bodyLength);
            publish = MqttPublishPacket::decode(reader, frame.flags(), _level);
            return Next::publish;
        }
        other.emplace(MqttPacketCodec::decode(frame, _frames.buffer(), _level));
        return Next::other;
    });
    // A negative count means that the connection ended or this object is gone, so no member may be
    // touched.
    if (packets < 0) return;
    // Packets worked off from a backlog are signs of life as much as new
    // bytes are (the broker's may wait in the network meanwhile).
    if (packets > 0) _lastReceivedMs = _clock.elapsed();
    // A full slice with bytes left over suggests more complete packets. A shorter slice has
    // stopped at an incomplete frame, which needs new bytes from the network and no further turn.
    const bool backlog = packets >= kPacketsPerEvent && _state != State::disconnected && _frames.pendingBytes() > 0;
    if (backlog && !_moreFramesQueued) {
        _moreFramesQueued = true;
        QTimer::singleShot(0, this, [this, current = _transport] {
            if (_transport != current) return;  // a later connection has its own
            _moreFramesQueued = false;
            if (_state != State::disconnected) guarded([this] { readFrames(false); });
        });
    }
    // A backlog over the bound holds the network back until it is worked
    // off: the broker is slowed, not the event loop, and the unread bytes
    // stay bounded.
    const bool receive = !(backlog && _frames.pendingBytes() >= kUnreadBytesBound);
    // The transport is told when the answer changes, not after each slice. Reading starts again
    // once the slices have brought the unread bytes below the bound.
    if (receive != _receiving && _transport && _state != State::disconnected) {
        _receiving = receive;
        _transport->setReceiving(receive);
    }
}

// Fetches what the receive thread has decoded and queues it behind packets not yet read, so the
// arrival order holds. A malformed packet or a close is reported along with the packets and takes
// effect after them.
void MqttConnection::onWorkerReady() {
    if (!_worker || _state == State::disconnected) return;
    if (_incomingAt == _incoming.size()) {
        _incoming.clear();
        _incomingAt = 0;
    }
    MqttReceivedPackets ready;
    // All read: the list's room goes back to the worker, and its packets
    // become the list as they are, without moving each.
    if (_incoming.empty()) ready.packets.swap(_incoming);
    _worker->take(ready);
    if (!ready.packets.empty()) {
        _lastReceivedMs = _clock.elapsed();
        _pingOutstanding = false;
        if (_incoming.empty()) {
            _incoming.swap(ready.packets);
        } else {
            for (MqttReceivedPacket& p : ready.packets) _incoming.push_back(std::move(p));
        }
    }
    // Kept until the packets ahead of it have been read; readIncoming raises it then.
    if (ready.malformed) _incomingMalformed = std::move(ready.malformed);
    if (ready.closed) {
        // onTransportClosed reads the remaining packets without a slice limit before it ends the
        // connection.
        onTransportClosed(*ready.closed);
        return;
    }
    readIncoming(false);
}

// The counterpart of readFrames for packets the worker has decoded. It walks _incoming by index,
// and readPackets handles them by the same rules as packets decoded on the event loop.
void MqttConnection::readIncoming(bool all) {
    QPointer<MqttConnection> self(this);
    MqttReceiveThread* worker = _worker;
    qsizetype taken = 0;
    qsizetype bytes = 0;
    const int packets = readPackets(all, [&](MqttPublishPacket& publish, std::optional<MqttPacket>& other) {
        if (_incomingAt == _incoming.size()) {
            // Thrown inside readPackets, so that a decoding error found on the worker ends the
            // connection just as one found here. The exchange clears the mark, so it is raised
            // once.
            if (_incomingMalformed) throw MqttMalformedPacket(*std::exchange(_incomingMalformed, std::nullopt));
            return Next::none;
        }
        MqttReceivedPacket& item = _incoming[_incomingAt];
        ++taken;
        bytes += item.bytes;
        Next kind = Next::other;
        if (item.other) {
            other.emplace(std::move(*item.other));
        } else if (_state == State::connected) {
            publish = std::move(item.publish);
            kind = Next::publish;
        } else {
            // A PUBLISH before the CONNACK goes to handle as a general packet and is rejected
            // there.
            other.emplace(std::move(item.publish));
        }
        ++_incomingAt;
        return kind;
    }, qsizetype(_incoming.size() - _incomingAt));
    if (!self) return;
    // Reports the packets and bytes taken out, also when reading ended the connection. A listener
    // may have started a new connect meanwhile, whose worker must not be credited with them.
    if (_worker == worker && worker) worker->handled(taken, bytes);
    if (packets < 0 || _state == State::disconnected) return;
    if (packets > 0) _lastReceivedMs = _clock.elapsed();
    // A slice can end exactly before the malformed mark, with no packet left; the mark alone
    // therefore also asks for another turn.
    if ((_incomingAt < _incoming.size() || _incomingMalformed) && !_incomingQueued) {
        // The rest at the next turn of the event loop, as with a backlog read here.
        _incomingQueued = true;
        QTimer::singleShot(0, this, [this, worker] {
            if (_worker != worker) return;
            _incomingQueued = false;
            if (_state != State::disconnected) guarded([this] { readIncoming(false); });
        });
    }
}

// The loop behind both reading paths: next supplies a packet, and publishes are gathered so that
// listeners get them as one batch. Returns the number of packets read, or -1 when reading must
// stop because the connection ended or this object was destroyed. Errors are caught inside the
// loop but acted on after the batch, so good messages ahead of a bad packet still arrive.
int MqttConnection::readPackets(bool all,
                                const std::function<Next(MqttPublishPacket& publish, std::optional<MqttPacket>& other)>& next,
                                qsizetype expected) {
    QPointer<MqttConnection> self(this);
    QList<MqttPublishPacket> batch;
    // One allocation for the batch, not one at every doubling.
    if (expected > 0) batch.reserve(all ? expected : std::min<qsizetype>(expected, kPacketsPerEvent));
    const bool tracing = mqttTrace::enabled();
    QString error;
    quint8 errorCode = 0x81;
    int packets = 0;
    try {
        MqttPublishPacket publish;
        std::optional<MqttPacket> other;
        while (_state != State::disconnected && (all || packets < kPacketsPerEvent)) {
            const Next kind = next(publish, other);
            if (kind == Next::none) break;
            ++packets;
            if (kind == Next::publish) {
                if (tracing) mqttTrace::write(QStringLiteral("MQTT: received PUBLISH ") + publish.describe());
                handlePublish(std::move(publish), batch);
                continue;
            }
            MqttPacket packet = std::move(*other);
            other.reset();
            if (tracing) trace("received", packet);
            const MqttPacketType type = MqttPacketCodec::typeOf(packet);
            // Handling these packets ends the connection and calls onClosed or fails the connect,
            // so the messages read before them have to be delivered first.
            if (type == MqttPacketType::disconnect || (type != MqttPacketType::connack && _state == State::connecting)) {
                // Hand on what came before the connection ends.
                if (!batch.isEmpty()) {
                    if (!deliver(batch)) return -1;
                    batch.clear();
                }
            }
            if (!handle(std::move(packet), batch)) {
                // A batch still pending is handed on even though reading stops, because its QoS 1
                // and 2 messages have been acknowledged and would not be sent again.
                if (self && !batch.isEmpty()) deliver(batch);
                return -1;
            }
        }
    } catch (const MqttMalformedPacket& e) {
        error = e.message();
    } catch (const ProtocolViolation& e) {
        error = e.text;
        errorCode = e.reasonCode;
    }
    // A listener may destroy this object during the delivery, and protocolError below needs it.
    if (!batch.isEmpty() && !deliver(batch)) return -1;
    if (!error.isEmpty()) {
        protocolError(error, errorCode);
        return -1;
    }
    return packets;
}

// Returns false when a listener destroyed this object, in which case the caller must not touch it
// again.
bool MqttConnection::deliver(QList<MqttPublishPacket>& batch) {
    if (!onPublishBatch) {
        // Accepted before the session took over (the CONNACK's waiter
        // resumes later): kept, and acknowledged already.
        _held += std::move(batch);
        return true;
    }
    QPointer<MqttConnection> self(this);
    if (!_held.isEmpty()) {
        // Messages held back earlier go in front of the new ones. _held is emptied before the
        // callback, so that a nested delivery does not raise them twice.
        QList<MqttPublishPacket> all = std::exchange(_held, {});
        all += std::move(batch);
        onPublishBatch(all);
    } else {
        onPublishBatch(batch);
    }
    return bool(self);
}

// Delivers the held messages at a later turn of the event loop, so the caller can finish its own
// work first. Both conditions are tested when the timer fires, since an ordinary batch may have
// taken the held messages along by then.
void MqttConnection::deliverHeldPublishes() {
    QTimer::singleShot(0, this, [this] {
        if (_held.isEmpty() || !onPublishBatch) return;
        guarded([this] {
            QList<MqttPublishPacket> held = std::exchange(_held, {});
            onPublishBatch(held);
        });
    });
}

// Acts on one packet and returns whether reading may go on; false covers both an ended connection
// and a destroyed object. Before the CONNACK any other packet is a protocol error.
bool MqttConnection::handle(MqttPacket&& packet, QList<MqttPublishPacket>& batch) {
    QPointer<MqttConnection> self(this);
    if (_state == State::connecting) {
        auto* connack = std::get_if<MqttConnackPacket>(&packet);
        if (!connack) {
            protocolError(mqttPacketTypeName(MqttPacketCodec::typeOf(packet)) + QStringLiteral(" before CONNACK"));
            return false;
        }
        _connack = *connack;
        // Packets after an accepting CONNACK in the same read belong to the connection.
        if (connack->reasonCode == 0) {
            // The state changes before accept runs, because sendWaiting sends nothing in another
            // state.
            _state = State::connected;
            accept(*connack);
        } else {
            _state = State::disconnected;
        }
        if (self && _connackLatch) _connackLatch->fire();
        return bool(self) && _state == State::connected;
    }
    if (auto* publish = std::get_if<MqttPublishPacket>(&packet)) {
        handlePublish(std::move(*publish), batch);
    } else if (auto* ack = std::get_if<MqttPublishAckPacket>(&packet)) {
        if (!handleAck(*ack)) return false;
    } else if (auto* suback = std::get_if<MqttSubackPacket>(&packet)) {
        auto it = _pendingSubscribe.find(suback->packetId);
        if (it != _pendingSubscribe.end()) {
            // Copied and removed before the callback, which may subscribe again and so change the
            // table. An answer with an unknown identifier is ignored.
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
        _lossReason = QStringLiteral("The broker sent DISCONNECT");
        finish(*disconnect, false);
        return false;
    } else {
        protocolError(QStringLiteral("Unexpected ") + mqttPacketTypeName(MqttPacketCodec::typeOf(packet)) +
                          QStringLiteral(" from the broker"),
                      0x82);
        return false;
    }
    return bool(self) && _state == State::connected;
}

// Takes over the broker's limits, then resumes or clears the session. A property missing from an
// MQTT 5 CONNACK means the widest limit: 65535 open exchanges, no size limit (0), QoS 2, retained
// messages allowed. On MQTT 3.1.1 these fields are left as they are.
void MqttConnection::accept(const MqttConnackPacket& connack) {
    if (_level == MqttProtocolLevel::v5) {
        const MqttProperties& p = connack.properties;
        _receiveMaximum = qsizetype(p.integer(MqttPropertyId::receiveMaximum).value_or(65535));
        _maximumPacketSize = qint64(p.integer(MqttPropertyId::maximumPacketSize).value_or(0));
        _maximumQos = quint8(qMin<quint32>(p.integer(MqttPropertyId::maximumQos).value_or(2), 2));
        _retainAvailable = p.integer(MqttPropertyId::retainAvailable).value_or(1) == 1;
        // The broker's keep-alive replaces ours; 0 means none at all.
        if (const auto serverKeepAlive = p.integer(MqttPropertyId::serverKeepAlive)) _keepAliveSeconds = int(*serverKeepAlive);
        // With 0 the test for a free place would fail even with no exchange open, and no QoS 1 or
        // 2 message would ever leave.
        if (_receiveMaximum < 1) _receiveMaximum = 1;
    }
    resumeSession(connack.sessionPresent);
}

// Without a session at the broker the stored exchanges have no counterpart, so they are cleared
// along with the waiting messages. Otherwise an entry awaiting PUBCOMP gets its PUBREL again, as
// its payload is already gone, and the others are published again marked as duplicates.
void MqttConnection::resumeSession(bool sessionPresent) {
    if (!sessionPresent) {
        const qsizetype lost = _session->unfinishedMessages();
        if (lost > 0) {
            writeDiagnostic(QStringLiteral("MQTT: the broker kept no session; ") + number(lost) +
                            QStringLiteral(" unfinished outgoing messages are dropped"));
        }
        _session->clear();
        return;
    }
    // The broker resumed the session: what it has not finished goes again,
    // in the original order with the original identifiers.
    for (const MqttSessionState::Outgoing& entry : _session->outgoingInOrder()) {
        if (entry.awaiting == MqttPacketType::pubcomp) {
            send(ackOf(MqttPacketType::pubrel, entry.packet.packetId));
        } else {
            MqttPublishPacket again = entry.packet;
            again.dup = true;
            // Sent with send, not sendPublish, because the entry and its identifier already exist;
            // recording it again would give it a new place in the order.
            send(again);
        }
    }
    sendWaiting();
}

// Appends the message to the batch and sends the acknowledgement at once, so the broker has it
// before the listeners see the message.
void MqttConnection::handlePublish(MqttPublishPacket&& packet, QList<MqttPublishPacket>& batch) {
    // This client allows no topic aliases (it sends no Topic Alias Maximum).
    if (_level == MqttProtocolLevel::v5 && !packet.properties.isEmpty() && packet.properties.integer(MqttPropertyId::topicAlias)) {
        throw ProtocolViolation{QStringLiteral("PUBLISH with a topic alias, which this client does not allow"), 0x94};
    }
    checkReceivedTopic(packet.topic);
    // Read before the packet is moved into the batch.
    const quint16 id = packet.packetId;
    switch (packet.qos) {
    case 0: batch.append(std::move(packet)); break;
    case 1:
        batch.append(std::move(packet));
        send(ackOf(MqttPacketType::puback, id));
        break;
    default:
        // Delivered once, on the first PUBLISH; a repeat before PUBREL (also
        // after the session was resumed) is only acknowledged.
        if (!_session->incomingQos2.contains(id)) {
            _session->incomingQos2.insert(id);
            batch.append(std::move(packet));
        }
        send(ackOf(MqttPacketType::pubrec, id));
        break;
    }
}

// Advances the QoS 1 and 2 exchanges and returns whether reading may go on. PUBACK, PUBREC and
// PUBCOMP concern messages sent from here, PUBREL those received.
bool MqttConnection::handleAck(const MqttPublishAckPacket& ack) {
    QPointer<MqttConnection> self(this);
    const quint16 id = ack.packetId;
    auto mismatch = [this, &ack](MqttPacketType awaiting) {
        protocolError(mqttPacketTypeName(ack.type) + QStringLiteral(" for packet ") + number(ack.packetId) +
                          QStringLiteral(", which awaits ") + mqttPacketTypeName(awaiting),
                      0x82);
        return false;
    };
    // Ends an exchange: erasing the entry frees its identifier and its place, which sendWaiting
    // then fills. The topic is copied first because the erase destroys the entry, and a reason
    // code from 0x80 up is reported as a failed publish.
    auto finished = [&](QHash<quint16, MqttSessionState::Outgoing>::iterator it) {
        const QString topic = it->packet.topic;
        _session->outgoing.erase(it);
        if (ack.reasonCode >= 0x80 && onPublishFailed) onPublishFailed(topic, ack);
        if (self) sendWaiting();
        return bool(self) && _state == State::connected;
    };
    switch (ack.type) {
    case MqttPacketType::puback:
    case MqttPacketType::pubcomp: {
        auto it = _session->outgoing.find(id);
        if (it == _session->outgoing.end()) return true;  // late, or from an earlier connection
        if (it->awaiting != ack.type) return mismatch(it->awaiting);
        return finished(it);
    }
    case MqttPacketType::pubrec: {
        auto it = _session->outgoing.find(id);
        if (it != _session->outgoing.end() && it->awaiting == MqttPacketType::puback) return mismatch(it->awaiting);
        if (it != _session->outgoing.end() && it->awaiting == MqttPacketType::pubrec && ack.reasonCode >= 0x80) {
            // MQTT 5: the broker refused the message; the exchange ends here.
            return finished(it);
        }
        if (it != _session->outgoing.end() && it->awaiting == MqttPacketType::pubrec) {
            // The entry stays in the table until the PUBCOMP and so keeps its place under the
            // receive maximum.
            it->awaiting = MqttPacketType::pubcomp;
            it->packet.payload = QByteArray();  // only the PUBREL may go again
            it->packet.properties = MqttProperties();
        }
        // A PUBREC for an unknown identifier, or a repeated one, is answered as well, so that the
        // broker can finish its side of the exchange.
        MqttPublishAckPacket rel = ackOf(MqttPacketType::pubrel, id);
        if (it == _session->outgoing.end() && _level == MqttProtocolLevel::v5) rel.reasonCode = 0x92;  // packet identifier not found
        send(rel);
        return true;
    }
    case MqttPacketType::pubrel: {
        MqttPublishAckPacket comp = ackOf(MqttPacketType::pubcomp, id);
        // Removing the identifier is what allows the broker to use it for a new message.
        if (!_session->incomingQos2.remove(id) && _level == MqttProtocolLevel::v5) comp.reasonCode = 0x92;
        send(comp);
        return true;
    }
    default: return true;
    }
}

void MqttConnection::onTransportClosed(const QString& reason) {
    // What arrived before the close is read first, as it would have been
    // without the slices.
    if (_state != State::disconnected && _frames.pendingBytes() > 0) {
        QPointer<MqttConnection> self(this);
        readFrames(true);
        if (!self) return;
    }
    if (_state != State::disconnected && (_incomingAt < _incoming.size() || _incomingMalformed)) {
        QPointer<MqttConnection> self(this);
        readIncoming(true);
        if (!self) return;
    }
    // Looked up afresh, because the packets read above may have brought the CONNACK or already
    // ended the connection.
    if (_state == State::connecting) {
        failConnect(reason + QStringLiteral(" before it acknowledged the connection request"));
        return;
    }
    if (_state == State::connected) {
        writeDiagnostic(QStringLiteral("MQTT: connection lost [") + reason + QLatin1Char(']'));
        _lossReason = reason;
        finish(std::nullopt, false);
    }
}

// Ends the connection for a broken rule. While connecting, the text becomes the error of connect;
// when the connection has ended already, it is merely written out. MQTT 3.1.1 gets no DISCONNECT
// and is cut at once.
void MqttConnection::protocolError(const QString& text, quint8 reasonCode) {
    writeDiagnostic(QStringLiteral("MQTT: protocol error [") + text + QStringLiteral("], closing the connection"));
    if (_state == State::connecting) {
        failConnect(QStringLiteral("Protocol error: ") + text);
        return;
    }
    if (_state != State::connected) return;
    _lossReason = QStringLiteral("Protocol error: ") + text;
    if (_level == MqttProtocolLevel::v5) {
        // The DISCONNECT tells the broker why; the close lets it leave first.
        MqttDisconnectPacket disconnect;
        disconnect.reasonCode = reasonCode;
        send(disconnect);
        finish(std::nullopt, true);
        return;
    }
    finish(std::nullopt, false);
}

// With a keep-alive of 60 s the connection counts as lost after 90 s without a packet. A PINGREQ
// goes out when nothing was sent for 45 s, or when nothing was received for 30 s and no ping is
// outstanding. As ticks come every 15 s, the 45 s limit leaves room for one more tick before the
// promised 60 s are over.
void MqttConnection::tick() {
    if (_state != State::connected || _keepAliveSeconds <= 0) return;
    const qint64 now = _clock.elapsed();
    const qint64 keepAliveMs = qint64(_keepAliveSeconds) * 1000;
    if (now - _lastReceivedMs >= keepAliveMs * 3 / 2) {
        writeDiagnostic(QStringLiteral("MQTT: no packet from the broker for ") + number(now - _lastReceivedMs) +
                        QStringLiteral(" ms, the connection is lost"));
        _lossReason = QStringLiteral("No packet from the broker for %1 s").arg((now - _lastReceivedMs) / 1000);
        finish(std::nullopt, false);
        return;
    }
    // A PINGREQ keeps the keep-alive promise when nothing else was sent, and
    // asks for a sign of life when the broker has been quiet for a while.
    if (now - _lastSentMs >= keepAliveMs * 3 / 4 || (!_pingOutstanding && now - _lastReceivedMs >= keepAliveMs / 2)) {
        // Keeps the 30 s rule from sending a ping at each tick while the broker is silent;
        // received data clears it.
        _pingOutstanding = true;
        send(MqttPingPacket{MqttPacketType::pingreq});
    }
}

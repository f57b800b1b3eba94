/*
 * Gives the application one MQTT endpoint whose protocol client is replaced on each connect.
 * Connecting cancels the attempt before it, ends a live session, builds a client for the requested
 * version and wires its callbacks to the adapter, which re-emits them as Qt signals. An attempt
 * object shared with the callbacks marks overtaken connects, so a late result cannot be mistaken
 * for the current one. Received batches pass through a lock that keeps their order. Listener
 * exceptions are logged instead of travelling back into the protocol code.
 */
#include "app/mqtt/mqtt_adapter.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt311_protocol_client.h"
#include "app/mqtt/mqtt5_protocol_client.h"
#include "app/mqtt/mqtt_trace.h"
#include "vlm_kit/src/service/errors.h"
#include "app/service/service_error.h"

#include <QPointer>
#include <exception>

namespace {

VlmServiceException cancelledError() {
    return VlmServiceException(QStringLiteral("Connecting was cancelled"), ServiceError::MqttConnectCancelled);
}

// Runs one listener; its exception is written to the console and goes no further.
template <typename F>
void guardedListener(const char* event, F&& call) {
    try {
        call();
    } catch (...) {
        writeDiagnostic(QStringLiteral("MQTT: a listener of ") + QLatin1String(event) + QStringLiteral(" failed [") + errorMessageOf(std::current_exception()) +
                        QLatin1Char(']'));
    }
}

void messageFailed(const ReceivedMqttMessagePtr& message, const std::exception_ptr& error) {
    writeDiagnostic(QStringLiteral("MQTT: handling a message of ") + message->topic + QStringLiteral(" failed [") + errorMessageOf(error) + QLatin1Char(']'));
}

// Protocol clients may be released from within their own callbacks.
std::shared_ptr<MqttProtocolClient> owned(std::unique_ptr<MqttProtocolClient> client) {
    return std::shared_ptr<MqttProtocolClient>(client.release(), [](MqttProtocolClient* c) { c->deleteLater(); });
}

}  // namespace

// A client exists from the start, so state queries work before the first connect. It has no
// callbacks attached and does not count as one from connect. Registering the argument types lets
// the signals also be delivered through queued connections.
MqttAdapter::MqttAdapter(ClientFactory clientFactory, QObject* parent)
    : QObject(parent), _client(owned(std::make_unique<Mqtt5ProtocolClient>())), _clientFactory(std::move(clientFactory)) {
    qRegisterMetaType<ReceivedMqttMessagePtr>();
    qRegisterMetaType<SubscribeFailedEventArgs>();
    qRegisterMetaType<RequestFailedEventArgs>();
}

// The callbacks are cleared before the client disconnects, so closing the session cannot call back
// into an adapter under destruction. A connect still waiting finds its attempt cancelled and its
// QPointer empty.
MqttAdapter::~MqttAdapter() {
    if (_attempt) _attempt->cancelled = true;
    if (_client) {
        _client->onConnected = nullptr;
        _client->onDisconnected = nullptr;
        _client->onDataReceived = nullptr;
        _client->onSubscribed = nullptr;
        _client->onUnsubscribed = nullptr;
        _client->onSubscribeFailed = nullptr;
        _client->onPublishFailed = nullptr;
        _client->onUnsubscribeFailed = nullptr;
        if (_client->isConnected()) _client->disconnect();
    }
}

std::shared_ptr<MqttProtocolClient> MqttAdapter::_createClient(MqttProtocolVersion version) {
    // An injected factory takes precedence and receives the requested version; its client gets the
    // same deferred deletion as the built-in ones.
    if (_clientFactory) return owned(_clientFactory(version));
    if (version == MqttProtocolVersion::v5) return owned(std::make_unique<Mqtt5ProtocolClient>());
    return owned(std::make_unique<Mqtt311ProtocolClient>());
}

void MqttAdapter::_attach(const std::shared_ptr<MqttProtocolClient>& client, const std::shared_ptr<ConnectAttempt>& attempt) {
    QPointer<MqttAdapter> self(this);
    // The callbacks hold a raw pointer because they are stored in the client itself: a shared
    // pointer there would keep the client alive forever.
    MqttProtocolClient* raw = client.get();
    client->onConnected = [self, attempt] {
        // An attempt that was overtaken must not announce a connection, even if its broker
        // accepted.
        if (self && !attempt->cancelled) self->_onConnected();
    };
    client->onDisconnected = [self, raw] {
        // Only the current client may report an end. A replaced client that closes later fails
        // this comparison and stays silent.
        if (self && self->_client.get() == raw) self->_onDisconnected(raw->lossReason());
    };
    client->onDataReceived = [self](const QList<ReceivedMqttMessagePtr>& batch) {
        if (self) self->_onDataReceived(batch);
    };
    // Successful subscribe and unsubscribe answers are not passed on; just the refusals become
    // signals.
    client->onSubscribed = [](const QString&) {};
    client->onUnsubscribed = [](const QString&) {};
    client->onSubscribeFailed = [self](const QString& topic, const std::optional<QString>& reason) {
        if (self) self->_onSubscribeFailed(topic, reason);
    };
    client->onPublishFailed = [self](const QString& topic, const QString& reason) {
        if (self) self->_onPublishFailed(topic, reason);
    };
    client->onUnsubscribeFailed = [self](const QString& topic, const QString& reason) {
        if (self) self->_onUnsubscribeFailed(topic, reason);
    };
}

// Settings and will are taken by value because the coroutine outlives the call that started it. It
// returns once the session is up, after connectedEvent was raised; it throws the client's own
// error on failure, or the cancelled error if a later connect, a disconnect or the adapter's
// destruction overtook it.
QCoro::Task<> MqttAdapter::connect(MqttSettings settings, std::optional<MqttWill> will) {
    QPointer<MqttAdapter> self(this);
    if (_attempt) _attempt->cancelled = true;
    auto attempt = std::make_shared<ConnectAttempt>();
    _attempt = attempt;

    if (_client->isConnected()) {
        // Still the current client: its disconnect raises disconnectedEvent now.
        std::shared_ptr<MqttProtocolClient> old = _client;
        old->disconnect();
        // Listeners run inside the disconnect above and may delete the adapter or start another
        // connect, so both are tested before going on.
        if (!self || attempt->cancelled) throw cancelledError();
    }

    // An overtaken client that is still connecting no longer shares the
    // session with the new one.
    _client->setSessionState({});
    std::shared_ptr<MqttProtocolClient> client = _createClient(settings.protocolVersion);
    client->setSessionState(_session);
    client->setReceiveThread(_receiveThread);
    // The new client becomes current before the wait, so that disconnect() can reach it while it
    // is still connecting.
    _client = client;
    _clientFromConnect = true;
    _clientConnecting = true;
    _attach(client, attempt);

    // The exception is kept rather than handled in the catch, because the checks for deletion and
    // cancellation below apply to success and failure alike.
    std::exception_ptr failure;
    try {
        co_await client->connect(settings, will);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) throw cancelledError();
    // If a newer connect has replaced the client, the flag now describes that one and must stay
    // set.
    if (_client == client) _clientConnecting = false;

    if (!failure) {
        if (!attempt->cancelled) {
            if (_attempt == attempt) _attempt.reset();
            co_return;
        }
        // Overtaken while the broker accepted: end this session again.
        client->disconnect();
        throw cancelledError();
    }
    // Cancellation hides the real error: whoever overtook this attempt caused or no longer cares
    // about its failure, so callers see one kind of exception.
    if (attempt->cancelled) throw cancelledError();
    if (_attempt == attempt) _attempt.reset();
    std::rethrow_exception(failure);
}

// Cancels a waiting attempt first, so its connect ends with the cancelled error. Exceptions from
// the client are logged and do not reach the caller.
QCoro::Task<> MqttAdapter::disconnect() {
    if (_attempt) {
        _attempt->cancelled = true;
        _attempt.reset();
    }
    // Before the first connect there is no session whose end could be reported.
    if (!_clientFromConnect) co_return;
    std::shared_ptr<MqttProtocolClient> client = _client;
    try {
        if (client->isConnected() || _clientConnecting) {
            client->disconnect();
        } else {
            // The session ended earlier; the disconnect is reported all the same.
            _onDisconnected(std::nullopt);
        }
    } catch (...) {
        writeDiagnostic(QStringLiteral("MQTT: disconnecting failed [%1]").arg(errorMessageOf(std::current_exception())));
    }
}

void MqttAdapter::dropConnection() {
    // The local copy keeps the client alive if a listener replaces the current one during the
    // call.
    std::shared_ptr<MqttProtocolClient> client = _client;
    client->dropConnection();
}

bool MqttAdapter::isConnected() const { return _client->isConnected(); }

void MqttAdapter::_requireConnection() const {
    if (!isConnected()) throw VlmServiceException(QStringLiteral("Not connected to MQTT broker"), ServiceError::MqttNotConnected);
}

void MqttAdapter::subscribeToTopic(const MqttSubscription& subscription) {
    _requireConnection();
    _client->subscribe(subscription);
}

void MqttAdapter::unSubscribeFromTopic(const QString& topic) {
    _requireConnection();
    _client->unsubscribe(topic);
}

// The payload is checked before the connection, so a mismatch between payload and declared type
// throws TypeError even when offline. Text is sent as UTF-8: "é" becomes the two bytes C3 A9.
void MqttAdapter::publish(const QString& topic, const Payload& payload, MqttPayloadType payloadType, bool retain, MqttQos qos,
                          const std::optional<MqttMessageProperties>& properties) {
    QByteArray bytes;
    if (payloadType == MqttPayloadType::string) {
        const QString* text = std::get_if<QString>(&payload);
        if (!text) throw TypeError(QStringLiteral("A string payload must be a text"));
        bytes = text->toUtf8();
    } else {
        const QByteArray* data = std::get_if<QByteArray>(&payload);
        if (!data) throw TypeError(QStringLiteral("A binary payload must be bytes"));
        bytes = *data;
    }
    _requireConnection();
    // MQTT 3.1.1 has no message properties, so they are dropped here and the publish still goes
    // out.
    if (protocolVersion() == MqttProtocolVersion::v311) {
        _client->publish(topic, bytes, qos, retain, std::nullopt);
    } else {
        _client->publish(topic, bytes, qos, retain, properties);
    }
}

// Derived from the type of the current client, not from the settings; a factory's client that is
// not a Mqtt5ProtocolClient counts as 3.1.1.
MqttProtocolVersion MqttAdapter::protocolVersion() const {
    return dynamic_cast<const Mqtt5ProtocolClient*>(_client.get()) ? MqttProtocolVersion::v5 : MqttProtocolVersion::v311;
}

std::optional<BrokerInfo> MqttAdapter::brokerInfo() const { return _client->brokerInfo(); }

std::optional<QString> MqttAdapter::lastDisconnectReason() const {
    if (auto* v5 = dynamic_cast<const Mqtt5ProtocolClient*>(_client.get())) return v5->lastDisconnectReason();
    return std::nullopt;
}

void MqttAdapter::_onConnected() {
    writeDiagnostic(QStringLiteral("MQTT: connected (%1)")
                        .arg(protocolVersion() == MqttProtocolVersion::v5 ? QStringLiteral("MQTT 5") : QStringLiteral("MQTT 3.1.1")));
    guardedListener("connected", [&] { Q_EMIT connectedEvent(); });
}

void MqttAdapter::_onDisconnected(std::optional<QString> lossReason) {
    writeDiagnostic(QStringLiteral("MQTT: disconnected"));
    // Stored before the signal, so the value already belongs to this disconnect when listeners
    // run. An empty one replaces the reason of an earlier loss.
    _lossReason = std::move(lossReason);
    guardedListener("disconnected", [&] { Q_EMIT disconnectedEvent(); });
}

void MqttAdapter::_onSubscribeFailed(const QString& topic, const std::optional<QString>& reason) {
    writeDiagnostic(QStringLiteral("MQTT: subscribing to ") + topic + QStringLiteral(" failed [") + reason.value_or(QStringLiteral("no reason given")) +
                    QLatin1Char(']'));
    guardedListener("subscribe failed", [&] { Q_EMIT subscribeFailedEvent(SubscribeFailedEventArgs{topic, reason}); });
}

void MqttAdapter::_onPublishFailed(const QString& topic, const QString& reason) {
    writeDiagnostic(QStringLiteral("MQTT: publishing to ") + topic + QStringLiteral(" failed [") + reason + QLatin1Char(']'));
    guardedListener("publish failed", [&] { Q_EMIT publishFailedEvent(RequestFailedEventArgs{topic, reason}); });
}

void MqttAdapter::_onUnsubscribeFailed(const QString& topic, const QString& reason) {
    writeDiagnostic(QStringLiteral("MQTT: unsubscribing from ") + topic + QStringLiteral(" failed [") + reason + QLatin1Char(']'));
    guardedListener("unsubscribe failed", [&] { Q_EMIT unsubscribeFailedEvent(RequestFailedEventArgs{topic, reason}); });
}

void MqttAdapter::_onDataReceived(const QList<ReceivedMqttMessagePtr>& batch) {
    // One line per batch: only in the protocol trace, which is off unless asked for.
    if (mqttTrace::enabled()) mqttTrace::write(QStringLiteral("message received"));
    _deliver(batch);
}

QCoro::Task<> MqttAdapter::_deliver(QList<ReceivedMqttMessagePtr> batch) {
    // The lock lets one batch at a time deliver, so messages keep their order
    // even when a listener spins a nested event loop. Free, it is taken at once.
    std::shared_ptr<AsyncLock> lock = _lock;
    // The lock is held through its own shared pointer, since a waiting delivery can outlast the
    // adapter; the QPointer then tells whether there is still someone to deliver for.
    QPointer<MqttAdapter> self(this);
    AsyncLock::Guard guard = co_await lock->acquire();
    if (!self) co_return;
    Q_EMIT self->messagesArriving(batch);
    for (const ReceivedMqttMessagePtr& message : batch) {
        // A listener of the previous message may have deleted the adapter, which drops the rest of
        // the batch.
        if (!self) co_return;
        try {
            Q_EMIT self->messageReceivedEvent(message);
        } catch (...) {
            // A failure ends the handling of this message only; the loop goes on with the next.
            messageFailed(message, std::current_exception());
        }
    }
}

// Each listener gets its own guard, because an exception leaving one slot would abort the emit and
// skip the listeners after it. The connection ends when the context object is destroyed.
QMetaObject::Connection MqttAdapter::onConnected(const QObject* context, std::function<void()> listener) {
    return QObject::connect(this, &MqttAdapter::connectedEvent, context, [listener = std::move(listener)] { guardedListener("connected", listener); });
}

QMetaObject::Connection MqttAdapter::onDisconnected(const QObject* context, std::function<void()> listener) {
    return QObject::connect(this, &MqttAdapter::disconnectedEvent, context,
                            [listener = std::move(listener)] { guardedListener("disconnected", listener); });
}

// Wrapped like the others, but the log line names the topic of the message instead of the event.
QMetaObject::Connection MqttAdapter::onMessageReceived(const QObject* context, std::function<void(const ReceivedMqttMessagePtr&)> listener) {
    return QObject::connect(this, &MqttAdapter::messageReceivedEvent, context, [listener = std::move(listener)](const ReceivedMqttMessagePtr& message) {
        try {
            listener(message);
        } catch (...) {
            messageFailed(message, std::current_exception());
        }
    });
}

QMetaObject::Connection MqttAdapter::onPublishFailed(const QObject* context, std::function<void(const RequestFailedEventArgs&)> listener) {
    return QObject::connect(this, &MqttAdapter::publishFailedEvent, context, [listener = std::move(listener)](const RequestFailedEventArgs& args) {
        guardedListener("publish failed", [&] { listener(args); });
    });
}

QMetaObject::Connection MqttAdapter::onSubscribeFailed(const QObject* context, std::function<void(const SubscribeFailedEventArgs&)> listener) {
    return QObject::connect(this, &MqttAdapter::subscribeFailedEvent, context, [listener = std::move(listener)](const SubscribeFailedEventArgs& args) {
        guardedListener("subscribe failed", [&] { listener(args); });
    });
}

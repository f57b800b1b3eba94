#pragma once

#include "app/common/utils/async_lock.h"
#include "app/mqtt/mqtt_subscription.h"
#include "app/mqtt/broker_info.h"
#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/mqtt_session_state.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/mqtt_types.h"
#include "app/mqtt/mqtt_will.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/mqtt/request_failed_event_args.h"
#include "app/mqtt/subscribe_failed_event_args.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class MqttProtocolClient;

// One broker connection as the rest of the program sees it. Behind it stands
// a protocol client (MQTT 3.1.1 or MQTT 5), a new one for every connect. The
// adapter never reconnects by itself: a lost connection only raises
// disconnectedEvent.
//
// Events are Qt signals, raised synchronously in the order listeners
// connected. Listeners that may throw connect through the `on…` functions:
// their errors are written to the console and every other listener still
// hears the event. Messages are raised once each, in arrival order, one
// received batch at a time, also when a listener runs a nested event loop.
class MqttAdapter : public QObject {
    Q_OBJECT
public:
    using ClientFactory = std::function<std::unique_ptr<MqttProtocolClient>(MqttProtocolVersion)>;
    // A payload: a text (sent as UTF-8) for MqttPayloadType::string, bytes
    // (sent as given) for MqttPayloadType::binary.
    using Payload = std::variant<QString, QByteArray>;

    explicit MqttAdapter(ClientFactory clientFactory = {}, QObject* parent = nullptr);
    ~MqttAdapter() override;

    // The plain constructor as a connection factory, for the owners of
    // connections of their own.
    static std::unique_ptr<MqttAdapter> create() { return std::make_unique<MqttAdapter>(); }

    // Completes when connected (connectedEvent has been raised by then). Fails
    // with the session's VlmServiceException (MqttCannotConnect), or with
    // MqttConnectCancelled ("Connecting was cancelled") when a newer connect or
    // a disconnect overtook this one.
    QCoro::Task<> connect(MqttSettings settings, std::optional<MqttWill> will = std::nullopt);
    // Orderly disconnect; also cancels a running connect. Raises
    // disconnectedEvent whenever the current session came from a connect.
    QCoro::Task<> disconnect();
    // Closes the network connection without DISCONNECT, so that the broker
    // publishes the will; disconnectedEvent follows.
    void dropConnection();

    bool isConnected() const;
    // The network side of the sessions of the next connects runs on a worker
    // thread (socket reads, packet decoding; see MqttReceiveThread); events
    // stay on the event loop, in the same order. For the main connection,
    // which takes the most traffic. Off by default.
    void setReceiveThread(bool on) { _receiveThread = on; }
    // VlmServiceException (MqttNotConnected) when not connected; nothing is sent.
    void subscribeToTopic(const MqttSubscription& subscription);
    void unSubscribeFromTopic(const QString& topic);
    // VlmServiceException (MqttNotConnected) when not connected. The
    // properties are left out on an MQTT 3.1.1 session. Throws TypeError when
    // the payload's kind does not fit the payload type, and
    // VlmServiceException (MqttRequestRefused) for a malformed topic or a
    // message beyond what the broker said it takes. A refusal by the broker
    // arrives later as publishFailedEvent.
    void publish(const QString& topic, const Payload& payload, MqttPayloadType payloadType, bool retain, MqttQos qos,
                 const std::optional<MqttMessageProperties>& properties = std::nullopt);

    // v5 while the current session is the MQTT 5 session (also before the
    // first connect), v311 otherwise.
    MqttProtocolVersion protocolVersion() const;
    std::optional<BrokerInfo> brokerInfo() const;
    // The described reason of the broker's DISCONNECT that ended the MQTT 5
    // session; none for any other end and for MQTT 3.1.1.
    std::optional<QString> lastDisconnectReason() const;
    // Why the last session ended when nobody here asked for it (the broker
    // went away, a network error, a silent broker, MQTT 5: the broker's
    // DISCONNECT), as the last disconnectedEvent left it; none when that
    // event came from disconnect(), dropConnection(), a newer connect or a
    // failed connect.
    const std::optional<QString>& lastLossReason() const { return _lossReason; }

    // Guarded listeners: an exception of `listener` is written to the console
    // and goes no further. Disconnect the returned connection to stop.
    QMetaObject::Connection onConnected(const QObject* context, std::function<void()> listener);
    QMetaObject::Connection onDisconnected(const QObject* context, std::function<void()> listener);
    QMetaObject::Connection onMessageReceived(const QObject* context, std::function<void(const ReceivedMqttMessagePtr&)> listener);
    QMetaObject::Connection onSubscribeFailed(const QObject* context, std::function<void(const SubscribeFailedEventArgs&)> listener);
    QMetaObject::Connection onPublishFailed(const QObject* context, std::function<void(const RequestFailedEventArgs&)> listener);

Q_SIGNALS:
    void connectedEvent();
    void disconnectedEvent();
    void messageReceivedEvent(const ReceivedMqttMessagePtr& message);
    // A received batch is about to be raised, message by message, as
    // messageReceivedEvent: for listeners that prepare for the work it
    // brings. It delivers nothing.
    void messagesArriving(const QList<ReceivedMqttMessagePtr>& batch);
    void subscribeFailedEvent(const SubscribeFailedEventArgs& args);
    // MQTT 5: the broker refused a published message or an unsubscribe.
    void publishFailedEvent(const RequestFailedEventArgs& args);
    void unsubscribeFailedEvent(const RequestFailedEventArgs& args);

private:
    struct ConnectAttempt {
        bool cancelled = false;
    };

    std::shared_ptr<MqttProtocolClient> _createClient(MqttProtocolVersion version);
    void _attach(const std::shared_ptr<MqttProtocolClient>& client, const std::shared_ptr<ConnectAttempt>& attempt);
    void _onConnected();
    void _onDisconnected(std::optional<QString> lossReason);
    void _onDataReceived(const QList<ReceivedMqttMessagePtr>& batch);
    QCoro::Task<> _deliver(QList<ReceivedMqttMessagePtr> batch);
    void _onSubscribeFailed(const QString& topic, const std::optional<QString>& reason);
    void _onPublishFailed(const QString& topic, const QString& reason);
    void _onUnsubscribeFailed(const QString& topic, const QString& reason);
    void _requireConnection() const;

    std::shared_ptr<MqttProtocolClient> _client;
    bool _clientFromConnect = false;
    bool _clientConnecting = false;
    // Shared with the deliveries, which may outlive the adapter.
    std::shared_ptr<AsyncLock> _lock = std::make_shared<AsyncLock>();
    ClientFactory _clientFactory;
    bool _receiveThread = false;
    std::shared_ptr<ConnectAttempt> _attempt;
    std::optional<QString> _lossReason;
    // Carried from one session to the next, so that a resumed MQTT 5 session
    // finishes what the previous connection left open.
    std::shared_ptr<MqttSessionState> _session = std::make_shared<MqttSessionState>();
};

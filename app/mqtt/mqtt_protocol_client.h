#pragma once

#include "app/mqtt/mqtt_subscription.h"
#include "app/mqtt/broker_info.h"
#include "app/mqtt/codec/mqtt_connack_packet.h"
#include "app/mqtt/codec/mqtt_connect_packet.h"
#include "app/mqtt/mqtt_connection.h"
#include "app/mqtt/mqtt_session_state.h"
#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/mqtt_will.h"
#include "app/mqtt/received_mqtt_message.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class MqttTransport;

// The session with the broker that the MQTT adapter talks to, a new one for
// every connect. The concrete sessions are MQTT 3.1.1 and MQTT 5. Events
// arrive through six callbacks, set before `connect`; an event without a
// callback is dropped. Everything here, every callback included, runs on the
// one event loop; only the network side of the connection may read on a
// worker thread (setReceiveThread, see MqttConnection).
class MqttProtocolClient : public QObject {
    Q_OBJECT
public:
    explicit MqttProtocolClient(QObject* parent = nullptr) : QObject(parent) {}
    ~MqttProtocolClient() override;

    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<void(const QList<ReceivedMqttMessagePtr>& messages)> onDataReceived;
    std::function<void(const QString& topic)> onSubscribed;
    std::function<void(const QString& topic)> onUnsubscribed;
    std::function<void(const QString& topic, const std::optional<QString>& reason)> onSubscribeFailed;
    // MQTT 5: the broker refused a message we published (PUBACK or PUBREC
    // with a reason code of 0x80 or more), or an unsubscribe (UNSUBACK);
    // `reason` is the described reason code.
    std::function<void(const QString& topic, const QString& reason)> onPublishFailed;
    std::function<void(const QString& topic, const QString& reason)> onUnsubscribeFailed;

    // Completes when the broker accepted the connection (onConnected has run
    // by then). Fails with VlmServiceException (MqttCannotConnect) whose
    // message is meant for the user.
    virtual QCoro::Task<void> connect(const MqttSettings& settings, const std::optional<MqttWill>& will) = 0;
    // DISCONNECT, then the network connection is closed; onDisconnected follows.
    virtual void disconnect();
    // Closes the network connection without DISCONNECT, so that the broker
    // publishes the will; onDisconnected follows.
    virtual void dropConnection();
    bool isConnected() const;
    virtual void subscribe(const MqttSubscription& subscription) = 0;
    virtual void unsubscribe(const QString& topic);
    // Throws StateError when not connected; nothing is queued then. Throws
    // VlmServiceException (MqttRequestRefused) for a malformed topic or
    // filter and for a message beyond the broker's limits; the connection
    // stays. A message beyond the broker's Receive Maximum waits its turn.
    virtual void publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                         const std::optional<MqttMessageProperties>& properties) = 0;
    const std::optional<BrokerInfo>& brokerInfo() const { return _brokerInfo; }
    // Why the last accepted session ended when nobody here asked for it: the
    // network's or the broker's reason (MQTT 5: the described reason of the
    // broker's DISCONNECT). None while connected, after a failed connect and
    // after disconnect() or dropConnection().
    const std::optional<QString>& lossReason() const { return _lossReason; }

    // The server address of the settings: "ws://" or "wss://" followed by the
    // host name with WebSocket transport, the bare host name otherwise.
    static QString serverAddressOf(const MqttSettings& settings);

    // Keep-alive and the connect deadline (for opening the network connection,
    // then for the CONNACK); the defaults are 20 s and 15000 ms. Tests shorten
    // them.
    void setTiming(MqttConnection::Timing timing) { _timing = timing; }
    // Reads the network on a worker thread (MqttConnection::setReceiveThread)
    // from the next connect on. Off by default.
    void setReceiveThread(bool on) { _receiveThread = on; }

    // The state that a resumed session (MQTT 5, Clean Start off) carries from
    // one connect to the next; the adapter keeps it across its clients. A
    // client without one keeps its own.
    void setSessionState(std::shared_ptr<MqttSessionState> session);
    const std::shared_ptr<MqttSessionState>& sessionState() const { return _session; }

    // The connection of the last connect, for tests; none before.
    const MqttConnection* connection() const { return _connection; }

protected:
    // The shared part of every connect: TLS files, transport, connection,
    // CONNECT/CONNACK, and the mapping of every failure to
    // VlmServiceException (MqttCannotConnect). `refusalReason` describes a
    // refusing CONNACK. On return the connection is accepted.
    QCoro::Task<MqttConnackPacket> _openConnection(const MqttSettings& settings, MqttConnectPacket connect,
                                                   MqttProtocolLevel level,
                                                   std::function<std::optional<QString>(const MqttConnackPacket&)> refusalReason);
    // The transport that the settings ask for; throws VlmServiceException for
    // certificate or key files that cannot be loaded.
    static std::unique_ptr<MqttTransport> _createTransport(const MqttSettings& settings);
    // The will (always QoS 1), the trimmed user name and the password exactly
    // as stored, as both protocol versions put them into CONNECT.
    // MQTT 3.1.1 forbids a password without a user name: there an empty user
    // name goes with it.
    static void _addWillAndCredentials(MqttConnectPacket& packet, const MqttSettings& settings,
                                       const std::optional<MqttWill>& will);
    // A received PUBLISH as the record the program passes on; `properties`
    // stays none here.
    static std::shared_ptr<ReceivedMqttMessage> _toMessage(MqttPublishPacket&& packet);
    // Why the CONNECT cannot be sent (a null character in the client
    // identifier or user name, a will topic that is no topic name); none
    // when it can.
    static std::optional<QString> _connectError(const MqttConnectPacket& connect);
    // The described reason of a refused publish or unsubscribe.
    static QString _describeRefusal(std::optional<QString> name, quint8 code, const MqttProperties& properties);
    // onDisconnected after a failed connect that reached the network.
    void _reportFailedConnect();
    // Notes the connection's loss reason as the session ends.
    void _noteLoss(std::optional<QString> brokerReason = std::nullopt);

    MqttConnection* _connection = nullptr;
    std::optional<BrokerInfo> _brokerInfo;
    std::optional<QString> _lossReason;
    MqttConnection::Timing _timing;
    bool _receiveThread = false;
    std::shared_ptr<MqttSessionState> _session = std::make_shared<MqttSessionState>();
};

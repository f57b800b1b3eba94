#pragma once

#include "app/mqtt/mqtt_subscription.h"
#include "app/mqtt/broker_info.h"
#include "app/mqtt/codec/mqtt_connack_packet.h"
#include "app/mqtt/codec/mqtt_connect_packet.h"
#include "app/mqtt/mqtt_connection.h"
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
// callback is dropped. Everything runs on the one event loop.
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
    // Throws StateError when not connected; nothing is queued.
    virtual void publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                         const std::optional<MqttMessageProperties>& properties) = 0;
    const std::optional<BrokerInfo>& brokerInfo() const { return _brokerInfo; }

    // The server address of the settings: "ws://" or "wss://" followed by the
    // host name with WebSocket transport, the bare host name otherwise.
    static QString serverAddressOf(const MqttSettings& settings);

    // Keep-alive and CONNACK wait; the defaults are 20 s and 15000 ms. Tests
    // shorten them.
    void setTiming(MqttConnection::Timing timing) { _timing = timing; }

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
    static void _addWillAndCredentials(MqttConnectPacket& packet, const MqttSettings& settings,
                                       const std::optional<MqttWill>& will);
    // A received PUBLISH as the record the program passes on; `properties`
    // stays none here.
    static std::shared_ptr<ReceivedMqttMessage> _toMessage(MqttPublishPacket&& packet);
    // onDisconnected after a failed connect that reached the network.
    void _reportFailedConnect();

    MqttConnection* _connection = nullptr;
    std::optional<BrokerInfo> _brokerInfo;
    MqttConnection::Timing _timing;
};

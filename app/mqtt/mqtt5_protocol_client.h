#pragma once

#include "app/mqtt/codec/mqtt_disconnect_packet.h"
#include "app/mqtt/codec/mqtt_subscribe_packet.h"
#include "app/mqtt/mqtt_protocol_client.h"

// The MQTT 5 session: session options of the connect, subscription options,
// message properties both ways, the broker's capabilities from the CONNACK,
// described reason codes, and the reason of a DISCONNECT sent by the broker.
class Mqtt5ProtocolClient : public MqttProtocolClient {
    Q_OBJECT
public:
    using MqttProtocolClient::MqttProtocolClient;

    QCoro::Task<void> connect(const MqttSettings& settings, const std::optional<MqttWill>& will) override;
    // DISCONNECT with reason code 0x00, then the network connection is closed.
    void disconnect() override;
    void subscribe(const MqttSubscription& subscription) override;
    void publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                 const std::optional<MqttMessageProperties>& properties) override;

    // The described reason of the DISCONNECT with which the broker ended the
    // connection; none after a loss or our own disconnect. Kept after the end
    // of the connection until the next connect.
    const std::optional<QString>& lastDisconnectReason() const { return _lastDisconnectReason; }

    // The CONNECT packet that `connect` sends: Request Problem Information,
    // Clean Start and Session Expiry from the settings, the will with QoS 1.
    // The user name travels trimmed, the password exactly as stored; each
    // only when given and not empty.
    static MqttConnectPacket buildConnectMessage(const MqttSettings& settings, const std::optional<MqttWill>& will);
    // The refusal text of a CONNACK, none when it accepted.
    static std::optional<QString> _connectRefusedReason(const MqttConnackPacket& connack);
    // What an accepting CONNACK says, with MQTT 5's values for absent properties.
    static BrokerInfo brokerInfoOf(const MqttConnackPacket& connack);
    // The described reason of a broker's DISCONNECT: the code's text with its
    // reason string, the reason string alone for a code without a text.
    static std::optional<QString> disconnectReasonOf(const MqttDisconnectPacket& packet);
    // The message properties of a received PUBLISH.
    static MqttMessageProperties _readProperties(const MqttProperties& properties);
    // The PUBLISH properties of a message to send; subscription identifiers
    // never travel from a client.
    static MqttProperties propertiesToSend(const MqttMessageProperties& properties);
    // The SUBSCRIBE filter of a subscription with its options; No Local is
    // always clear on a shared subscription ("$share/…").
    static MqttSubscribeFilter subscribeFilterOf(const MqttSubscription& subscription);

private:
    void _onConnected(const MqttConnackPacket& connack);
    void _onDisconnected(const std::optional<MqttDisconnectPacket>& disconnect);
    void _onDataReceived(QList<MqttPublishPacket>& batch);
    void _onSubscribeFail(const QString& topic, quint8 reasonCode);

    std::optional<QString> _lastDisconnectReason;
};

#pragma once

#include "app/mqtt/mqtt_protocol_client.h"

// The MQTT 3.1.1 session: clean session always, keep-alive 20 seconds, a will
// with QoS 1, no properties.
class Mqtt311ProtocolClient : public MqttProtocolClient {
    Q_OBJECT
public:
    using MqttProtocolClient::MqttProtocolClient;

    QCoro::Task<void> connect(const MqttSettings& settings, const std::optional<MqttWill>& will) override;
    // The filter with its QoS; the MQTT 5 options are not used.
    void subscribe(const MqttSubscription& subscription) override;
    void publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                 const std::optional<MqttMessageProperties>& properties) override;

    // The CONNECT packet that `connect` sends. The user name travels trimmed,
    // the password exactly as stored; each only when given and not empty.
    static MqttConnectPacket buildConnectMessage(const MqttSettings& settings, const std::optional<MqttWill>& will);

    // The refusal text of a CONNACK return code, none when it accepted.
    static std::optional<QString> _connectRefusedReason(const MqttConnackPacket& connack);

private:
    void _onConnected();
    void _onDisconnected();
    void _onDataReceived(QList<MqttPublishPacket>& batch);
};

/*
 * Runs an MQTT 3.1.1 session on the connection that the base class opens. Connecting sends the
 * CONNECT packet, installs the handlers for close, publish, SUBACK and UNSUBACK, announces the
 * session and then releases the publishes held back meanwhile. Those handlers turn packets into
 * the callbacks set by the owner. Subscribing and publishing throw unless the connection is up.
 */
#include "app/mqtt/mqtt311_protocol_client.h"

#include "app/mqtt/mqtt_reason_codes.h"
#include "vlm_kit/src/service/errors.h"

#include <QPointer>

MqttConnectPacket Mqtt311ProtocolClient::buildConnectMessage(const MqttSettings& settings, const std::optional<MqttWill>& will) {
    MqttConnectPacket p;
    p.protocolLevel = MqttProtocolLevel::v311;
    p.cleanStart = true;
    p.keepAlive = 20;
    p.clientId = settings.clientId;
    _addWillAndCredentials(p, settings, will);
    return p;
}

std::optional<QString> Mqtt311ProtocolClient::_connectRefusedReason(const MqttConnackPacket& connack) {
    if (connack.reasonCode == 0) return std::nullopt;
    const auto name = MqttReasonCodes::connectReturnCodeName(connack.reasonCode);
    // A code without a known name still gets a text: an unnamed 9 would read "Connection refused
    // (0x09)".
    if (!name) return QStringLiteral("Connection refused (0x%1)").arg(connack.reasonCode, 2, 16, QLatin1Char('0'));
    return describeReasonCode(*name, connack.reasonCode);
}

QCoro::Task<void> Mqtt311ProtocolClient::connect(const MqttSettings& settings, const std::optional<MqttWill>& will) {
    _brokerInfo.reset();
    QPointer<Mqtt311ProtocolClient> self(this);
    co_await _openConnection(settings, buildConnectMessage(settings, will), MqttProtocolLevel::v311, &_connectRefusedReason);
    // The client may have been deleted while the coroutine was suspended, so no member may be
    // touched before this check.
    if (!self) co_return;
    _connection->onClosed = [this](const std::optional<MqttDisconnectPacket>&) { _onDisconnected(); };
    _connection->onPublishBatch = [this](QList<MqttPublishPacket>& batch) { _onDataReceived(batch); };
    _connection->onSuback = [this](const MqttSubscribePacket& request, const MqttSubackPacket& answer) {
        QPointer<Mqtt311ProtocolClient> guard(this);
        for (qsizetype i = 0; i < request.filters.size() && guard; ++i) {
            const QString& topic = request.filters[i].filter;
            // An answer with fewer codes than filters counts the rest as refused: with two filters
            // and the single code 0x01, the second filter gets 0x80.
            const quint8 code = i < answer.reasonCodes.size() ? answer.reasonCodes[i] : 0x80;
            if (code < 0x80) {
                if (onSubscribed) onSubscribed(topic);
            } else if (onSubscribeFailed) {
                onSubscribeFailed(topic, std::nullopt);
            }
        }
    };
    _connection->onUnsuback = [this](const MqttUnsubscribePacket& request, const MqttUnsubackPacket&) {
        QPointer<Mqtt311ProtocolClient> guard(this);
        for (const QString& topic : request.filters) {
            // A listener may delete this client, so the guard is tested before each topic.
            if (!guard) return;
            if (onUnsubscribed) onUnsubscribed(topic);
        }
    };
    _onConnected();
    // Held publishes come last: the batch handler must be in place, and listeners hear of the
    // connection before its messages.
    if (self) _connection->deliverHeldPublishes();
}

void Mqtt311ProtocolClient::_onConnected() {
    _brokerInfo = BrokerInfo::forMqtt311();
    if (onConnected) onConnected();
}

void Mqtt311ProtocolClient::_onDisconnected() {
    _brokerInfo.reset();
    // The loss is recorded before the callback, because the adapter's handler asks the client for
    // its loss reason.
    _noteLoss();
    if (onDisconnected) onDisconnected();
}

void Mqtt311ProtocolClient::_onDataReceived(QList<MqttPublishPacket>& batch) {
    QList<ReceivedMqttMessagePtr> messages;
    messages.reserve(batch.size());
    // The packets are moved from, so the caller must not use the contents of the batch afterwards.
    for (auto& packet : batch) messages.append(_toMessage(std::move(packet)));
    if (onDataReceived) onDataReceived(messages);
}

void Mqtt311ProtocolClient::subscribe(const MqttSubscription& subscription) {
    if (!_connection || !_connection->isConnected()) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    if (mqttQosLevel(subscription.qos) > 2) throw ArgumentError(QStringLiteral("Cannot subscribe with QoS %1").arg(kMqttQosNames.name(subscription.qos)));
    MqttSubscribeFilter filter;
    filter.filter = subscription.topic;
    filter.qos = quint8(mqttQosLevel(subscription.qos));
    _connection->subscribe({filter});
}

void Mqtt311ProtocolClient::publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                                    const std::optional<MqttMessageProperties>&) {
    if (!_connection || !_connection->isConnected()) throw StateError(QStringLiteral("Not connected to the MQTT broker"));
    MqttPublishPacket packet;
    packet.topic = topic;
    packet.payload = payload;
    packet.qos = quint8(mqttQosLevel(qos));
    packet.retain = retain;
    _connection->publish(std::move(packet));
}

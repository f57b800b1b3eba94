/*
 * Runs an MQTT 5 session on the connection that the base class opens, and translates between the
 * application's settings, messages and broker details and the properties of MQTT 5 packets. The
 * static functions do the translation without touching a session. Connecting opens the connection,
 * installs the packet handlers, publishes the broker's details through the connected callback and
 * then releases held publishes. When the session closes, the broker details are cleared and the
 * reason of a received DISCONNECT is stored before the owner is told. Subscribing and publishing
 * throw unless the connection is up.
 */
#include "app/mqtt/mqtt5_protocol_client.h"

#include "app/mqtt/mqtt_reason_codes.h"
#include "vlm_kit/src/service/errors.h"

#include <QPointer>

namespace {

constexpr quint32 kUnsetMessageExpiry = 65535;

StateError notConnected() { return StateError(QStringLiteral("Not connected to the MQTT broker")); }

}  // namespace

MqttConnectPacket Mqtt5ProtocolClient::buildConnectMessage(const MqttSettings& settings, const std::optional<MqttWill>& will) {
    MqttConnectPacket p;
    p.protocolLevel = MqttProtocolLevel::v5;
    p.cleanStart = settings.cleanStart;
    p.keepAlive = 20;
    p.clientId = settings.clientId;
    // Zero or a negative interval leaves the property out, which MQTT 5 reads as a session ending
    // with the connection. Larger values are capped to the 32-bit field: 5000000000 is sent as
    // 4294967295.
    if (settings.sessionExpiryInterval > 0) {
        p.properties.addInteger(MqttPropertyId::sessionExpiryInterval, quint32(qMin<qint64>(settings.sessionExpiryInterval, 0xFFFFFFFF)));
    }
    p.properties.addInteger(MqttPropertyId::requestProblemInformation, 1);
    _addWillAndCredentials(p, settings, will);
    return p;
}

std::optional<QString> Mqtt5ProtocolClient::_connectRefusedReason(const MqttConnackPacket& connack) {
    if (connack.reasonCode == 0) return std::nullopt;
    const std::optional<QString> reasonString = connack.properties.string(MqttPropertyId::reasonString);
    // The first choice is the text for the named code. If there is none, the generic name takes
    // its place, so a nonzero code always yields a refusal.
    if (auto text = MqttReasonCodes::describe(MqttReasonCodes::connackName(connack.reasonCode), connack.reasonCode, reasonString)) return text;
    return describeReasonCode(QStringLiteral("connectionRefused"), connack.reasonCode, reasonString);
}

BrokerInfo Mqtt5ProtocolClient::brokerInfoOf(const MqttConnackPacket& connack) {
    const MqttProperties& p = connack.properties;
    // Availability flags count as true when the broker omits them: absent gives true, 1 gives
    // true, 0 gives false.
    auto flag = [&p](MqttPropertyId id) -> bool {
        const auto value = p.integer(id);
        return !value || *value == 1;
    };
    BrokerInfo info;
    info.protocolVersion = MqttProtocolVersion::v5;
    info.reasonCode = MqttReasonCodes::describe(MqttReasonCodes::connackName(connack.reasonCode), connack.reasonCode);
    info.reasonString = p.string(MqttPropertyId::reasonString);
    info.sessionPresent = connack.sessionPresent;
    info.sessionExpiryInterval = p.integer(MqttPropertyId::sessionExpiryInterval).value_or(0);
    info.assignedClientIdentifier = p.string(MqttPropertyId::assignedClientIdentifier);
    // Absent limits fall back to a value here: QoS 2 and a receive maximum of 65535, while a
    // packet size of 0 means the broker named no limit.
    info.maximumQos = int(p.integer(MqttPropertyId::maximumQos).value_or(2));
    info.maximumPacketSize = p.integer(MqttPropertyId::maximumPacketSize).value_or(0);
    info.receiveMaximum = int(p.integer(MqttPropertyId::receiveMaximum).value_or(65535));
    info.topicAliasMaximum = int(p.integer(MqttPropertyId::topicAliasMaximum).value_or(0));
    info.serverKeepAlive = int(p.integer(MqttPropertyId::serverKeepAlive).value_or(0));
    info.wildcardSubscriptionAvailable = flag(MqttPropertyId::wildcardSubscriptionAvailable);
    info.subscriptionIdentifiersAvailable = flag(MqttPropertyId::subscriptionIdentifierAvailable);
    info.sharedSubscriptionAvailable = flag(MqttPropertyId::sharedSubscriptionAvailable);
    info.responseInformation = p.string(MqttPropertyId::responseInformation);
    info.serverReference = p.string(MqttPropertyId::serverReference);
    info.userProperties = p.userProperties();
    return info;
}

std::optional<QString> Mqtt5ProtocolClient::disconnectReasonOf(const MqttDisconnectPacket& packet) {
    const std::optional<QString> reasonString = packet.properties.string(MqttPropertyId::reasonString);
    if (auto text = MqttReasonCodes::describe(MqttReasonCodes::disconnectName(packet.reasonCode), packet.reasonCode, reasonString)) return text;
    // Reached when the code has no text. An empty reason string counts as none, so callers never
    // get a blank reason.
    if (reasonString && !reasonString->isEmpty()) return reasonString;
    return std::nullopt;
}

MqttMessageProperties Mqtt5ProtocolClient::_readProperties(const MqttProperties& properties) {
    MqttMessageProperties out;
    // Most messages carry no properties at all.
    if (properties.isEmpty()) return out;
    // Items are taken in the order they arrived. User properties and subscription identifiers may
    // repeat and accumulate; for the other kinds a later item overwrites an earlier one.
    for (const MqttProperty& p : properties.items()) {
        switch (p.id) {
        case MqttPropertyId::contentType:
            // Empty text stays unset, so a reader of the message sees no difference between an
            // empty and an absent content type. The response topic and correlation data follow the
            // same rule.
            if (!p.text.isEmpty()) out.contentType = p.text;
            break;
        case MqttPropertyId::responseTopic:
            if (!p.text.isEmpty()) out.responseTopic = p.text;
            break;
        case MqttPropertyId::correlationData:
            if (!p.binary.isEmpty()) out.correlationData = p.binary;
            break;
        case MqttPropertyId::messageExpiryInterval:
            if (p.integer != kUnsetMessageExpiry) out.messageExpiryInterval = p.integer;
            break;
        case MqttPropertyId::payloadFormatIndicator: out.payloadFormatUtf8 = p.integer == 1; break;
        case MqttPropertyId::userProperty: out.userProperties.append(MqttUserPropertyEntry{p.text, p.value}); break;
        case MqttPropertyId::subscriptionIdentifier: out.subscriptionIdentifiers.append(p.integer); break;
        default: break;
        }
    }
    return out;
}

MqttProperties Mqtt5ProtocolClient::propertiesToSend(const MqttMessageProperties& properties) {
    MqttProperties out;
    if (properties.payloadFormatUtf8) out.addInteger(MqttPropertyId::payloadFormatIndicator, 1);
    // Presence decides whether the expiry is sent, so a set value of 0 still travels. The value is
    // clamped to 32 bits: -5 becomes 0.
    if (properties.messageExpiryInterval) {
        out.addInteger(MqttPropertyId::messageExpiryInterval, quint32(qBound<qint64>(0, *properties.messageExpiryInterval, 0xFFFFFFFF)));
    }
    // Empty values are dropped, mirroring how _readProperties ignores them on receipt.
    if (properties.contentType && !properties.contentType->isEmpty()) out.addString(MqttPropertyId::contentType, *properties.contentType);
    if (properties.responseTopic && !properties.responseTopic->isEmpty()) out.addString(MqttPropertyId::responseTopic, *properties.responseTopic);
    if (properties.correlationData && !properties.correlationData->isEmpty()) out.addBinary(MqttPropertyId::correlationData, *properties.correlationData);
    for (const MqttUserPropertyEntry& e : properties.userProperties) out.addUserProperty(e.name, e.value);
    return out;
}

MqttSubscribeFilter Mqtt5ProtocolClient::subscribeFilterOf(const MqttSubscription& subscription) {
    // Levels 0 to 2 pass; anything above is refused before a filter is built.
    if (mqttQosLevel(subscription.qos) > 2) throw ArgumentError(QStringLiteral("Cannot subscribe with QoS %1").arg(kMqttQosNames.name(subscription.qos)));
    MqttSubscribeFilter filter;
    filter.filter = subscription.topic;
    filter.qos = quint8(mqttQosLevel(subscription.qos));
    // MQTT 5 makes No Local on a shared subscription a protocol error, so the user's choice is
    // overridden here: "$share/g/t" with No Local set is sent with it clear.
    filter.noLocal = subscription.noLocal && !subscription.topic.startsWith(QStringLiteral("$share/"));
    filter.retainAsPublished = subscription.retainAsPublished;
    filter.retainHandling = quint8(subscription.retainHandling);
    return filter;
}

QCoro::Task<void> Mqtt5ProtocolClient::connect(const MqttSettings& settings, const std::optional<MqttWill>& will) {
    _brokerInfo.reset();
    // The reason of the previous session is dropped at the start, so a failed attempt does not
    // leave an old one showing.
    _lastDisconnectReason.reset();
    QPointer<Mqtt5ProtocolClient> self(this);
    const MqttConnackPacket connack =
        co_await _openConnection(settings, buildConnectMessage(settings, will), MqttProtocolLevel::v5, &_connectRefusedReason);
    // The client may be gone after the wait. The CONNACK is a local copy, but members must not be
    // touched before this check.
    if (!self) co_return;
    _connection->onClosed = [this](const std::optional<MqttDisconnectPacket>& disconnect) { _onDisconnected(disconnect); };
    _connection->onPublishBatch = [this](QList<MqttPublishPacket>& batch) { _onDataReceived(batch); };
    _connection->onSuback = [this](const MqttSubscribePacket& request, const MqttSubackPacket& answer) {
        // Callbacks may delete this client, so each loop pass tests the guard before reading
        // members again.
        QPointer<Mqtt5ProtocolClient> guard(this);
        for (qsizetype i = 0; i < request.filters.size() && guard; ++i) {
            const QString& topic = request.filters[i].filter;
            // A filter the broker gave no code for counts as refused, with 0x80 as its code.
            const quint8 code = i < answer.reasonCodes.size() ? answer.reasonCodes[i] : 0x80;
            if (code < 0x80) {
                if (onSubscribed) onSubscribed(topic);
            } else {
                _onSubscribeFail(topic, code);
            }
        }
    };
    _connection->onUnsuback = [this](const MqttUnsubscribePacket& request, const MqttUnsubackPacket& answer) {
        QPointer<Mqtt5ProtocolClient> guard(this);
        for (qsizetype i = 0; i < request.filters.size() && guard; ++i) {
            const QString& topic = request.filters[i];
            // Unlike in the SUBACK handler, a missing code counts as success here: with two
            // filters and one code, the second is reported as unsubscribed.
            const quint8 code = i < answer.reasonCodes.size() ? answer.reasonCodes[i] : 0x00;
            if (code < 0x80) {
                if (onUnsubscribed) onUnsubscribed(topic);
            } else if (onUnsubscribeFailed) {
                // The properties of the answer are passed along so that the text can include what
                // the broker said, and they apply to every refused filter of this packet.
                onUnsubscribeFailed(topic, _describeRefusal(MqttReasonCodes::unsubackName(code), code, answer.properties));
            }
        }
    };
    _connection->onPublishFailed = [this](const QString& topic, const MqttPublishAckPacket& ack) {
        if (onPublishFailed) onPublishFailed(topic, _describeRefusal(MqttReasonCodes::pubackName(ack.reasonCode), ack.reasonCode, ack.properties));
    };
    // The handlers are installed before this point because the connected callback may already
    // subscribe or publish. Held messages follow only if the client survived that callback.
    _onConnected(connack);
    if (self) _connection->deliverHeldPublishes();
}

void Mqtt5ProtocolClient::_onConnected(const MqttConnackPacket& connack) {
    // Filled before the callback, so a listener can read the broker's details at once.
    _brokerInfo = brokerInfoOf(connack);
    if (onConnected) onConnected();
}

void Mqtt5ProtocolClient::_onDisconnected(const std::optional<MqttDisconnectPacket>& disconnect) {
    _brokerInfo.reset();
    _lastDisconnectReason.reset();
    // Without a DISCONNECT packet the reason stays empty. It is set before the loss is noted and
    // before the callback, so both see the value of this session.
    if (disconnect) _lastDisconnectReason = disconnectReasonOf(*disconnect);
    _noteLoss(_lastDisconnectReason);
    if (onDisconnected) onDisconnected();
}

void Mqtt5ProtocolClient::_onSubscribeFail(const QString& topic, quint8 reasonCode) {
    // The reason is optional: a code that has no description reaches the listener as a failure
    // without text.
    const std::optional<QString> reason = MqttReasonCodes::describe(MqttReasonCodes::subackName(reasonCode), reasonCode);
    if (onSubscribeFailed) onSubscribeFailed(topic, reason);
}

void Mqtt5ProtocolClient::_onDataReceived(QList<MqttPublishPacket>& batch) {
    QList<ReceivedMqttMessagePtr> messages;
    messages.reserve(batch.size());
    for (auto& packet : batch) {
        // The properties must be read before the packet is moved into the message; after the move
        // they may be gone.
        MqttMessageProperties properties = _readProperties(packet.properties);
        auto message = _toMessage(std::move(packet));
        message->properties = std::move(properties);
        messages.append(std::move(message));
    }
    if (onDataReceived) onDataReceived(messages);
}

void Mqtt5ProtocolClient::disconnect() {
    if (_connection) _connection->disconnect(MqttDisconnectPacket{});  // reason code 0x00: normal disconnection
}

void Mqtt5ProtocolClient::subscribe(const MqttSubscription& subscription) {
    // The connection is tested before the filter is built, so an unsupported QoS on a closed
    // connection reports the missing connection.
    if (!_connection || !_connection->isConnected()) throw notConnected();
    _connection->subscribe({subscribeFilterOf(subscription)});
}

void Mqtt5ProtocolClient::publish(const QString& topic, const QByteArray& payload, MqttQos qos, bool retain,
                                  const std::optional<MqttMessageProperties>& properties) {
    if (!_connection || !_connection->isConnected()) throw notConnected();
    MqttPublishPacket packet;
    packet.topic = topic;
    packet.payload = payload;
    packet.qos = quint8(mqttQosLevel(qos));
    packet.retain = retain;
    // Absent or empty properties leave the packet's own set untouched and skip the conversion.
    if (properties && !properties->isEmpty()) packet.properties = propertiesToSend(*properties);
    _connection->publish(std::move(packet));
}

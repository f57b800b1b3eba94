/*
 * Holds the broker's answer to a connection as plain values that can be compared as a whole. Apart
 * from the protocol version and the user properties, the fields are optional, and none is distinct
 * from false, 0 or an empty text.
 */
#pragma once

#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/mqtt_types.h"

#include <QList>
#include <QString>
#include <optional>

// What the broker said in its CONNACK on the current connection.
struct BrokerInfo {
    MqttProtocolVersion protocolVersion = MqttProtocolVersion::v311;
    std::optional<QString> reasonCode;
    std::optional<QString> reasonString;
    std::optional<bool> sessionPresent;
    // 64 bits wide because MQTT 5 sends this as an unsigned 32-bit number, whose maximum of
    // 4294967295 does not fit an int.
    std::optional<qint64> sessionExpiryInterval;
    std::optional<QString> assignedClientIdentifier;
    std::optional<int> maximumQos;
    std::optional<qint64> maximumPacketSize;
    std::optional<int> receiveMaximum;
    std::optional<int> topicAliasMaximum;
    std::optional<int> serverKeepAlive;
    std::optional<bool> wildcardSubscriptionAvailable;
    std::optional<bool> subscriptionIdentifiersAvailable;
    std::optional<bool> sharedSubscriptionAvailable;
    std::optional<QString> responseInformation;
    std::optional<QString> serverReference;
    QList<MqttUserPropertyEntry> userProperties;

    // An MQTT 3.1.1 CONNACK carries nothing beyond its acceptance.
    static BrokerInfo forMqtt311();

    bool operator==(const BrokerInfo&) const = default;
};

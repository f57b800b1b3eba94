#pragma once

#include "app/mqtt/mqtt_message_properties.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class MqttByteReader;
class MqttByteWriter;

// The MQTT 5 property identifiers.
enum class MqttPropertyId : quint8 {
    payloadFormatIndicator = 0x01,
    messageExpiryInterval = 0x02,
    contentType = 0x03,
    responseTopic = 0x08,
    correlationData = 0x09,
    subscriptionIdentifier = 0x0b,
    sessionExpiryInterval = 0x11,
    assignedClientIdentifier = 0x12,
    serverKeepAlive = 0x13,
    authenticationMethod = 0x15,
    authenticationData = 0x16,
    requestProblemInformation = 0x17,
    willDelayInterval = 0x18,
    requestResponseInformation = 0x19,
    responseInformation = 0x1a,
    serverReference = 0x1c,
    reasonString = 0x1f,
    receiveMaximum = 0x21,
    topicAliasMaximum = 0x22,
    topicAlias = 0x23,
    maximumQos = 0x24,
    retainAvailable = 0x25,
    userProperty = 0x26,
    maximumPacketSize = 0x27,
    wildcardSubscriptionAvailable = 0x28,
    subscriptionIdentifierAvailable = 0x29,
    sharedSubscriptionAvailable = 0x2a,
};

// How a property's value travels.
enum class MqttPropertyType { byte, twoByteInt, fourByteInt, variableInt, utf8String, binaryData, utf8StringPair };

// The one table of properties: each identifier with its type and name.
struct MqttPropertyInfo {
    MqttPropertyId id{};
    MqttPropertyType type;
    const char* name;
};
const MqttPropertyInfo* mqttPropertyInfo(quint8 id);

// One property: an integer, a text (with a second text for a user property)
// or bytes, as the identifier's type says.
struct MqttProperty {
    MqttPropertyId id{};
    quint32 integer = 0;
    QString text;
    QString value;  // the value of a user property; `text` holds its name
    QByteArray binary;
    bool operator==(const MqttProperty&) const = default;
};

// The property list of one packet, in the packet's order.
class MqttProperties {
public:
    bool isEmpty() const { return _items.isEmpty(); }
    const QList<MqttProperty>& items() const { return _items; }

    void addInteger(MqttPropertyId id, quint32 value);
    void addString(MqttPropertyId id, const QString& text);
    void addBinary(MqttPropertyId id, const QByteArray& bytes);
    void addUserProperty(const QString& name, const QString& value);

    std::optional<quint32> integer(MqttPropertyId id) const;
    std::optional<QString> string(MqttPropertyId id) const;
    std::optional<QByteArray> binary(MqttPropertyId id) const;
    QList<quint32> integers(MqttPropertyId id) const;  // every occurrence, for subscription identifiers
    QList<MqttUserPropertyEntry> userProperties() const;

    // Property length (variable byte integer) followed by the properties.
    // Reading throws MqttMalformedPacket for an unknown identifier, a value
    // of the wrong size or a property that may occur only once given twice.
    static MqttProperties read(MqttByteReader& reader);
    void write(MqttByteWriter& writer) const;

    // "contentType=text/plain, userProperty=a:b": for the protocol trace.
    QString describe() const;

    bool operator==(const MqttProperties&) const = default;

private:
    QList<MqttProperty> _items;
};

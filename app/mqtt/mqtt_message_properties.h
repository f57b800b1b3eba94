#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One MQTT 5 user property. Lists keep the packet's order; a name may repeat.
struct MqttUserPropertyEntry {
    QString name;
    QString value;
    bool operator==(const MqttUserPropertyEntry&) const = default;
};

// The MQTT 5 properties of one PUBLISH, received or to be sent.
struct MqttMessageProperties {
    std::optional<QString> contentType;
    std::optional<QString> responseTopic;
    std::optional<QByteArray> correlationData;
    std::optional<qint64> messageExpiryInterval;
    bool payloadFormatUtf8 = false;
    QList<MqttUserPropertyEntry> userProperties;
    QList<qint64> subscriptionIdentifiers;

    // Nothing worth sending: such properties go out as a plain publish.
    bool isEmpty() const;

    bool operator==(const MqttMessageProperties&) const = default;
};

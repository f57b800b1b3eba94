#pragma once

#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/mqtt_types.h"

#include <QByteArray>
#include <QString>
#include <optional>

// One recorded message. The payload is the stored one (possibly cut short);
// `payloadLength` is the length the message had when it was received.
struct RecordedMessage {
    qint64 offsetMicros = 0;
    QString topic;
    QByteArray payload;
    qint64 payloadLength = 0;
    MqttQos qos = MqttQos::atMostOnce;
    bool retain = false;
    bool snapshot = false;
    bool truncated = false;
    std::optional<MqttMessageProperties> properties;

    // The same message at another offset. Payload and properties are shared
    // with this one (Qt's containers share their data on copy), not copied.
    RecordedMessage at(qint64 offset) const {
        RecordedMessage shifted = *this;
        shifted.offsetMicros = offset;
        return shifted;
    }

    bool operator==(const RecordedMessage&) const = default;
};

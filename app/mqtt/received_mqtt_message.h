#pragma once

#include "app/common/utils/date_time.h"
#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/mqtt_types.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <memory>
#include <optional>

// One application message received from the broker. Nobody changes it after
// it was handed on, so it is passed around as a shared pointer to const; caches
// of per-message results key on that object and must not keep it alive.
struct ReceivedMqttMessage {
    int messageIdentifier = 0;  // 0 when the packet has none (QoS 0)
    QString topic;
    QByteArray payload;
    MqttQos qos = MqttQos::atMostOnce;
    DateTime receivedOn = DateTime::now();  // local time, set once at creation
    bool retain = false;
    // None on MQTT 3.1.1; always present (possibly empty) on MQTT 5.
    std::optional<MqttMessageProperties> properties;
};

using ReceivedMqttMessagePtr = std::shared_ptr<const ReceivedMqttMessage>;

// Declared with the type, so that every signal carrying a message sees it.
Q_DECLARE_METATYPE(ReceivedMqttMessagePtr)

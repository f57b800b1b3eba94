#pragma once

#include "app/mqtt/mqtt_types.h"

#include <QByteArray>
#include <QString>

// A last will given to a connect. The sessions send it with QoS 1.
struct MqttWill {
    QString topic;
    QByteArray payload;  // arbitrary bytes, zeros included
    MqttQos qos = MqttQos::atLeastOnce;
    bool retain = false;
    bool operator==(const MqttWill&) const = default;
};

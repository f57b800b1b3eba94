#pragma once

#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/mqtt_types.h"

#include <QString>

// The command line's shared text forms.
class CliFormat {
public:
    // 1234567 → "1,234,567".
    static QString count(qint64 value);
    // "tls://host:8883 (MQTT 5, client certificate)".
    static QString broker(const MqttSettings& settings);
    // "2.3 msg/s" below 10, "1000 msg/s" from 10 on, "0 msg/s".
    static QString rate(double messagesPerSecond);
    // "5" for 5.0, "0.25": the shortest text that reads back the same.
    static QString trim(double value);
    // "1 instance", or "3 instances ({n} = 1–3)"; with no instance (a count
    // below 1) the count alone, and "…" for a last number beyond 64 bits.
    static QString instances(qint64 count, qint64 firstInstance);
    // "QoS 1", "QoS 0, retained".
    static QString qos(MqttQos qos, bool retained);
};

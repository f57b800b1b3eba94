#pragma once

#include "vlm_kit/src/service/errors.h"

#include <optional>

// A connect that failed below the MQTT exchange or before its end: the network,
// TLS or WebSocket layer, or no CONNACK in time. A socket error of the operating
// system (host not found, connection refused, network unreachable) also carries
// the system's own text.
class MqttConnectError : public VlmError {
public:
    explicit MqttConnectError(const QString& message) : VlmError(message) {}
    MqttConnectError(const QString& message, std::optional<QString> osError)
        : VlmError(message), _osError(std::move(osError)), _socketError(true) {}

    bool isSocketError() const { return _socketError; }
    const std::optional<QString>& osError() const { return _osError; }

private:
    std::optional<QString> _osError;
    bool _socketError = false;
};

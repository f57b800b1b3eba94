#pragma once

#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QString>

// The kinds of error that the program's services report.
enum class ServiceError : int {
    MqttCannotConnect,
    MqttNotConnected,
    DuplicateTopic,
    MqttConnectCancelled,
    // A request that the client refuses before it reaches the broker: a
    // malformed topic or filter, or one beyond what the broker said it takes.
    MqttRequestRefused,
};

QString serviceErrorName(ServiceError code);

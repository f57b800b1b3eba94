#pragma once

#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QString>

// The kinds of error that the program's services report.
enum class ServiceError : int {
    MqttCannotConnect,
    MqttNotConnected,
    DuplicateTopic,
    MqttConnectCancelled,
};

QString serviceErrorName(ServiceError code);

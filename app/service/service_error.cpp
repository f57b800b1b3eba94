#include "app/service/service_error.h"

#include "app/common/utils/enum_names.h"

namespace {
constexpr EnumNames<ServiceError, 4> kNames({{
    {ServiceError::MqttCannotConnect, "MqttCannotConnect"},
    {ServiceError::MqttNotConnected, "MqttNotConnected"},
    {ServiceError::DuplicateTopic, "DuplicateTopic"},
    {ServiceError::MqttConnectCancelled, "MqttConnectCancelled"},
}});
}  // namespace

QString serviceErrorName(ServiceError code) { return kNames.name(code); }

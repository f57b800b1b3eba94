/*
 * Keeps a compile-time table that gives each ServiceError code its text name.
 */
#include "app/service/service_error.h"

#include "app/common/utils/enum_names.h"

namespace {
// A new enumerator needs its own row and a larger count here.
constexpr EnumNames<ServiceError, 5> kNames({{
    {ServiceError::MqttCannotConnect, "MqttCannotConnect"},
    {ServiceError::MqttNotConnected, "MqttNotConnected"},
    {ServiceError::DuplicateTopic, "DuplicateTopic"},
    {ServiceError::MqttConnectCancelled, "MqttConnectCancelled"},
    {ServiceError::MqttRequestRefused, "MqttRequestRefused"},
}});
}  // namespace

QString serviceErrorName(ServiceError code) { return kNames.name(code); }

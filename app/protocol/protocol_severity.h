#pragma once

#include "app/common/utils/enum_names.h"

// How grave a protocol rule violation is.
enum class ProtocolSeverity { error, warning };

inline constexpr EnumNames<ProtocolSeverity, 2> kProtocolSeverityNames({{
    {ProtocolSeverity::error, "error"},
    {ProtocolSeverity::warning, "warning"},
}});

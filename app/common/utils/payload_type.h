#pragma once

#include "app/common/utils/enum_names.h"

// What a payload holds, as the viewer and the recorder classify it.
enum class PayloadType { Text, Number, Json, Image, GnssCoordinates };

inline constexpr EnumNames<PayloadType, 5> kPayloadTypeNames({{
    {PayloadType::Text, "Text"},
    {PayloadType::Number, "Number"},
    {PayloadType::Json, "Json"},
    {PayloadType::Image, "Image"},
    {PayloadType::GnssCoordinates, "GnssCoordinates"},
}});

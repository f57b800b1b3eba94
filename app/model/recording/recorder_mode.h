#pragma once

#include "app/common/utils/enum_names.h"

// How a recording takes the traffic: written from the start or from a
// trigger, or kept in memory and written only when a save is asked for.
enum class RecorderMode { normal, flightRecorder };

inline constexpr EnumNames<RecorderMode, 2> kRecorderModeNames({{
    {RecorderMode::normal, "normal"},
    {RecorderMode::flightRecorder, "flightRecorder"},
}});

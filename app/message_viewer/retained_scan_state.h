#pragma once

#include "app/common/utils/enum_names.h"

// Where the retained-messages dialog stands: nothing asked yet, opening its
// side connection, collecting retained messages, finished, or failed.
enum class RetainedScanState { idle, connecting, scanning, done, failed };

inline constexpr EnumNames<RetainedScanState, 5> kRetainedScanStateNames({{
    {RetainedScanState::idle, "idle"},
    {RetainedScanState::connecting, "connecting"},
    {RetainedScanState::scanning, "scanning"},
    {RetainedScanState::done, "done"},
    {RetainedScanState::failed, "failed"},
}});

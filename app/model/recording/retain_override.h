/*
 * Lists the choices for a replay's retain flag and the names that PlaybackOptions stores for them.
 */
#pragma once

#include "app/common/utils/enum_names.h"

// The retain flag of replayed messages.
enum class RetainOverride { asRecorded, never, always };

inline constexpr EnumNames<RetainOverride, 3> kRetainOverrideNames({{
    {RetainOverride::asRecorded, "asRecorded"},
    {RetainOverride::never, "never"},
    {RetainOverride::always, "always"},
}});

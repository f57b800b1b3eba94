#pragma once

#include "app/common/utils/enum_names.h"

// Where a run over a side connection of its own stands (a conformance
// check, a discovery): the check's `CheckState` and the discovery's
// `DiscoveryState` are this one set of states.
enum class SideRunState { idle, connecting, running, reconnecting };
inline constexpr EnumNames<SideRunState, 4> kSideRunStateNames({{
    {SideRunState::idle, "idle"},
    {SideRunState::connecting, "connecting"},
    {SideRunState::running, "running"},
    {SideRunState::reconnecting, "reconnecting"},
}});

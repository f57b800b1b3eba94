#pragma once

#include "app/common/utils/enum_names.h"

// Where the broker statistics stand: connecting the side connection,
// connected and waiting for the first system topic, receiving them, no
// system topic after the waiting time, or the connect failed (final).
enum class BrokerStatsState { connecting, waiting, receiving, noData, failed };

inline constexpr EnumNames<BrokerStatsState, 5> kBrokerStatsStateNames({{
    {BrokerStatsState::connecting, "connecting"},
    {BrokerStatsState::waiting, "waiting"},
    {BrokerStatsState::receiving, "receiving"},
    {BrokerStatsState::noData, "noData"},
    {BrokerStatsState::failed, "failed"},
}});

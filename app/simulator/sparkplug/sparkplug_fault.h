#pragma once

#include "app/common/utils/enum_names.h"

#include <QString>
#include <optional>

enum class SparkplugFaultGroup { session, protocol };

// The rule breaks that a running simulated edge node can be asked for.
enum class SparkplugFault {
    dropConnection,
    restart,
    devicesOffline,
    skipSeq,
    unknownMetric,
    wrongDatatype,
    dataAfterDeath,
    unbornDevice,
    wrongBdSeqInDeath,
    noTimestamp,
    notSparkplug,
};

inline constexpr EnumNames<SparkplugFault, 11> kSparkplugFaultNames({{
    {SparkplugFault::dropConnection, "dropConnection"},
    {SparkplugFault::restart, "restart"},
    {SparkplugFault::devicesOffline, "devicesOffline"},
    {SparkplugFault::skipSeq, "skipSeq"},
    {SparkplugFault::unknownMetric, "unknownMetric"},
    {SparkplugFault::wrongDatatype, "wrongDatatype"},
    {SparkplugFault::dataAfterDeath, "dataAfterDeath"},
    {SparkplugFault::unbornDevice, "unbornDevice"},
    {SparkplugFault::wrongBdSeqInDeath, "wrongBdSeqInDeath"},
    {SparkplugFault::noTimestamp, "noTimestamp"},
    {SparkplugFault::notSparkplug, "notSparkplug"},
}});

namespace SparkplugFaults {

inline constexpr SparkplugFault all[] = {
    SparkplugFault::dropConnection, SparkplugFault::restart,       SparkplugFault::devicesOffline,
    SparkplugFault::skipSeq,        SparkplugFault::unknownMetric, SparkplugFault::wrongDatatype,
    SparkplugFault::dataAfterDeath, SparkplugFault::unbornDevice,  SparkplugFault::wrongBdSeqInDeath,
    SparkplugFault::noTimestamp,    SparkplugFault::notSparkplug,
};

// Session faults break the connection, protocol faults the messages.
SparkplugFaultGroup group(SparkplugFault fault);
// The code of the Sparkplug check that the fault is meant to trip, or none.
std::optional<QString> ruleId(SparkplugFault fault);
// Switched on and off rather than fired once.
bool toggle(SparkplugFault fault);

}  // namespace SparkplugFaults

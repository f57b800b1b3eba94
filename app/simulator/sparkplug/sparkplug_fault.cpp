/*
 * Classifies the faults by three independent questions: what they disturb, which check they should
 * trip, and whether they stay on. The functions hold no state.
 */
#include "app/simulator/sparkplug/sparkplug_fault.h"

namespace SparkplugFaults {

SparkplugFaultGroup group(SparkplugFault fault) {
    switch (fault) {
    case SparkplugFault::dropConnection:
    case SparkplugFault::restart:
    case SparkplugFault::devicesOffline: return SparkplugFaultGroup::session;
    // A fault without a case of its own counts as a protocol fault, so a new session fault must be
    // listed above.
    default: return SparkplugFaultGroup::protocol;
    }
}

std::optional<QString> ruleId(SparkplugFault fault) {
    switch (fault) {
    case SparkplugFault::skipSeq: return QStringLiteral("sparkplug.seqGap");
    case SparkplugFault::unknownMetric: return QStringLiteral("sparkplug.unknownMetric");
    case SparkplugFault::wrongDatatype: return QStringLiteral("sparkplug.datatypeMismatch");
    case SparkplugFault::dataAfterDeath: return QStringLiteral("sparkplug.afterDeath");
    case SparkplugFault::unbornDevice: return QStringLiteral("sparkplug.deviceNotBorn");
    case SparkplugFault::wrongBdSeqInDeath: return QStringLiteral("sparkplug.bdSeqMismatch");
    case SparkplugFault::noTimestamp: return QStringLiteral("sparkplug.timestampMissing");
    case SparkplugFault::notSparkplug: return QStringLiteral("sparkplug.payload");
    // The three session faults end here: they trip no check.
    default: return std::nullopt;
    }
}

// Independent of the group: devicesOffline is a session fault, the other two are protocol faults.
bool toggle(SparkplugFault fault) {
    return fault == SparkplugFault::devicesOffline || fault == SparkplugFault::dataAfterDeath ||
           fault == SparkplugFault::noTimestamp;
}

}  // namespace SparkplugFaults

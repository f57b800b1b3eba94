/*
 * Gives each reason for the end of a recording a fixed text through one table, which toString
 * reads and prefixes with the type name.
 */
#pragma once

#include "app/common/utils/enum_names.h"

// Why a recording ended (also the reason given with every flight save).
enum class RecordingStopReason {
    user,
    duration,
    maxMessages,
    maxBytes,
    stopCondition,
    maxSaves,
    projectClosed,
    writeError,
    connectionLost
};
// The size argument counts the rows, one for each enumerator, so a tenth reason needs its own row
// here and a size of 10.
inline constexpr EnumNames<RecordingStopReason, 9> kRecordingStopReasonNames({{
    {RecordingStopReason::user, "user"},
    {RecordingStopReason::duration, "duration"},
    {RecordingStopReason::maxMessages, "maxMessages"},
    {RecordingStopReason::maxBytes, "maxBytes"},
    {RecordingStopReason::stopCondition, "stopCondition"},
    {RecordingStopReason::maxSaves, "maxSaves"},
    {RecordingStopReason::projectClosed, "projectClosed"},
    {RecordingStopReason::writeError, "writeError"},
    {RecordingStopReason::connectionLost, "connectionLost"},
}});

// "RecordingStopReason.maxBytes"
inline QString toString(RecordingStopReason reason) {
    return QStringLiteral("RecordingStopReason.") + kRecordingStopReasonNames.name(reason);
}

/*
 * Defines the stages of a recording session and the text for each, which toString prefixes with
 * the type's name.
 */
#pragma once

#include "app/common/utils/enum_names.h"

// Where the recorder service stands with its one recording.
enum class RecorderState { idle, connecting, waiting, recording, reconnecting, stopping };
// A new state needs an entry of its own here and a higher count.
inline constexpr EnumNames<RecorderState, 6> kRecorderStateNames({{
    {RecorderState::idle, "idle"},
    {RecorderState::connecting, "connecting"},
    {RecorderState::waiting, "waiting"},
    {RecorderState::recording, "recording"},
    {RecorderState::reconnecting, "reconnecting"},
    {RecorderState::stopping, "stopping"},
}});

// "RecorderState.waiting"
inline QString toString(RecorderState state) {
    return QStringLiteral("RecorderState.") + kRecorderStateNames.name(state);
}

#pragma once

#include "app/common/utils/enum_names.h"

// Whether a replay publishes the retained state captured at the recording's start.
enum class RetainedSnapshotMode { publish, skip };

inline constexpr EnumNames<RetainedSnapshotMode, 2> kRetainedSnapshotModeNames({{
    {RetainedSnapshotMode::publish, "publish"},
    {RetainedSnapshotMode::skip, "skip"},
}});

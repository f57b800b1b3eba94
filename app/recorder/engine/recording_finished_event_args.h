#pragma once

#include "app/recorder/engine/recording_stop_reason.h"
#include "app/recorder/storage/recording_info.h"

#include <QMetaType>
#include <optional>

// A recording (or a flight save) ended: the kept file, or none, and why.
struct RecordingFinishedEventArgs {
    std::optional<RecordingInfo> info;
    RecordingStopReason reason = RecordingStopReason::user;
    // A file that holds what was written but could not be finished (a full
    // disk takes no footer): it is recovered the next time it is read once
    // the disk has room again.
    std::optional<QString> unfinishedFile;
};
Q_DECLARE_METATYPE(RecordingFinishedEventArgs)

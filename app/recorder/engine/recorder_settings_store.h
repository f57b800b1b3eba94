#pragma once

#include "app/model/recording/playback_options.h"
#include "app/model/recording/recorder_config.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The recorder's entries of the preferences document as records: the last
// recorder configuration and the playback options of each recording (by its
// id), in their JSON forms. A stored entry that no longer reads gives none
// (and a line in the "ombrix.recorder.settings" log); it stays stored until
// a new value is saved over it.
class RecorderSettingsStore {
public:
    static QCoro::Task<std::optional<RecorderConfig>> lastRecorderConfig();
    static QCoro::Task<> saveLastRecorderConfig(RecorderConfig config);
    static QCoro::Task<std::optional<PlaybackOptions>> playbackOptions(QString recordingId);
    static QCoro::Task<> savePlaybackOptions(QString recordingId, PlaybackOptions options);
};

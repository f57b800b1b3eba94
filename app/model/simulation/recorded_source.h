#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"
#include "app/model/recording/playback_options.h"

#include <QString>

// How the instances of a recorded device start.
enum class InstanceStart { staggered, aligned, randomPosition };
inline constexpr EnumNames<InstanceStart, 3> kInstanceStartNames({{
    {InstanceStart::staggered, "staggered"},
    {InstanceStart::aligned, "aligned"},
    {InstanceStart::randomPosition, "randomPosition"},
}});

// What a recorded device replays.
class RecordedSource {
public:
    QString recordingId;  // empty: no recording chosen
    QString fileName;
    QString recordingName;
    PlaybackOptions playback;
    InstanceStart instanceStart = InstanceStart::staggered;

    RecordedSource copy() const { return fromJson(toJson()); }

    ordered_json toJson() const;
    // "recordingId", "fileName" and "recordingName" are required.
    static RecordedSource fromJson(const ordered_json& json);
    bool operator==(const RecordedSource& other) const { return toJson() == other.toJson(); }
};

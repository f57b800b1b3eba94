/*
 * Converts what a recorded device replays to JSON and back. The header's copy() and operator==
 * both run through this form, so a new field has to be handled in both functions, or copies lose
 * it and comparisons overlook it.
 */
#include "app/model/simulation/recorded_source.h"

#include "app/common/utils/json_read.h"
#include "app/common/utils/enum_from_json.h"

ordered_json RecordedSource::toJson() const {
    ordered_json j = ordered_json::object();
    j["recordingId"] = recordingId;
    j["fileName"] = fileName;
    j["recordingName"] = recordingName;
    j["playback"] = playback.toJson();
    j["instanceStart"] = kInstanceStartNames.name(instanceStart);
    return j;
}

RecordedSource RecordedSource::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A recorded source");
    RecordedSource s;
    s.recordingId = json_read::requireString(json, "recordingId");
    s.fileName = json_read::requireString(json, "fileName");
    s.recordingName = json_read::requireString(json, "recordingName");
    // Without a playback entry the new object keeps its default PlaybackOptions.
    if (const ordered_json* playback = json_read::find(json, "playback")) s.playback = PlaybackOptions::fromJson(*playback);
    s.instanceStart = optionalEnum(json, "instanceStart", kInstanceStartNames).value_or(InstanceStart::staggered);
    return s;
}

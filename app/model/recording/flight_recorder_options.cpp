/*
 * Writes the flight recorder settings as a JSON object and reads them back, leaving the nested
 * save condition to MessageCondition.
 */
#include "app/model/recording/flight_recorder_options.h"

#include "app/common/utils/json_read.h"

ordered_json FlightRecorderOptions::toJson() const {
    ordered_json json = ordered_json::object();
    json["windowSeconds"] = windowSeconds;
    json["maxMemoryBytes"] = maxMemoryBytes;
    json["saveWhen"] = saveWhen ? saveWhen->toJson() : ordered_json(nullptr);
    json["postRollSeconds"] = postRollSeconds;
    json["maxSaves"] = maxSaves;
    return json;
}

FlightRecorderOptions FlightRecorderOptions::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "The flight recorder options");
    FlightRecorderOptions o;
    // The literals 600 here and 30 below repeat the member initializers in the header; change both
    // together, or a missing key reads differently from a fresh object.
    o.windowSeconds = json_read::optionalInteger(json, "windowSeconds").value_or(600);
    o.maxMemoryBytes = json_read::optionalInteger(json, "maxMemoryBytes").value_or(kDefaultMaxMemoryBytes);
    if (const ordered_json* c = json_read::find(json, "saveWhen")) o.saveWhen = MessageCondition::fromJson(*c);
    o.postRollSeconds = json_read::optionalInteger(json, "postRollSeconds").value_or(30);
    // Has no fallback, so that none stays distinct from a limit of 0.
    o.maxSaves = json_read::optionalInteger(json, "maxSaves");
    return o;
}

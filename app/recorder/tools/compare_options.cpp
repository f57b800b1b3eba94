/*
 * Writes the comparison options as JSON, in a fixed key order that `ordered_json` preserves, with
 * each remap encoding itself.
 */
#include "app/recorder/tools/compare_options.h"

ordered_json CompareOptions::toJson() const {
    ordered_json json = ordered_json::object();
    ordered_json list = ordered_json::array();
    for (const TopicRemap& r : remaps) list.push_back(r.toJson());
    json["remaps"] = std::move(list);
    json["counts"] = counts;
    json["countTolerance"] = double(countTolerance);
    json["payloads"] = payloads;
    ordered_json paths = ordered_json::array();
    for (const QString& p : ignorePaths) paths.push_back(p);
    json["ignorePaths"] = std::move(paths);
    json["numberTolerance"] = double(numberTolerance);
    json["timing"] = timing;
    json["timingTolerance"] = double(timingTolerance);
    // An unset bound is written as null and so stays distinct from 0, which is a real position.
    // The B bounds are written the same way.
    json["rangeAFromMicros"] = rangeAFromMicros;
    json["rangeAToMicros"] = rangeAToMicros;
    json["rangeBFromMicros"] = rangeBFromMicros;
    json["rangeBToMicros"] = rangeBToMicros;
    return json;
}

#include "app/recorder/tools/compare_options.h"

namespace {
ordered_json orNull(const std::optional<qint64>& value) { return value ? ordered_json(*value) : ordered_json(nullptr); }
}  // namespace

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
    json["rangeAFromMicros"] = orNull(rangeAFromMicros);
    json["rangeAToMicros"] = orNull(rangeAToMicros);
    json["rangeBFromMicros"] = orNull(rangeBFromMicros);
    json["rangeBToMicros"] = orNull(rangeBToMicros);
    return json;
}

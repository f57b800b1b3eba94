#include "app/recorder/tools/payload_difference.h"

namespace {
ordered_json orNull(const std::optional<QString>& value) { return value ? ordered_json(*value) : ordered_json(nullptr); }
}  // namespace

ordered_json PayloadDifference::toJson() const {
    ordered_json json = ordered_json::object();
    json["index"] = index;
    json["offsetAMicros"] = offsetAMicros;
    json["offsetBMicros"] = offsetBMicros;
    json["payloadA"] = orNull(payloadA);
    json["payloadB"] = orNull(payloadB);
    json["path"] = orNull(path);
    return json;
}

/*
 * Turns one difference into JSON, assigning all six keys in every case, so a missing side keeps
 * offset -1.
 */
#include "app/recorder/tools/payload_difference.h"

ordered_json PayloadDifference::toJson() const {
    ordered_json json = ordered_json::object();
    json["index"] = index;
    json["offsetAMicros"] = offsetAMicros;
    json["offsetBMicros"] = offsetBMicros;
    json["payloadA"] = payloadA;
    json["payloadB"] = payloadB;
    json["path"] = path;
    return json;
}

/*
 * Writes one topic rewrite as a JSON object and reads it back.
 */
#include "app/model/recording/topic_remap.h"

#include "app/common/utils/json_read.h"

ordered_json TopicRemap::toJson() const {
    ordered_json json = ordered_json::object();
    json["from"] = from;
    json["to"] = to;
    return json;
}

TopicRemap TopicRemap::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A topic remap");
    // The braces fill the members in declaration order and are evaluated left to right, so a
    // missing "from" is reported before a missing "to".
    return TopicRemap{json_read::requireString(json, "from"), json_read::requireString(json, "to")};
}

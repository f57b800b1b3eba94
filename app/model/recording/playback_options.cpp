/*
 * Decides whether a recorded topic is replayed and under which name, and carries the replay
 * settings to and from JSON. toJson and fromJson have to handle the same keys, because copy() is a
 * trip through both: a field missing from either would fall back to its default in the copy.
 */
#include "app/model/recording/playback_options.h"

#include "app/common/utils/json_read.h"
#include "app/common/utils/enum_from_json.h"
#include "vlm_kit/src/service/errors.h"

namespace {

// The three QoS levels a replay may use.
inline constexpr EnumNames<MqttQos, 3> kReplayQosNames({{
    {MqttQos::atMostOnce, "atMostOnce"},
    {MqttQos::atLeastOnce, "atLeastOnce"},
    {MqttQos::exactlyOnce, "exactlyOnce"},
}});

// Gives a null pointer for an absent or null key, so the caller keeps its default; a value of
// another kind throws before a loop runs over it.
const ordered_json* listOrAbsent(const ordered_json& json, const char* key) {
    const ordered_json* v = json_read::find(json, key);
    if (v && !v->is_array()) {
        throw TypeError(QStringLiteral("\"%1\" must be an array, not %2").arg(QLatin1String(key), QLatin1String(v->type_name())));
    }
    return v;
}

}  // namespace

// Topics are compared as exact texts, without wildcards, and an empty list plays nothing.
bool PlaybackOptions::plays(const QString& topic) const { return !topics || topics->contains(topic); }

// The match is a plain text prefix, not a whole topic level: `from` "line1" with `to` "hall" turns
// "line1/temp" into "hall/temp" and "line10/temp" into "hall0/temp". The first match returns, so
// later remaps do not rewrite its result.
QString PlaybackOptions::remap(const QString& topic) const {
    for (const TopicRemap& r : remaps) {
        // Every text starts with the empty text, so without the first test an empty `from` would
        // match any topic and hide the remaps after it.
        if (!r.from.isEmpty() && topic.startsWith(r.from)) return r.to + topic.mid(r.from.size());
    }
    return topic;
}

ordered_json PlaybackOptions::toJson() const {
    ordered_json json = ordered_json::object();
    if (topics) {
        ordered_json list = ordered_json::array();
        for (const QString& t : *topics) list.push_back(t);
        json["topics"] = std::move(list);
    } else {
        json["topics"] = nullptr;
    }
    json["speed"] = speed;  // a double: written with a fraction or exponent
    json["loop"] = loop;
    json["rangeStartMicros"] = rangeStartMicros;
    json["rangeEndMicros"] = rangeEndMicros;
    json["compressGapsOverMicros"] = compressGapsOverMicros;
    ordered_json list = ordered_json::array();
    for (const TopicRemap& r : remaps) list.push_back(r.toJson());
    json["remaps"] = std::move(list);
    json["snapshot"] = kRetainedSnapshotModeNames.name(snapshot);
    json["retain"] = kRetainOverrideNames.name(retain);
    json["qos"] = qos ? ordered_json(kReplayQosNames.name(*qos)) : ordered_json(nullptr);
    json["republishProperties"] = republishProperties;
    return json;
}

PlaybackOptions PlaybackOptions::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "The playback options");
    PlaybackOptions o;
    if (const ordered_json* list = listOrAbsent(json, "topics")) {
        // Creates the list before the loop, so that an empty array reads as an empty list (plays
        // nothing) and not as none (plays everything).
        o.topics.emplace();
        for (const ordered_json& t : *list) {
            if (!t.is_string()) {
                throw TypeError(QStringLiteral("\"topics\" must hold texts, not %1").arg(QLatin1String(t.type_name())));
            }
            o.topics->append(t.get<QString>());
        }
    }
    o.speed = json_read::optionalNumber(json, "speed").value_or(1.0);
    o.loop = json_read::boolOr(json, "loop", false);
    o.rangeStartMicros = json_read::optionalInteger(json, "rangeStartMicros");
    o.rangeEndMicros = json_read::optionalInteger(json, "rangeEndMicros");
    o.compressGapsOverMicros = json_read::optionalInteger(json, "compressGapsOverMicros");
    if (const ordered_json* list = listOrAbsent(json, "remaps")) {
        for (const ordered_json& r : *list) o.remaps.append(TopicRemap::fromJson(r));
    }
    o.snapshot = optionalEnum(json, "snapshot", kRetainedSnapshotModeNames).value_or(RetainedSnapshotMode::publish);
    o.retain = optionalEnum(json, "retain", kRetainOverrideNames).value_or(RetainOverride::asRecorded);
    o.qos = optionalEnum(json, "qos", kReplayQosNames);
    o.republishProperties = json_read::boolOr(json, "republishProperties", true);
    return o;
}

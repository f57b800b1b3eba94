/*
 * Splits a recording's filter list into includes and excludes, and carries the whole configuration
 * to and from JSON. Filters, conditions and flight recorder options convert themselves, and errors
 * they throw pass through to the caller. Since copy() runs through toJson and fromJson, a new
 * field has to be added to both or copies lose it.
 */
#include "app/model/recording/recorder_config.h"

#include "app/common/utils/json_read.h"
#include "app/common/utils/enum_from_json.h"
#include "vlm_kit/src/service/errors.h"

namespace {

// The explicit ordered_json(nullptr) gives both branches one type and writes the key as null
// instead of leaving it out.
ordered_json conditionOrNull(const std::optional<MessageCondition>& c) { return c ? c->toJson() : ordered_json(nullptr); }

std::optional<MessageCondition> optionalCondition(const ordered_json& json, const char* key) {
    if (const ordered_json* c = json_read::find(json, key)) return MessageCondition::fromJson(*c);
    return std::nullopt;
}

}  // namespace

// Returns copies, so changing the result leaves the configuration as it was.
QList<RecorderFilter> RecorderConfig::includes() const {
    QList<RecorderFilter> out;
    for (const RecorderFilter& f : filters) {
        if (!f.exclude) out.append(f);
    }
    return out;
}

QList<RecorderFilter> RecorderConfig::excludes() const {
    QList<RecorderFilter> out;
    for (const RecorderFilter& f : filters) {
        if (f.exclude) out.append(f);
    }
    return out;
}

// Keys come out in the order they are assigned here, so moving a line changes the written form.
ordered_json RecorderConfig::toJson() const {
    ordered_json json = ordered_json::object();
    json["name"] = name;
    ordered_json list = ordered_json::array();
    for (const RecorderFilter& f : filters) list.push_back(f.toJson());
    json["filters"] = std::move(list);
    json["mode"] = kRecorderModeNames.name(mode);
    json["startWhen"] = conditionOrNull(startWhen);
    json["preRollSeconds"] = preRollSeconds;
    json["durationSeconds"] = durationSeconds;
    json["maxMessages"] = maxMessages;
    json["maxBytes"] = maxBytes;
    json["stopWhen"] = conditionOrNull(stopWhen);
    json["postRollSeconds"] = postRollSeconds;
    json["flight"] = flight ? flight->toJson() : ordered_json(nullptr);
    json["maxPayloadBytes"] = maxPayloadBytes;
    json["recordRetainedSnapshot"] = recordRetainedSnapshot;
    return json;
}

RecorderConfig RecorderConfig::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "The recorder configuration");
    RecorderConfig c;
    c.name = json_read::requireString(json, "name");
    const ordered_json* list = json_read::find(json, "filters");
    // find gives a null pointer for an absent or null key, so the pointer is tested before
    // is_array and again before type_name is used in the message.
    if (!list || !list->is_array()) {
        throw TypeError(list ? QStringLiteral("\"filters\" must be an array, not %1").arg(QLatin1String(list->type_name()))
                             : QStringLiteral("\"filters\" is missing; expected an array"));
    }
    // An empty array is accepted and gives a configuration without filters; one filter that does
    // not read fails the whole configuration.
    for (const ordered_json& f : *list) c.filters.append(RecorderFilter::fromJson(f));
    c.mode = optionalEnum(json, "mode", kRecorderModeNames).value_or(RecorderMode::normal);
    c.startWhen = optionalCondition(json, "startWhen");
    // The zeros here and for postRollSeconds repeat the header's initializers and must change with
    // them.
    c.preRollSeconds = json_read::optionalInteger(json, "preRollSeconds").value_or(0);
    c.durationSeconds = json_read::optionalInteger(json, "durationSeconds");
    c.maxMessages = json_read::optionalInteger(json, "maxMessages");
    c.maxBytes = json_read::optionalInteger(json, "maxBytes").value_or(kDefaultMaxBytes);
    c.stopWhen = optionalCondition(json, "stopWhen");
    c.postRollSeconds = json_read::optionalInteger(json, "postRollSeconds").value_or(0);
    // An absent key stays none and is not filled with default options, so writing it again gives
    // null and the copy compares equal.
    if (const ordered_json* f = json_read::find(json, "flight")) c.flight = FlightRecorderOptions::fromJson(*f);
    c.maxPayloadBytes = json_read::optionalInteger(json, "maxPayloadBytes");
    c.recordRetainedSnapshot = json_read::boolOr(json, "recordRetainedSnapshot", true);
    return c;
}

/*
 * Carries one topic filter to and from JSON, with the QoS stored by name and the colour as a
 * nested object or null.
 */
#include "app/model/recording/recorder_filter.h"

#include "app/common/utils/json_read.h"
#include "vlm_kit/src/service/errors.h"

ordered_json RecorderFilter::toJson() const {
    ordered_json json = ordered_json::object();
    json["filter"] = filter;
    json["exclude"] = exclude;
    json["qos"] = kMqttQosNames.name(qos);
    json["color"] = color ? color->toJson() : ordered_json(nullptr);
    return json;
}

RecorderFilter RecorderFilter::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A recorder filter");
    RecorderFilter result;
    result.filter = json_read::requireString(json, "filter");
    result.exclude = json_read::boolOr(json, "exclude", false);
    // Without this key the member's initial value, exactlyOnce, stays in place.
    if (const std::optional<QString> qosName = json_read::optionalString(json, "qos")) {
        const std::optional<MqttQos> qos = kMqttQosNames.fromName(*qosName);
        // An unknown name and a known one whose level is above 2 are refused alike. The null test
        // has to come first, because the level is taken from the parsed value.
        if (!qos || mqttQosLevel(*qos) > 2) {
            throw ArgumentError(QStringLiteral("`%1` is not one of the supported values: atMostOnce, atLeastOnce, exactlyOnce")
                                    .arg(*qosName));
        }
        result.qos = *qos;
    }
    if (const ordered_json* color = json_read::find(json, "color")) result.color = TopicColor::fromJson(*color);
    return result;
}

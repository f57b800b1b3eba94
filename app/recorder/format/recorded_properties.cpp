/*
 * Converts message properties to a JSON object and back, leaving out what has no value, so that a
 * missing key stands for an unset member. Both directions must use the same key names and value
 * shapes. The content test looks at the same six members that toJson writes, so it tells
 * beforehand whether the object would be empty; a new member has to be added in all three places.
 */
#include "app/recorder/format/recorded_properties.h"

#include "app/common/utils/json_read.h"
#include "vlm_kit/src/service/errors.h"

ordered_json RecordedProperties::toJson(const MqttMessageProperties& p) {
    ordered_json json = ordered_json::object();
    if (p.contentType) json["contentType"] = *p.contentType;
    if (p.responseTopic) json["responseTopic"] = *p.responseTopic;
    if (p.correlationData) json["correlationData"] = *p.correlationData;
    if (p.messageExpiryInterval) json["messageExpiryInterval"] = *p.messageExpiryInterval;
    // False is left out because fromJson reads a missing flag as false.
    if (p.payloadFormatUtf8) json["payloadFormatUtf8"] = true;
    if (!p.userProperties.isEmpty()) {
        ordered_json list = ordered_json::array();
        // Pairs in an array keep repeated names and their order, both of which MQTT 5 allows to
        // matter; an object would merge equal names.
        for (const MqttUserPropertyEntry& entry : p.userProperties) list.push_back(ordered_json::array({entry.name, entry.value}));
        json["userProperties"] = std::move(list);
    }
    return json;
}

MqttMessageProperties RecordedProperties::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "The message properties");
    MqttMessageProperties p;
    p.contentType = json_read::optionalString(json, "contentType");
    p.responseTopic = json_read::optionalString(json, "responseTopic");
    p.correlationData = json_read::optionalBase64(json, "correlationData");
    p.messageExpiryInterval = json_read::optionalInteger(json, "messageExpiryInterval");
    p.payloadFormatUtf8 = json_read::boolOr(json, "payloadFormatUtf8", false);
    if (const ordered_json* list = json_read::find(json, "userProperties")) {
        if (!list->is_array()) throw TypeError(QStringLiteral("\"userProperties\" must be an array"));
        for (const ordered_json& pair : *list) {
            // The size is tested before the elements, since indexing a constant array past its end
            // is undefined.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
                throw TypeError(QStringLiteral("\"userProperties\" must hold pairs of texts"));
            }
            p.userProperties.append({pair[0].get<QString>(), pair[1].get<QString>()});
        }
    }
    return p;
}

bool RecordedProperties::hasContent(const std::optional<MqttMessageProperties>& properties) {
    if (!properties) return false;
    const MqttMessageProperties& p = *properties;
    return p.contentType || p.responseTopic || p.correlationData || p.messageExpiryInterval || p.payloadFormatUtf8 ||
           !p.userProperties.isEmpty();
}

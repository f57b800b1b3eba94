/*
 * Turns a simulated topic, with its interval, MQTT 5 properties and payload generator, into JSON
 * and back, and makes the ids for topics and devices. A topic delegates each nested part to that
 * part's own toJson and fromJson. Reading starts from a default-constructed object and overwrites
 * what the JSON supplies, so optional entries fall back to defaults, while a topic's name and
 * generator must be present. SimulatedTopic::copy() is a write followed by a read, so it keeps
 * just what both directions handle.
 */
#include "app/model/simulation/simulated_topic.h"

#include "app/common/utils/json_read.h"
#include "app/common/utils/enum_from_json.h"
#include "vlm_kit/src/service/errors.h"

#include <QUuid>

// A random UUID as 36 characters, without the braces Qt adds by default.
QString simulation_ids::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

ordered_json PublishInterval::toJson() const {
    ordered_json j = ordered_json::object();
    j["minMs"] = minMs;
    j["maxMs"] = maxMs;
    return j;
}

PublishInterval PublishInterval::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "An interval");
    PublishInterval i;
    i.minMs = json_read::optionalInteger(json, "minMs").value_or(1000);
    // A lone minMs gives a fixed interval: minMs 500 reads as 500 to 500. With neither key it is
    // 1000 to 1000, and maxMs 5000 alone gives 1000 to 5000.
    i.maxMs = json_read::optionalInteger(json, "maxMs").value_or(i.minMs);
    return i;
}

ordered_json SimulatedUserProperty::toJson() const {
    ordered_json j = ordered_json::object();
    j["key"] = key;
    j["value"] = value;
    return j;
}

SimulatedUserProperty SimulatedUserProperty::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A user property");
    return SimulatedUserProperty{json_read::requireString(json, "key"), json_read::requireString(json, "value")};
}

ordered_json Mqtt5PublishProperties::toJson() const {
    ordered_json j = ordered_json::object();
    j["contentType"] = contentType;
    j["messageExpirySeconds"] = messageExpirySeconds;
    // An array of key and value pairs rather than one object, because MQTT 5 lets a key occur more
    // than once and keeps the order of user properties.
    ordered_json list = ordered_json::array();
    for (const auto& p : userProperties) list.push_back(p.toJson());
    j["userProperties"] = std::move(list);
    return j;
}

Mqtt5PublishProperties Mqtt5PublishProperties::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "The MQTT 5 properties");
    Mqtt5PublishProperties p;
    p.contentType = json_read::optionalString(json, "contentType");
    p.messageExpirySeconds = json_read::optionalInteger(json, "messageExpirySeconds");
    if (const ordered_json* list = json_read::find(json, "userProperties")) {
        // The loop below would also run over the values of a JSON object, so the kind is checked
        // first.
        if (!list->is_array()) {
            throw TypeError(QStringLiteral("\"userProperties\" must be an array, not %1").arg(QLatin1String(list->type_name())));
        }
        for (const ordered_json& u : *list) p.userProperties.push_back(SimulatedUserProperty::fromJson(u));
    }
    return p;
}

SimulatedTopic::SimulatedTopic() : id(simulation_ids::newId()), generator(PayloadGenerator::defaultOf(GeneratorType::randomString)) {}

SimulatedTopic SimulatedTopic::copy(bool newId) const {
    SimulatedTopic t = fromJson(toJson());
    if (newId) t.id = simulation_ids::newId();
    return t;
}

ordered_json SimulatedTopic::toJson() const {
    ordered_json j = ordered_json::object();
    j["id"] = id;
    j["topic"] = topic;
    j["qos"] = kSimulatedQosNames.name(qos);
    j["retain"] = retain;
    j["interval"] = interval.toJson();
    j["mqtt5"] = mqtt5.toJson();
    j["generator"] = generator ? generator->toJson() : ordered_json(nullptr);
    return j;
}

SimulatedTopic SimulatedTopic::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A topic");
    SimulatedTopic t;
    if (const auto id = json_read::optionalString(json, "id")) t.id = *id;
    t.topic = json_read::requireString(json, "topic");
    t.qos = optionalEnum(json, "qos", kSimulatedQosNames).value_or(MqttQos::atMostOnce);
    t.retain = json_read::optionalBool(json, "retain").value_or(false);
    if (const ordered_json* interval = json_read::find(json, "interval")) t.interval = PublishInterval::fromJson(*interval);
    if (const ordered_json* mqtt5 = json_read::find(json, "mqtt5")) t.mqtt5 = Mqtt5PublishProperties::fromJson(*mqtt5);
    const ordered_json* generator = json_read::find(json, "generator");
    // The constructor has already set a random string generator. Without this error a topic
    // lacking its generator would silently publish random text.
    if (!generator) throw TypeError(QStringLiteral("\"generator\" is missing; expected a generator object"));
    t.generator = PayloadGenerator::fromJson(*generator);
    return t;
}

/*
 * Turns a project into its stored JSON form, reads it back and hashes it. buildJson assembles the
 * tree, with the id and the documentation as optional parts; writeJson takes such a tree and
 * streams the documentation after it, which spares building the largest part as a tree. Reading
 * goes key by key and throws at the first bad value, so a caller gets a whole project or none.
 */
#include "app/model/project.h"

#include "app/common/utils/json_object_builder.h"
#include "app/common/utils/json_read.h"
#include "app/common/utils/json_text_sink.h"
#include "vlm_kit/src/service/errors.h"

#include <functional>
#include <string>

namespace {

// Takes the type test as a member pointer such as &ordered_json::is_object. The result refers into
// `object`, which must outlive it. A "topicColors" holding a list gives: "topicColors" must be an
// object, not array.
const ordered_json& requireKind(const ordered_json& object, const char* key, bool (ordered_json::*test)() const noexcept,
                                const char* expected) {
    const ordered_json* value = json_read::find(object, key);
    if (!value) throw TypeError(QStringLiteral("\"%1\" is missing; expected %2").arg(QLatin1String(key), QLatin1String(expected)));
    if (!(value->*test)()) {
        throw TypeError(QStringLiteral("\"%1\" must be %2, not %3")
                            .arg(QLatin1String(key), QLatin1String(expected), QLatin1String(value->type_name())));
    }
    return *value;
}

// An embedded object that its owner reads later: an object, or none.
ordered_json optionalObject(const ordered_json& object, const char* key) {
    // Returns a copy, or JSON null when nothing is found; fromJsonOrEmpty turns that null into an
    // empty documentation.
    const ordered_json* value = json_read::find(object, key);
    if (!value) return nullptr;
    if (!value->is_object()) {
        throw TypeError(QStringLiteral("\"%1\" must be an object, not %2").arg(QLatin1String(key), QLatin1String(value->type_name())));
    }
    return *value;
}

}  // namespace

Project::Project(MqttSettings settings, QString name_) : name(std::move(name_)), mqttSettings(std::move(settings)) {}

ordered_json Project::buildJson(bool withId, bool withDocumentation) const {
    ordered_json j = ordered_json::object();
    // ordered_json keeps insertion order, so the base fields come first in the stored text, and
    // moving any of these steps changes both the text and the hash.
    writeBaseFields(j, withId);
    j["name"] = name;
    j["mqttSettings"] = mqttSettings.toJson();
    ordered_json subscriptions = ordered_json::array();
    for (const auto& s : topicSubscriptions) subscriptions.push_back(s.toJson());
    j["topicSubscriptions"] = std::move(subscriptions);
    // A project may hold a colour for every topic the viewer has seen.
    JsonObjectBuilder colors(std::size_t(topicColors.size()));
    // Assigning through ordered_json's operator[] would search the earlier keys each time: for
    // 1,000 topics that adds up to 499,500 key comparisons.
    for (const auto& [topic, color] : topicColors) colors.set(topic.toStdString(), color.toJson());
    j["topicColors"] = colors.take();
    ordered_json recent = ordered_json::array();
    for (const auto& t : recentTopics) recent.push_back(t);
    j["recentTopics"] = std::move(recent);
    if (lastUsed) {
        j["lastUsed"] = lastUsed->toLocal().toIso8601String();
    } else {
        j["lastUsed"] = nullptr;
    }
    j["simulation"] = simulation;
    if (withDocumentation) j["documentation"] = documentation.toJson();
    return j;
}

ordered_json Project::toJson() const { return buildJson(true); }

Project Project::fromJson(const ordered_json& json) {
    using namespace json_read;
    requireObject(json, "A project");
    Project p;
    p.readBaseFields(json);
    p.name = optionalString(json, "name").value_or(kDefaultName);
    p.mqttSettings = MqttSettings::fromJson(requireKind(json, "mqttSettings", &ordered_json::is_object, "an object"));
    // The loop runs over a reference into `json`, so the list is not copied.
    for (const auto& s : requireKind(json, "topicSubscriptions", &ordered_json::is_array, "a list")) {
        p.topicSubscriptions.push_back(TopicSubscription::fromJson(s));
    }
    for (const auto& [topic, color] : requireKind(json, "topicColors", &ordered_json::is_object, "an object").items()) {
        p.topicColors.insert(QString::fromStdString(topic), TopicColor::fromJson(color));
    }
    for (const auto& t : requireKind(json, "recentTopics", &ordered_json::is_array, "a list")) {
        if (!t.is_string()) throw TypeError(QStringLiteral("\"recentTopics\" must hold texts, not %1").arg(QLatin1String(t.type_name())));
        p.recentTopics.push_back(t.get<QString>());
    }
    if (const auto lastUsed = optionalString(json, "lastUsed")) {
        // The parser's message does not say which key it was reading, so the error is thrown again
        // with the key in front.
        try {
            p.lastUsed = DateTime::parse(*lastUsed);
        } catch (const FormatException& e) {
            throw FormatException(QStringLiteral("\"lastUsed\": ") + e.message());
        }
    }
    p.simulation = project_simulation::read(optionalObject(json, "simulation"));
    p.documentation = TopicDocumentation::fromJsonOrEmpty(optionalObject(json, "documentation"));
    return p;
}

void Project::writeJson(JsonSink& out, const ordered_json& form, bool withReview) const {
    out.beginObject();
    for (const auto& [name, value] : form.items()) {
        // A "documentation" left in `form` is skipped, as the record's own is written below and
        // the key must not appear twice. Within this loop `name` is the key and hides the
        // project's name.
        if (name == "documentation") continue;
        out.key(std::string_view(name));
        out.tree(value);
    }
    out.key("documentation");
    documentation.writeJson(out, withReview);
    out.endObject();
}

std::size_t Project::getHash() const {
    // The review marks are left out as the documentation is written.
    JsonTextSink text;
    // The id is left out because a project without one gets a new UUID at each writing, which
    // would make every hash differ. The time of last use stays in, so updating it changes the
    // hash.
    writeJson(text, buildJson(false, false), false);
    return std::hash<std::string>{}(text.take());
}

#include "app/documentation/export/asyncapi_exporter.h"

#include "app/common/utils/utf8_string.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/schema_json.h"
#include "app/mqtt/mqtt_settings.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

using Json = ordered_json;

constexpr const char* kBindingVersion = "0.2.0";
// MQTT's message expiry interval is a four-byte integer.
constexpr qint64 kMaxExpirySeconds = 4294967295LL;
// Parsed examples nested deeper than this are written as their text.
constexpr int kMaxExampleDepth = 256;

std::string s(const QString& text) { return utf8String(text); }

Json texts(const QStringList& list) {
    Json out = Json::array();
    for (const QString& t : list) out.push_back(s(t));
    return out;
}

Json linkMap(const DocLink& link) { return Json{{"label", s(link.label)}, {"url", s(link.url)}}; }

Json parametersOf(const DocNode& node) {
    Json out = Json::object();
    for (const DocParameter& p : node.parameters) out[s(p.name)] = AsyncApiExporter::_parameter(p);
    return out;
}

}  // namespace

bool AsyncApiExporter::_isAbsoluteUri(const QString& url) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:[^\\s]+$"));
    if (!form.match(url).hasMatch()) return false;
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.isRelative();
}

bool AsyncApiExporter::_isPrivate(const TopicSpec& topic) {
    return topic.sensitivity == Sensitivity::personal || topic.sensitivity == Sensitivity::confidential;
}

QStringList AsyncApiExporter::_parameterNames(const QString& path) {
    static const QRegularExpression level(QStringLiteral("^[^{}]*\\{([a-zA-Z][a-zA-Z0-9_]*)\\}[^{}]*$"));
    QStringList names;
    for (const QString& l : path.split(u'/')) {
        const auto m = level.match(l);
        if (m.hasMatch() && !names.contains(m.captured(1))) names.push_back(m.captured(1));
    }
    return names;
}

ordered_json AsyncApiExporter::build(const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes,
                                     const DocExportOptions& options, const MqttSettings* settings) {
    std::vector<DocNodePtr> topics;
    std::vector<DocNodePtr> namespaces;
    for (const DocNodePtr& node : nodes) (node->topic ? topics : namespaces).push_back(node);
    const QHash<const DocNode*, QString> ids = DocExport::idsOf(topics);

    Json doc = Json::object();
    doc["asyncapi"] = "3.0.0";
    Json info = Json::object();
    info["title"] = documentation.title.isEmpty() ? std::string("MQTT topics") : s(documentation.title);
    info["version"] = "1." + std::to_string(documentation.revision);
    if (!documentation.description.isEmpty()) info["description"] = s(documentation.description);
    if (!documentation.owner.isEmpty()) info["x-ombrix-owner"] = s(documentation.owner);
    doc["info"] = std::move(info);

    if (settings && options.broker) {
        const BrokerFacts facts = DocExport::brokerOf(*settings);
        doc["servers"] = Json{{"broker",
                               {{"host", s(facts.host)},
                                {"protocol", s(facts.protocol)},
                                {"protocolVersion", s(facts.protocolVersion)}}}};
    }

    // The ids are unique: entries are appended without a look-up, which in
    // an insertion-ordered map would cost a pass over the earlier keys.
    Json channels = Json::object();
    Json operations = Json::object();
    Json messages = Json::object();
    auto& channelMap = channels.get_ref<Json::object_t&>();
    auto& operationMap = operations.get_ref<Json::object_t&>();
    auto& messageMap = messages.get_ref<Json::object_t&>();
    channelMap.reserve(topics.size());
    operationMap.reserve(topics.size());
    messageMap.reserve(topics.size());
    for (const DocNodePtr& node : topics) {
        const QString id = ids.value(node.get());
        channelMap.emplace_back(s(id), _channel(*node, id, options));
    }
    for (const DocNodePtr& node : topics) {
        const QString id = ids.value(node.get());
        operationMap.emplace_back(s(id), _operation(*node, id));
    }
    for (const DocNodePtr& node : topics) messageMap.emplace_back(s(ids.value(node.get())), _message(*node, options));
    doc["channels"] = std::move(channels);
    doc["operations"] = std::move(operations);
    doc["components"] = Json{{"messages", std::move(messages)}};

    if (!namespaces.empty()) {
        Json entries = Json::array();
        for (const DocNodePtr& node : namespaces) entries.push_back(_namespace(*node));
        doc["x-ombrix-namespaces"] = std::move(entries);
    }
    return doc;
}

ordered_json AsyncApiExporter::_channel(const DocNode& node, const QString& id, const DocExportOptions& options) {
    const TopicSpec& topic = *node.topic;
    Json ch = Json::object();
    ch["address"] = s(node.path);
    if (!node.title.isEmpty()) ch["title"] = s(node.title);
    if (!node.description.isEmpty()) ch["description"] = s(node.description);

    // Every parameter of the address is declared, also one the node lacks.
    Json parameters = parametersOf(node);
    for (const QString& name : _parameterNames(node.path)) {
        if (!parameters.contains(s(name))) parameters[s(name)] = Json::object();
    }
    if (!parameters.empty()) ch["parameters"] = std::move(parameters);

    ch["messages"] = Json{{s(id), {{"$ref", "#/components/messages/" + s(id)}}}};

    if (!node.tags.isEmpty()) {
        Json tags = Json::array();
        QSet<QString> seen;
        for (const QString& tag : node.tags) {
            if (seen.contains(tag)) continue;
            seen.insert(tag);
            tags.push_back(Json{{"name", s(tag)}});
        }
        ch["tags"] = std::move(tags);
    }

    std::vector<const DocLink*> withUrl;
    for (const DocLink& link : node.links) {
        if (!link.url.isEmpty()) withUrl.push_back(&link);
    }
    // Only an absolute URI may stand in "externalDocs"; otherwise every link
    // travels in the extension key, in order.
    const bool external = !withUrl.empty() && _isAbsoluteUri(withUrl.front()->url);
    if (external) {
        Json docs = Json{{"url", s(withUrl.front()->url)}};
        if (!withUrl.front()->label.isEmpty()) docs["description"] = s(withUrl.front()->label);
        ch["externalDocs"] = std::move(docs);
    }
    const std::size_t firstExtra = external ? 1 : 0;
    if (withUrl.size() > firstExtra) {
        Json links = Json::array();
        for (std::size_t i = firstExtra; i < withUrl.size(); ++i) links.push_back(linkMap(*withUrl[i]));
        ch["x-ombrix-links"] = std::move(links);
    }

    ch["x-ombrix-status"] = s(kDocStatusNames.name(node.status));
    if (node.replacedBy) ch["x-ombrix-replaced-by"] = s(*node.replacedBy);
    if (!node.owner.isEmpty()) ch["x-ombrix-owner"] = s(node.owner);

    Json interval = Json::object();
    const Json intervalForm = topic.interval.toJson();
    for (const auto& [key, value] : intervalForm.items()) {
        if (!value.is_null()) interval[key] = value;
    }
    ch["x-ombrix-interval"] = std::move(interval);

    if (topic.retain != RetainMode::unknown) ch["x-ombrix-retain"] = s(kRetainModeNames.name(topic.retain));
    if (topic.sensitivity != Sensitivity::none) {
        ch["x-ombrix-sensitivity"] = s(kSensitivityNames.name(topic.sensitivity));
    }
    if (!topic.producers.isEmpty()) ch["x-ombrix-producers"] = texts(topic.producers);
    if (!topic.consumers.isEmpty()) ch["x-ombrix-consumers"] = texts(topic.consumers);
    if (topic.lastWill) ch["x-ombrix-last-will"] = true;
    if (!topic.accessNotes.isEmpty()) ch["x-ombrix-access-notes"] = s(topic.accessNotes);
    if (options.observed && node.observed) {
        Json observed = node.observed->toJson();
        // The last payload of a personal or confidential topic stays out of
        // a file meant for sharing.
        if (_isPrivate(topic)) observed["lastPayload"] = nullptr;
        ch["x-ombrix-observed"] = std::move(observed);
    }
    return ch;
}

ordered_json AsyncApiExporter::_operation(const DocNode& node, const QString& id) {
    const TopicSpec& topic = *node.topic;
    Json op = Json::object();
    op["action"] = "receive";
    op["channel"] = Json{{"$ref", "#/channels/" + s(id)}};
    if (!node.title.isEmpty()) op["summary"] = s(node.title);

    Json binding = Json::object();
    if (topic.qos) {
        switch (*topic.qos) {
        case MqttQos::atMostOnce: binding["qos"] = 0; break;
        case MqttQos::atLeastOnce: binding["qos"] = 1; break;
        case MqttQos::exactlyOnce: binding["qos"] = 2; break;
        default: break;  // the reserved level and the failure mark are no QoS of a publication
        }
    }
    if (topic.retain == RetainMode::always) binding["retain"] = true;
    if (topic.retain == RetainMode::never) binding["retain"] = false;
    // The MQTT binding has the message expiry in the operation, not in the
    // message.
    const auto& expiry = topic.mqtt5.messageExpirySeconds;
    if (expiry && *expiry >= 0 && *expiry <= kMaxExpirySeconds) binding["messageExpiryInterval"] = *expiry;
    if (!binding.empty()) {
        binding["bindingVersion"] = kBindingVersion;
        op["bindings"] = Json{{"mqtt", std::move(binding)}};
    }
    return op;
}

ordered_json AsyncApiExporter::_message(const DocNode& node, const DocExportOptions& options) {
    const TopicSpec& topic = *node.topic;
    const PayloadSpec& payload = topic.payload;
    const Mqtt5Spec& mqtt5 = topic.mqtt5;
    Json msg = Json::object();
    msg["name"] = s(node.path);
    if (!node.title.isEmpty()) msg["title"] = s(node.title);
    if (mqtt5.contentType) {
        msg["contentType"] = s(*mqtt5.contentType);
    } else if (payload.format == PayloadFormat::json) {
        msg["contentType"] = "application/json";
    }
    if (payload.format != PayloadFormat::unknown) msg["payload"] = SchemaJson::ofPayload(payload);

    if (options.examples) {
        Json examples = Json::array();
        const bool hideCaptured = _isPrivate(topic);
        for (const DocExample& example : payload.examples) {
            if (example.payload.isEmpty()) continue;
            if (hideCaptured && (example.topic || example.capturedAt)) continue;
            Json e = Json::object();
            e["payload"] = _examplePayload(example.payload, payload.format);
            if (!example.note.isEmpty()) e["summary"] = s(example.note);
            examples.push_back(std::move(e));
        }
        if (!examples.empty()) msg["examples"] = std::move(examples);
    }

    Json binding = Json::object();
    if (mqtt5.utf8Payload) binding["payloadFormatIndicator"] = *mqtt5.utf8Payload ? 1 : 0;
    if (mqtt5.contentType) binding["contentType"] = s(*mqtt5.contentType);
    if (mqtt5.responseTopic) binding["responseTopic"] = s(*mqtt5.responseTopic);
    if (mqtt5.correlationData) {
        binding["correlationData"] = Json{{"type", "string"}, {"description", s(*mqtt5.correlationData)}};
    }
    if (!binding.empty()) {
        binding["bindingVersion"] = kBindingVersion;
        msg["bindings"] = Json{{"mqtt", std::move(binding)}};
    }

    if (payload.encoding) msg["x-ombrix-encoding"] = s(*payload.encoding);
    if (!mqtt5.userProperties.empty()) {
        Json properties = Json::array();
        for (const DocUserProperty& p : mqtt5.userProperties) {
            properties.push_back(Json{{"key", s(p.key)}, {"description", s(p.description)}, {"example", s(p.example)}});
        }
        msg["x-ombrix-user-properties"] = std::move(properties);
    }
    return msg;
}

ordered_json AsyncApiExporter::_parameter(const DocParameter& parameter) {
    Json out = Json::object();
    if (!parameter.description.isEmpty()) out["description"] = s(parameter.description);
    if (!parameter.examples.isEmpty()) out["examples"] = texts(parameter.examples);
    if (parameter.pattern) out["x-ombrix-pattern"] = s(*parameter.pattern);
    return out;
}

ordered_json AsyncApiExporter::_namespace(const DocNode& node) {
    Json out = Json::object();
    out["path"] = s(node.path);
    if (!node.title.isEmpty()) out["title"] = s(node.title);
    if (!node.description.isEmpty()) out["description"] = s(node.description);
    out["status"] = s(kDocStatusNames.name(node.status));
    if (!node.owner.isEmpty()) out["owner"] = s(node.owner);
    if (!node.tags.isEmpty()) out["tags"] = texts(node.tags);
    if (!node.links.empty()) {
        Json links = Json::array();
        for (const DocLink& link : node.links) links.push_back(linkMap(link));
        out["links"] = std::move(links);
    }
    if (!node.parameters.empty()) out["parameters"] = parametersOf(node);
    return out;
}

ordered_json AsyncApiExporter::_examplePayload(const QString& payload, PayloadFormat format) {
    const std::string text = s(payload);
    if (format != PayloadFormat::json) return text;
    struct TooDeep {};
    try {
        return Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxExampleDepth) throw TooDeep{};
            return true;
        });
    } catch (const Json::parse_error&) {
        return text;
    } catch (const TooDeep&) {
        return text;
    }
}

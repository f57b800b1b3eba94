/*
 * Writes a topic documentation as an AsyncAPI 3.0.0 document, member by member, into a JSON sink.
 * AsyncApiExporter::write() separates nodes with a topic from plain namespaces and gives each
 * topic an id, under which its channel, operation and message are written; the references between
 * these three sections rely on that shared id. What the standard members don't cover goes into
 * "x-ombrix-" keys. The sink is a stream, so each key must be followed at once by its value and
 * each object or array closed in turn. Topics marked personal or confidential lose their observed
 * payload and captured examples on the way.
 */
#include "app/documentation/export/asyncapi_exporter.h"

#include "app/common/utils/json_tree_sink.h"
#include "app/common/utils/null_dropping_sink.h"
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

// A text member that is left out when the text is empty or absent.
void optionalText(JsonSink& out, const char* key, const QString& value) {
    if (value.isEmpty()) return;
    out.key(key);
    out.string(value);
}

// Unlike the overload above, this one writes an empty text that was set; only an absent value is
// left out.
void optionalText(JsonSink& out, const char* key, const std::optional<QString>& value) {
    if (!value) return;
    out.key(key);
    out.string(*value);
}

// An empty list becomes an empty array, so callers that want no member at all test the list before
// they write the key.
void texts(JsonSink& out, const QStringList& list) {
    out.beginArray();
    for (const QString& t : list) out.string(t);
    out.endArray();
}

void linkMap(JsonSink& out, const DocLink& link) {
    out.beginObject();
    out.key("label");
    out.string(link.label);
    out.key("url");
    out.string(link.url);
    out.endObject();
}

// The parameters of a node by name; a name given twice keeps its first
// place and its last description. With `declared`, the names of the address
// that the node lacks follow as empty maps.
void parametersOf(JsonSink& out, const DocNode& node, const QStringList& declared = {}) {
    std::vector<std::string> names;
    names.reserve(node.parameters.size() + std::size_t(declared.size()));
    for (const DocParameter& p : node.parameters) names.push_back(utf8String(p.name));
    // Marks the border in `names`: indexes below it belong to the node's own parameters, the rest
    // to names from the address, which have no DocParameter to read.
    const std::size_t own = names.size();
    for (const QString& name : declared) names.push_back(utf8String(name));
    out.beginObject();
    for (const auto& [first, last] : uniqueKeys(names)) {
        out.key(std::string_view(names[first]));
        if (first < own) {
            // The last of the node's own parameters of that name.
            std::size_t at = last;
            // The last place lies among the address names, so the last own one is sought. With own
            // names "line" and "room" and the address name "line", the places of "line" are 0 and
            // 2; 2 is past the border and the search gives 0.
            if (at >= own) {
                at = first;
                for (std::size_t i = first; i < own; ++i) {
                    if (names[i] == names[first]) at = i;
                }
            }
            AsyncApiExporter::_parameter(out, node.parameters[at]);
        } else {
            out.beginObject();
            out.endObject();
        }
    }
    out.endObject();
}

}  // namespace

// The expression demands a scheme and refuses white space, so "docs/page" fails at once; the
// strict parse then rejects what is malformed in other ways.
bool AsyncApiExporter::_isAbsoluteUri(const QString& url) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:[^\\s]+$"));
    if (!form.match(url).hasMatch()) return false;
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.isRelative();
}

// Decides both on the observed payload in _channel() and on the captured examples in _message(),
// so the two keep the same rule.
bool AsyncApiExporter::isPrivate(const TopicSpec& topic) {
    return topic.sensitivity == Sensitivity::personal || topic.sensitivity == Sensitivity::confidential;
}

QStringList AsyncApiExporter::_parameterNames(const QString& path) {
    // A level counts if it holds exactly one pair of braces around a name that starts with a
    // letter: "line-{line}" gives "line", "{a}{b}" gives nothing. A name found twice is listed
    // once.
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
    // Goes through the same writer, so the tree and the streamed form have the same content.
    JsonTreeSink tree;
    write(tree, documentation, nodes, options, settings);
    return tree.take();
}

void AsyncApiExporter::write(JsonSink& out, const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes,
                             const DocExportOptions& options, const MqttSettings* settings) {
    std::vector<DocNodePtr> topics;
    std::vector<DocNodePtr> namespaces;
    // The writers of channels, operations and messages read node->topic without a test, so a node
    // lacking one must not get into `topics`. Both lists keep the given order.
    for (const DocNodePtr& node : nodes) (node->topic ? topics : namespaces).push_back(node);
    // Keyed by the node's address, which stays valid because `topics` shares ownership of the
    // nodes until the end of the call.
    const QHash<const DocNode*, QString> ids = DocExport::idsOf(topics);

    out.beginObject();
    out.key("asyncapi");
    out.string("3.0.0");
    out.key("info");
    out.beginObject();
    out.key("title");
    // AsyncAPI requires a title, hence the fallback for an empty one.
    if (documentation.title.isEmpty()) {
        out.string("MQTT topics");
    } else {
        out.string(documentation.title);
    }
    out.key("version");
    // The revision is the minor number: revision 7 gives "1.7".
    out.string("1." + std::to_string(documentation.revision));
    optionalText(out, "description", documentation.description);
    optionalText(out, "x-ombrix-owner", documentation.owner);
    out.endObject();

    // The server entry needs both the settings and the broker option. Host, protocol and protocol
    // version are all that is written from the settings.
    if (settings && options.broker) {
        const BrokerFacts facts = DocExport::brokerOf(*settings);
        out.key("servers");
        out.beginObject();
        out.key("broker");
        out.beginObject();
        out.key("host");
        out.string(facts.host);
        out.key("protocol");
        out.string(facts.protocol);
        out.key("protocolVersion");
        out.string(facts.protocolVersion);
        out.endObject();
        out.endObject();
    }

    // The ids are unique: every entry is written once, in the topics' order.
    out.key("channels");
    out.beginObject();
    for (const DocNodePtr& node : topics) {
        const QString id = ids.value(node.get());
        out.key(id);
        _channel(out, *node, id, options);
    }
    out.endObject();
    out.key("operations");
    out.beginObject();
    for (const DocNodePtr& node : topics) {
        const QString id = ids.value(node.get());
        out.key(id);
        _operation(out, *node, id);
    }
    out.endObject();
    out.key("components");
    out.beginObject();
    out.key("messages");
    out.beginObject();
    for (const DocNodePtr& node : topics) {
        // This key is the target of the "$ref" that _channel() writes, so both must use the id
        // from the same table.
        out.key(ids.value(node.get()));
        _message(out, *node, options);
    }
    out.endObject();
    out.endObject();

    // A namespace has no topic and therefore no channel to stand in, so it travels in an extension
    // array.
    if (!namespaces.empty()) {
        out.key("x-ombrix-namespaces");
        out.beginArray();
        for (const DocNodePtr& node : namespaces) _namespace(out, *node);
        out.endArray();
    }
    out.endObject();
}

void AsyncApiExporter::_channel(JsonSink& out, const DocNode& node, const QString& id, const DocExportOptions& options) {
    const TopicSpec& topic = *node.topic;
    out.beginObject();
    out.key("address");
    out.string(node.path);
    optionalText(out, "title", node.title);
    optionalText(out, "description", node.description);

    // Every parameter of the address is declared, also one the node lacks.
    const QStringList declared = _parameterNames(node.path);
    // An address "plant/{line}/temp" whose node describes no parameter still gets "line" with an
    // empty object.
    if (!node.parameters.empty() || !declared.isEmpty()) {
        out.key("parameters");
        parametersOf(out, node, declared);
    }

    const std::string idText = utf8String(id);
    out.key("messages");
    out.beginObject();
    out.key(std::string_view(idText));
    out.beginObject();
    out.key("$ref");
    // The id enters the JSON pointer unescaped, so it must hold neither "/" nor "~", which have a
    // meaning of their own there.
    out.string("#/components/messages/" + idText);
    out.endObject();
    out.endObject();

    if (!node.tags.isEmpty()) {
        out.key("tags");
        out.beginArray();
        // A tag given twice is written once, at its first place.
        QSet<QString> seen;
        for (const QString& tag : node.tags) {
            if (seen.contains(tag)) continue;
            seen.insert(tag);
            out.beginObject();
            out.key("name");
            out.string(tag);
            out.endObject();
        }
        out.endArray();
    }

    std::vector<const DocLink*> withUrl;
    for (const DocLink& link : node.links) {
        // A link without a URL is dropped from the channel, while _namespace() writes its links as
        // they are.
        if (!link.url.isEmpty()) withUrl.push_back(&link);
    }
    // Only an absolute URI may stand in "externalDocs"; otherwise every link
    // travels in the extension key, in order.
    const bool external = !withUrl.empty() && _isAbsoluteUri(withUrl.front()->url);
    if (external) {
        out.key("externalDocs");
        out.beginObject();
        out.key("url");
        out.string(withUrl.front()->url);
        optionalText(out, "description", withUrl.front()->label);
        out.endObject();
    }
    // Of three links, an absolute first one goes to "externalDocs" and two remain here; if the
    // first is not absolute, all three are listed here.
    const std::size_t firstExtra = external ? 1 : 0;
    if (withUrl.size() > firstExtra) {
        out.key("x-ombrix-links");
        out.beginArray();
        for (std::size_t i = firstExtra; i < withUrl.size(); ++i) linkMap(out, *withUrl[i]);
        out.endArray();
    }

    out.key("x-ombrix-status");
    out.string(kDocStatusNames.nameText(node.status));
    optionalText(out, "x-ombrix-replaced-by", node.replacedBy);
    optionalText(out, "x-ombrix-owner", node.owner);

    // The interval's own form without its null values.
    out.key("x-ombrix-interval");
    // The key goes to the sink itself and only the value passes through the filter, which forwards
    // it to the same sink.
    NullDroppingSink interval(out);
    topic.interval.writeJson(interval);

    // Keeps the exact mode, also those that the true or false of the operation's binding cannot
    // express.
    if (topic.retain != RetainMode::unknown) {
        out.key("x-ombrix-retain");
        out.string(kRetainModeNames.nameText(topic.retain));
    }
    if (topic.sensitivity != Sensitivity::none) {
        out.key("x-ombrix-sensitivity");
        out.string(kSensitivityNames.nameText(topic.sensitivity));
    }
    if (!topic.producers.isEmpty()) {
        out.key("x-ombrix-producers");
        texts(out, topic.producers);
    }
    if (!topic.consumers.isEmpty()) {
        out.key("x-ombrix-consumers");
        texts(out, topic.consumers);
    }
    // Written only when true, so a missing key stands for false.
    if (topic.lastWill) {
        out.key("x-ombrix-last-will");
        out.boolean(true);
    }
    optionalText(out, "x-ombrix-access-notes", topic.accessNotes);
    if (options.observed && node.observed) {
        out.key("x-ombrix-observed");
        // The copy is made only when there is a payload to remove; the node itself must stay
        // unchanged.
        if (isPrivate(topic) && node.observed->lastPayload) {
            // The last payload of a personal or confidential topic stays out
            // of a file meant for sharing.
            ObservedTopic shared = *node.observed;
            shared.lastPayload.reset();
            shared.writeJson(out);
        } else {
            node.observed->writeJson(out);
        }
    }
    out.endObject();
}

void AsyncApiExporter::_operation(JsonSink& out, const DocNode& node, const QString& id) {
    const TopicSpec& topic = *node.topic;
    out.beginObject();
    out.key("action");
    // AsyncAPI 3 tells the action from the side of the described application, which here receives
    // the messages of the channel.
    out.string("receive");
    out.key("channel");
    out.beginObject();
    out.key("$ref");
    out.string("#/channels/" + utf8String(id));
    out.endObject();
    optionalText(out, "summary", node.title);

    // Stays empty for values that are not 0, 1 or 2, and the member is then left out.
    std::optional<int> qos;
    if (topic.qos) {
        switch (*topic.qos) {
        case MqttQos::atMostOnce: qos = 0; break;
        case MqttQos::atLeastOnce: qos = 1; break;
        case MqttQos::exactlyOnce: qos = 2; break;
        default: break;  // the reserved level and the failure mark are no QoS of a publication
        }
    }
    // Says whether the binding mentions retain at all: "always" is written as true and "never" as
    // false, while other modes have no boolean form and leave it out.
    const bool retain = topic.retain == RetainMode::always || topic.retain == RetainMode::never;
    // The MQTT binding has the message expiry in the operation, not in the
    // message.
    const auto& expiry = topic.mqtt5.messageExpirySeconds;
    // A value outside the range, such as 4294967296, is dropped without affecting the other
    // members of the binding.
    const bool withExpiry = expiry && *expiry >= 0 && *expiry <= kMaxExpirySeconds;
    // Without this test an operation with nothing to bind would still get an object holding just
    // the version.
    if (qos || retain || withExpiry) {
        out.key("bindings");
        out.beginObject();
        out.key("mqtt");
        out.beginObject();
        if (qos) {
            out.key("qos");
            out.integer(*qos);
        }
        if (retain) {
            out.key("retain");
            out.boolean(topic.retain == RetainMode::always);
        }
        if (withExpiry) {
            out.key("messageExpiryInterval");
            out.integer(*expiry);
        }
        out.key("bindingVersion");
        out.string(kBindingVersion);
        out.endObject();
        out.endObject();
    }
    out.endObject();
}

void AsyncApiExporter::_message(JsonSink& out, const DocNode& node, const DocExportOptions& options) {
    const TopicSpec& topic = *node.topic;
    const PayloadSpec& payload = topic.payload;
    const Mqtt5Spec& mqtt5 = topic.mqtt5;
    out.beginObject();
    out.key("name");
    out.string(node.path);
    optionalText(out, "title", node.title);
    // A documented content type wins; the one for JSON is derived from the payload format only
    // when none is set.
    if (mqtt5.contentType) {
        out.key("contentType");
        out.string(*mqtt5.contentType);
    } else if (payload.format == PayloadFormat::json) {
        out.key("contentType");
        out.string("application/json");
    }
    if (payload.format != PayloadFormat::unknown) {
        out.key("payload");
        SchemaJson::writePayload(out, payload);
    }

    if (options.examples) {
        const bool hideCaptured = isPrivate(topic);
        bool any = false;
        for (const DocExample& example : payload.examples) {
            if (example.payload.isEmpty()) continue;
            // A topic or a capture time marks an example as recorded from traffic. For private
            // topics these are left out, while examples without either mark remain.
            if (hideCaptured && (example.topic || example.capturedAt)) continue;
            // The array is opened at the first example that passes the filters, so that no empty
            // "examples" member appears when all are skipped.
            if (!any) {
                out.key("examples");
                out.beginArray();
                any = true;
            }
            out.beginObject();
            out.key("payload");
            out.tree(_examplePayload(example.payload, payload.format));
            optionalText(out, "summary", example.note);
            out.endObject();
        }
        if (any) out.endArray();
    }

    // User properties don't count here, as they are written under an extension key below and not
    // in the binding.
    if (mqtt5.utf8Payload || mqtt5.contentType || mqtt5.responseTopic || mqtt5.correlationData) {
        out.key("bindings");
        out.beginObject();
        out.key("mqtt");
        out.beginObject();
        if (mqtt5.utf8Payload) {
            out.key("payloadFormatIndicator");
            // MQTT 5 defines 1 as UTF-8 text and 0 as unspecified bytes. A documented "no" is
            // therefore written as 0, and only an absent value leaves the member out.
            out.integer(*mqtt5.utf8Payload ? 1 : 0);
        }
        optionalText(out, "contentType", mqtt5.contentType);
        optionalText(out, "responseTopic", mqtt5.responseTopic);
        if (mqtt5.correlationData) {
            out.key("correlationData");
            // The binding expects a schema here, so the documented text becomes the description of
            // a string.
            out.beginObject();
            out.key("type");
            out.string("string");
            out.key("description");
            out.string(*mqtt5.correlationData);
            out.endObject();
        }
        out.key("bindingVersion");
        out.string(kBindingVersion);
        out.endObject();
        out.endObject();
    }

    optionalText(out, "x-ombrix-encoding", payload.encoding);
    if (!mqtt5.userProperties.empty()) {
        out.key("x-ombrix-user-properties");
        out.beginArray();
        for (const DocUserProperty& p : mqtt5.userProperties) {
            out.beginObject();
            out.key("key");
            out.string(p.key);
            out.key("description");
            out.string(p.description);
            out.key("example");
            out.string(p.example);
            out.endObject();
        }
        out.endArray();
    }
    out.endObject();
}

void AsyncApiExporter::_parameter(JsonSink& out, const DocParameter& parameter) {
    out.beginObject();
    optionalText(out, "description", parameter.description);
    if (!parameter.examples.isEmpty()) {
        out.key("examples");
        texts(out, parameter.examples);
    }
    // The AsyncAPI 3 parameter object has no member for a pattern, hence the extension key.
    optionalText(out, "x-ombrix-pattern", parameter.pattern);
    out.endObject();
}

// The whole object already stands under an extension key, so its members need no prefix of their
// own.
void AsyncApiExporter::_namespace(JsonSink& out, const DocNode& node) {
    out.beginObject();
    out.key("path");
    out.string(node.path);
    optionalText(out, "title", node.title);
    optionalText(out, "description", node.description);
    out.key("status");
    out.string(kDocStatusNames.nameText(node.status));
    optionalText(out, "owner", node.owner);
    if (!node.tags.isEmpty()) {
        out.key("tags");
        texts(out, node.tags);
    }
    if (!node.links.empty()) {
        out.key("links");
        out.beginArray();
        for (const DocLink& link : node.links) linkMap(out, link);
        out.endArray();
    }
    if (!node.parameters.empty()) {
        out.key("parameters");
        // No address names are passed, so just the parameters the node describes are listed.
        parametersOf(out, node);
    }
    out.endObject();
}

// With the JSON format the text 21.5 becomes a number; with another format it stays the string
// "21.5". Text that cannot be parsed is kept as a string, so an example is not lost.
ordered_json AsyncApiExporter::_examplePayload(const QString& payload, PayloadFormat format) {
    const std::string text = utf8String(payload);
    if (format != PayloadFormat::json) return text;
    // Not derived from the library's exceptions, so it needs a handler of its own below.
    struct TooDeep {};
    try {
        return Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
            // Throwing ends the parse at once; returning false would merely discard the value and
            // read on.
            if (depth > kMaxExampleDepth) throw TooDeep{};
            return true;
        });
    } catch (const Json::exception&) {
        // Not JSON, or a number beyond the reader's range ("1e400").
        return text;
    } catch (const TooDeep&) {
        return text;
    }
}

/*
 * Turns the text of an AsyncAPI 2.x or 3.x document, JSON or YAML, into topic documentation plus a
 * list of warnings. The text is parsed into one ordered tree, and a Reading object walks that
 * tree: general facts first, then the channels, then the namespaces, which must come last because
 * a topic with the same path takes precedence. Lookups return references into the tree or to
 * shared empty values, so the tree has to outlive the walk unchanged. A channel that cannot be
 * used costs a warning and is left out, while an unreadable document or a badly typed extension
 * value ends the import with a FormatException. Nodes are sorted once the walk is over, since the
 * walk itself refers to them by position.
 */
#include "app/documentation/export/asyncapi_importer.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/double_text.h"
#include "app/common/utils/utf8_string.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/yaml_reader.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/engine/doc_path.h"
#include "app/documentation/export/schema_json.h"
#include "vlm_kit/src/service/errors.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <charconv>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Json = ordered_json;

// Stands for a missing value. It is one static object, so its address also tells a missing member
// from a member that is present and null; resolveInto compares against that address.
const Json& importNull() {
    static const Json value;
    return value;
}

// Static, so that a loop can bind to it by reference in place of a value that is not a list.
const Json& importEmptyList() {
    static const Json value = Json::array();
    return value;
}

// Static for the same reason: callers keep references and pointers to it, as the resolved
// operations in read3 do.
const Json& importEmptyMap() {
    static const Json value = Json::object();
    return value;
}

QString textOfUtf8(const std::string& text) { return QString::fromStdString(text); }

// References are followed at most this often for one value.
constexpr int kImportReferenceHops = 10;
// Maps with more members than this get an index for the references' walks.
constexpr std::size_t kImportIndexedMapSize = 16;

// An absent name and a name the table does not know both end as no value, so the caller's value_or
// covers the two cases at once.
template <typename E, std::size_t N>
std::optional<E> importEnumByName(const std::optional<QString>& name, const EnumNames<E, N>& names) {
    if (!name) return std::nullopt;
    return names.fromName(*name);
}

}  // namespace

// ------------------------------------------------------------ conversions

const ordered_json& AsyncApiImporter::_map(const ordered_json& value) { return value.is_object() ? value : importEmptyMap(); }

// Scalars become text, so a title written as 7 or true still reads as "7" or "true". Signed and
// unsigned numbers are separate cases because an unsigned value above the signed 64-bit range
// would come out negative otherwise. Null, lists and maps give no value, which callers treat as
// absent.
std::optional<QString> AsyncApiImporter::_string(const ordered_json& value) {
    switch (value.type()) {
    case Json::value_t::string: return textOfUtf8(value.get_ref<const std::string&>());
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float: return textOfUtf8(DoubleText::toText(value.get<double>()));
    default: return std::nullopt;
    }
}

// A value that is not a list gives an empty result, even a lone string. Null elements are skipped,
// so the result can be shorter than the list: ["a", null, 5] gives "a" and "5".
QStringList AsyncApiImporter::_strings(const ordered_json& value) {
    QStringList out;
    if (!value.is_array()) return out;
    for (const Json& element : value) {
        if (element.is_null()) continue;
        if (const auto text = _string(element)) {
            out.push_back(*text);
        } else {
            out.push_back(textOfUtf8(CompactJson::write(element)));  // a nested list or map
        }
    }
    return out;
}

// Linear search, which is cheap for the small maps met here; member() is the variant for large
// ones. It can be called on a value of whatever type, so lookups can be chained without checks: a
// map that is missing gives null, and so does a lookup in that null.
const ordered_json& AsyncApiImporter::_get(const ordered_json& map, std::string_view key) {
    if (!map.is_object()) return importNull();
    for (const auto& member : map.get_ref<const Json::object_t&>()) {
        if (member.first == key) return member.second;
    }
    return importNull();
}

// Reads the revision out of the document's version: "1.7" gives 7, while "1.0.0", "2.3" and an
// empty text do not have the form and give 0. The pattern admits digits alone, so the conversion
// can fail just on overflow, and that is an error instead of a silent 0 because the version
// clearly has the form of a revision.
qint64 AsyncApiImporter::_revision(const QString& version) {
    static const QRegularExpression form(QStringLiteral("^1\\.(\\d+)$"));
    const auto match = form.match(version);
    if (!match.hasMatch()) return 0;
    const std::string digits = match.captured(1).toStdString();
    qint64 value = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
        throw FormatException(QStringLiteral("The revision %1 is not a 64-bit integer").arg(match.captured(1)));
    }
    return value;
}

// ---------------------------------------------------------------- reading

class AsyncApiImporter::Reading {
public:
    explicit Reading(const Json& root) : _root(root) {}

    void read3();
    void read2();
    void info();
    void namespaces();

    TopicDocumentation documentation;
    QStringList warnings;

private:
    // The warnings are kept with the operation and not added to the common list at once, because
    // read3 repeats them for the channels that looked at this operation.
    struct Operation {
        const Json* value = nullptr;  // resolved
        QStringList warnings;         // met while resolving it
    };

    const Json& resolve(const Json& value) { return resolveInto(value, warnings); }
    // The caller chooses the list the warnings go to. A plain resolve() uses the common one; read3
    // passes an operation's own list.
    const Json& resolveInto(const Json& value, QStringList& into);
    const Json& member(const Json& map, const std::string& key);

    std::optional<DocNodePtr> topic(const QString& address, const Json& channel, const Json& message,
                                    const Json& operationBinding, const std::optional<QString>& title);
    DocNodePtr node(const QString& path, const Json& source, bool isNamespace, const std::optional<QString>& title);
    void addTopic(DocNodePtr node);

    template <typename T>
    T decode(const QString& path, const char* keyName, T (*reader)(const ordered_json&), const Json& value);

    // Held by reference and not owned. The indexes store addresses and key views that point into
    // this tree, so a change to it during the reading would leave them dangling.
    const Json& _root;
    // Indexes of the large maps that references walk through.
    std::unordered_map<const Json*, std::unordered_map<std::string_view, const Json*>> _indexes;
    QHash<QString, qsizetype> _paths;      // path → position in the node list
    // Positions are stored instead of pointers to elements, because the node list grows while
    // these maps are in use. They hold until the list is sorted, which happens after the reading.
    QHash<QString, qsizetype> _shapes;     // shape → the first node of that shape
};

// Same result as _get, but a map with more than 16 members is indexed on its first lookup and
// found by hash afterwards. Without this, a document with thousands of channels or schemas would
// be scanned from the start for each reference. The index is keyed by the map's address, which is
// stable as the tree does not change.
const ordered_json& AsyncApiImporter::Reading::member(const Json& map, const std::string& key) {
    if (!map.is_object()) return importNull();
    const auto& members = map.get_ref<const Json::object_t&>();
    if (members.size() <= kImportIndexedMapSize) return _get(map, key);
    auto [entry, made] = _indexes.try_emplace(&map);
    if (made) {
        // emplace keeps the first entry for a repeated key, which agrees with the front-to-back
        // search in _get.
        for (const auto& m : members) entry->second.emplace(std::string_view(m.first), &m.second);
    }
    const auto found = entry->second.find(key);
    return found == entry->second.end() ? importNull() : *found->second;
}

// Follows "$ref" from value to value until one has no textual reference. A value without a
// reference is returned as it is, null included, so callers need not check first. The hop limit
// ends circular references: a value that refers to itself is returned, its "$ref" still in place,
// after ten rounds. A target that does not exist gives null without a warning; a reference that
// leaves the document gives null with one.
const ordered_json& AsyncApiImporter::Reading::resolveInto(const Json& value, QStringList& into) {
    const Json* current = &value;
    for (int hop = 0; hop < kImportReferenceHops; ++hop) {
        const Json& ref = _get(*current, "$ref");
        if (!ref.is_string()) break;
        const std::string& text = ref.get_ref<const std::string&>();
        if (text.rfind("#/", 0) != 0) {
            into.push_back(QStringLiteral("Reference %1: only references inside the document are followed").arg(textOfUtf8(text)));
            return importNull();
        }
        const Json* reached = &_root;
        // Skips the leading "#/". Each round then takes one piece up to the next slash:
        // "#/components/messages/a~1b" walks through "components", "messages" and "a/b".
        std::size_t start = 2;
        while (true) {
            const std::size_t slash = text.find('/', start);
            std::string piece = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            // The order of the two replacements matters. "~1" has to go first: "~01" stands for
            // the text "~1", and decoding "~0" first would produce a "~1" that the other step
            // turns into a slash. Advancing the position past the inserted character keeps a
            // result from being decoded twice.
            for (std::size_t at = 0; (at = piece.find("~1", at)) != std::string::npos; ++at) piece.replace(at, 2, "/");
            for (std::size_t at = 0; (at = piece.find("~0", at)) != std::string::npos; ++at) piece.replace(at, 2, "~");
            if (!reached->is_object()) return importNull();  // lists are not indexed
            const Json& next = member(*reached, piece);
            // Compared by address, so that a member holding an explicit null is not mistaken for a
            // missing one at this point.
            if (&next == &importNull()) return importNull();
            reached = &next;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        current = reached;
    }
    return *current;
}

// Runs one of the model's own JSON readers and rewraps its type and argument errors, so that the
// message names the topic or namespace path and the key at fault. A value that is not a map is
// handed over as an empty one.
template <typename T>
T AsyncApiImporter::Reading::decode(const QString& path, const char* keyName, T (*reader)(const ordered_json&),
                                    const Json& value) {
    try {
        return reader(_map(value));
    } catch (const TypeError& e) {
        throw FormatException(QStringLiteral("%1: %2 has a value of the wrong type (%3)")
                                  .arg(path, QLatin1String(keyName), e.message()));
    } catch (const ArgumentError& e) {
        throw FormatException(QStringLiteral("%1: %2 has a value that is not valid (%3)")
                                  .arg(path, QLatin1String(keyName), e.message()));
    }
}

void AsyncApiImporter::Reading::info() {
    const Json& info = _map(_get(_root, "info"));
    documentation.title = _string(_get(info, "title")).value_or(QString());
    documentation.description = _string(_get(info, "description")).value_or(QString());
    documentation.owner = _string(_get(info, "x-ombrix-owner")).value_or(QString());
    documentation.revision = _revision(_string(_get(info, "version")).value_or(QString()));
}

// In version 3 the operations refer to the channels, so the operations are gathered first and each
// channel then finds its own through the text of the reference.
void AsyncApiImporter::Reading::read3() {
    const Json& operations = _map(_get(_root, "operations"));
    const Json& channels = _map(_get(_root, "channels"));

    // Each operation is resolved once. A channel looks at the operations in
    // order up to the first that refers to it; the warnings of the ones it
    // looked at are given again for it, as a fresh look would give them.
    std::vector<Operation> ops;
    std::unordered_map<std::string, std::size_t> firstByRef;
    std::vector<std::size_t> withWarnings;
    for (const auto& [id, value] : operations.items()) {
        Operation op;
        op.value = &_map(resolveInto(value, op.warnings));
        const Json& ref = _get(_map(_get(*op.value, "channel")), "$ref");
        // try_emplace leaves an existing entry alone, so the first of several operations on one
        // channel is the one used.
        if (ref.is_string()) firstByRef.try_emplace(ref.get<std::string>(), ops.size());
        if (!op.warnings.isEmpty()) withWarnings.push_back(ops.size());
        ops.push_back(std::move(op));
    }

    for (const auto& [id, value] : channels.items()) {
        const Json& channel = _map(resolve(value));
        const Json& address = _get(channel, "address");
        // The address is the topic itself, and the channel's key is just an identifier, so it
        // cannot stand in for a missing address.
        if (!address.is_string()) {
            warnings.push_back(QStringLiteral("Channel %1: no address, left out").arg(textOfUtf8(id)));
            continue;
        }
        const QString path = textOfUtf8(address.get<std::string>());

        std::vector<const Json*> messages;
        for (const auto& [name, message] : _map(_get(channel, "messages")).items()) {
            // Each message is resolved although one is used, so a reference that leads outside the
            // document is reported for the later ones too. The map keeps its insertion order,
            // which makes "first" the first in the text.
            messages.push_back(&_map(resolve(message)));
        }
        if (messages.size() > 1) {
            warnings.push_back(QStringLiteral("%1: %2 messages, only the first one is used").arg(path).arg(messages.size()));
        }
        const Json& message = messages.empty() ? importEmptyMap() : *messages.front();

        const auto found = firstByRef.find("#/channels/" + id);
        // The size of the list means that no operation matches. It also makes the loop below pass
        // over the whole list, as a search without a match would have looked at each operation.
        const std::size_t matched = found == firstByRef.end() ? ops.size() : found->second;
        for (const std::size_t i : withWarnings) {
            // The positions are ascending, so the loop can stop here. With warnings on operations
            // 0 and 2, a channel matched by operation 1 repeats those of 0, and an unmatched
            // channel repeats both.
            if (i > matched) break;
            warnings.append(ops[i].warnings);
        }
        const Json& operation = matched < ops.size() ? *ops[matched].value : importEmptyMap();
        const Json& binding = _map(_get(_map(_get(operation, "bindings")), "mqtt"));

        std::optional<QString> title = _string(_get(channel, "title"));
        if (!title) title = _string(_get(operation, "summary"));
        if (auto n = topic(path, channel, message, binding, title)) addTopic(std::move(*n));
    }
    namespaces();
}

// In version 2 the channel's key is the topic, and the operations sit inside the channel, so no
// lookup by reference is needed. Subscribe is preferred over publish when both exist; with
// neither, the operation is an empty map and the topic is still imported.
void AsyncApiImporter::Reading::read2() {
    const Json& channels = _map(_get(_root, "channels"));
    for (const auto& [key, value] : channels.items()) {
        const QString path = textOfUtf8(key);
        const Json& channel = _map(resolve(value));
        const Json& subscribe = _get(channel, "subscribe");
        const Json& publish = _get(channel, "publish");
        const Json& operation = _map(resolve(!subscribe.is_null() ? subscribe : publish));
        if (!subscribe.is_null() && !publish.is_null()) {
            warnings.push_back(QStringLiteral("%1: publish and subscribe, the subscribe operation is used").arg(path));
        }
        const Json* message = &_map(resolve(_get(operation, "message")));
        const Json& oneOf = _get(*message, "oneOf");
        if (oneOf.is_array()) {
            // An empty "oneOf" counts as no message at all. The alternatives may be references
            // themselves, hence the second resolve.
            message = oneOf.empty() ? &importEmptyMap() : &_map(resolve(oneOf.front()));
            if (oneOf.size() > 1) {
                warnings.push_back(QStringLiteral("%1: several messages, only the first one is used").arg(path));
            }
        }
        const Json& binding = _map(_get(_map(_get(operation, "bindings")), "mqtt"));
        std::optional<QString> title = _string(_get(channel, "title"));
        if (!title) title = _string(_get(operation, "summary"));
        if (auto n = topic(path, channel, *message, binding, title)) addTopic(std::move(*n));
    }
    namespaces();
}

// Builds one topic node from parts that read2 and read3 have already located, so both versions
// share these rules. No value means the address is not a valid path and has been reported. Other
// problems add a warning or fall back to a default, except for badly formed extension values,
// which decode turns into an exception.
std::optional<DocNodePtr> AsyncApiImporter::Reading::topic(const QString& address, const Json& channel,
                                                           const Json& message, const Json& operationBinding,
                                                           const std::optional<QString>& title) {
    if (const auto error = DocPath::validate(address)) {
        warnings.push_back(QStringLiteral("%1: not a documented topic (%2), left out")
                               .arg(address, kDocPathErrorNames.name(*error)));
        return std::nullopt;
    }
    const Json& binding = _map(_get(_map(_get(message, "bindings")), "mqtt"));

    // The payload schema, inside a multi-format schema object or as it is.
    const Json* payload = &_get(message, "payload");
    // Both conditions are needed: a "schema" member alone does not mark the wrapper, so such a
    // payload is read as a plain schema.
    if (payload->is_object() && _get(*payload, "schema").is_object() && !_get(*payload, "schemaFormat").is_null()) {
        payload = &_get(*payload, "schema");
    }
    // Stays null for a payload that is not a map, such as true; payloadOf then receives a null
    // value.
    const Json* schema = payload->is_object() ? &_map(resolve(*payload)) : nullptr;
    QStringList schemaWarnings;
    TopicSpec described;
    described.payload = SchemaJson::payloadOf(schema ? *schema : importNull(), schemaWarnings);
    for (const QString& w : schemaWarnings) warnings.push_back(address + QStringLiteral(": ") + w);
    PayloadSpec& p = described.payload;
    p.encoding = _string(_get(message, "x-ombrix-encoding"));
    const Json& examples = _get(message, "examples");
    // Falling back to an empty list matters because iterating a map would visit its values, and
    // iterating a plain value would visit that value once.
    for (const Json& value : examples.is_array() ? examples : importEmptyList()) {
        const Json& example = _map(value);
        const Json& examplePayload = _get(example, "payload");
        if (examplePayload.is_null()) continue;
        DocExample e;
        // A text payload is taken as it stands, without quotes; a structured or numeric one is
        // written back as JSON text, because an example is stored as text.
        e.payload = examplePayload.is_string() ? textOfUtf8(examplePayload.get<std::string>()) : textOfUtf8(CompactJson::write(examplePayload));
        const Json& summary = _get(example, "summary");
        e.note = _string(summary.is_null() ? _get(example, "name") : summary).value_or(QString());
        p.examples.push_back(std::move(e));
    }

    const Json& qos = _get(operationBinding, "qos");
    if (qos.is_number_integer()) {
        const auto level = qos.get<std::int64_t>();
        // An unsigned number is compared in its own type, before the narrower signed reading is
        // trusted. Outside 0 to 2 the level is ignored and the topic keeps its default.
        if (qos.is_number_unsigned() ? qos.get<std::uint64_t>() <= 2 : level >= 0 && level <= 2) {
            described.qos = level == 0 ? MqttQos::atMostOnce : level == 1 ? MqttQos::atLeastOnce : MqttQos::exactlyOnce;
        }
    }
    // The extension goes first because it can carry modes that the binding's true or false cannot.
    // If it is present with an unfamiliar name the result is unknown, and the binding is not
    // consulted.
    if (const auto retain = _string(_get(channel, "x-ombrix-retain"))) {
        described.retain = kRetainModeNames.fromName(*retain).value_or(RetainMode::unknown);
    } else {
        const Json& flag = _get(operationBinding, "retain");
        described.retain = !flag.is_boolean() ? RetainMode::unknown : flag.get<bool>() ? RetainMode::always : RetainMode::never;
    }
    const Json& interval = _get(channel, "x-ombrix-interval");
    if (interval.is_object()) described.interval = decode(address, "x-ombrix-interval", &IntervalSpec::fromJson, interval);

    Mqtt5Spec& mqtt5 = described.mqtt5;
    mqtt5.contentType = _string(_get(binding, "contentType"));
    // A content type from the MQTT binding is kept whatever it says; the removal below applies
    // just to one taken from the message.
    if (!mqtt5.contentType) {
        mqtt5.contentType = _string(_get(message, "contentType"));
        // The export names JSON payloads "application/json" when no content
        // type was documented: that one is the export's, not the topic's.
        const Json& format = schema ? _get(*schema, "x-ombrix-format") : importNull();
        if (mqtt5.contentType && *mqtt5.contentType == QLatin1String("application/json") && format.is_string() &&
            format.get_ref<const std::string&>() == "json") {
            mqtt5.contentType.reset();
        }
    }
    const Json& indicator = _get(binding, "payloadFormatIndicator");
    if (indicator.is_number_integer() && indicator == 1) mqtt5.utf8Payload = true;
    if (indicator.is_number_integer() && indicator == 0) mqtt5.utf8Payload = false;
    // The MQTT binding keeps the expiry in the operation; a message binding
    // that names one is read first.
    for (const Json* b : {&binding, &operationBinding}) {
        const Json& expiry = _get(*b, "messageExpiryInterval");
        // A number above 9223372036854775807 would turn negative in the signed field, so it is
        // passed over and the loop goes on to the operation's binding. A value that is not an
        // integer is passed over the same way.
        if (expiry.is_number_integer() && !(expiry.is_number_unsigned() && expiry.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))) {
            mqtt5.messageExpirySeconds = expiry.get<std::int64_t>();
            break;
        }
    }
    mqtt5.responseTopic = _string(_get(binding, "responseTopic"));
    mqtt5.correlationData = _string(_get(_map(_get(binding, "correlationData")), "description"));
    const Json& properties = _get(message, "x-ombrix-user-properties");
    if (properties.is_array()) {
        for (const Json& element : properties) {
            if (!element.is_object()) continue;
            mqtt5.userProperties.push_back(decode(address, "x-ombrix-user-properties", &DocUserProperty::fromJson, element));
        }
    }

    described.producers = _strings(_get(channel, "x-ombrix-producers"));
    described.consumers = _strings(_get(channel, "x-ombrix-consumers"));
    described.accessNotes = _string(_get(channel, "x-ombrix-access-notes")).value_or(QString());
    const Json& sensitivity = _get(channel, "x-ombrix-sensitivity");
    if (sensitivity.is_string()) {
        described.sensitivity = kSensitivityNames.fromName(textOfUtf8(sensitivity.get<std::string>())).value_or(Sensitivity::none);
    }
    const Json& lastWill = _get(channel, "x-ombrix-last-will");
    described.lastWill = lastWill.is_boolean() && lastWill.get<bool>();

    // Applies when the schema gave no format: "application/json" or "application/cloudevents+json"
    // is then enough to treat the payload as JSON. It has to stay ahead of the move below, as p
    // refers into the object being moved.
    if (p.format == PayloadFormat::unknown && mqtt5.contentType.value_or(QString()).contains(QLatin1String("json"))) {
        p.format = PayloadFormat::json;
    }

    DocNodePtr n = node(address, channel, false, title);
    n->topic = std::move(described);
    const Json& observed = _get(channel, "x-ombrix-observed");
    // Statistics are an extra, so a failure here costs a warning and the topic is kept, unlike the
    // interval or the user properties, whose errors end the import.
    if (observed.is_object()) {
        try {
            n->observed = ObservedTopic::fromJson(observed);
        } catch (const std::exception&) {
            warnings.push_back(address + QStringLiteral(": the observed statistics could not be read"));
        }
    }
    return n;
}

// Fills the part that topics and namespaces have in common. Namespaces are an extension as a whole
// and use plain keys such as "owner", while a channel must keep the same facts under
// "x-ombrix-owner". For a topic the title chosen by the caller wins over the source's own.
DocNodePtr AsyncApiImporter::Reading::node(const QString& path, const Json& source, bool isNamespace,
                                           const std::optional<QString>& title) {
    auto n = std::make_shared<DocNode>(path);
    const auto key = [&](const char* plain, const char* extension) { return isNamespace ? plain : extension; };
    n->title = isNamespace ? _string(_get(source, "title")).value_or(QString())
                           : title.value_or(_string(_get(source, "title")).value_or(QString()));
    n->description = _string(_get(source, "description")).value_or(QString());
    n->status = importEnumByName(_string(_get(source, key("status", "x-ombrix-status"))), kDocStatusNames).value_or(DocStatus::draft);
    n->replacedBy = _string(_get(source, key("replaced-by", "x-ombrix-replaced-by")));
    n->owner = _string(_get(source, key("owner", "x-ombrix-owner"))).value_or(QString());
    const Json& tags = _get(source, "tags");
    if (tags.is_array()) {
        for (const Json& tag : tags) {
            if (tag.is_string()) {
                n->tags.push_back(textOfUtf8(tag.get<std::string>()));
            } else if (tag.is_object()) {
                if (const auto name = _string(_get(tag, "name"))) n->tags.push_back(*name);
            }
        }
    }
    const Json& docs = _map(_get(source, "externalDocs"));
    // Becomes the first link of the node; the links from the extension list follow it.
    if (const auto url = _string(_get(docs, "url"))) {
        n->links.push_back(DocLink{_string(_get(docs, "description")).value_or(QString()), *url});
    }
    const char* linksKey = key("links", "x-ombrix-links");
    const Json& links = _get(source, linksKey);
    if (links.is_array()) {
        for (const Json& link : links) {
            if (link.is_object()) n->links.push_back(decode(path, linksKey, &DocLink::fromJson, link));
        }
    }
    // Must run before the loop, which fills in parameters the node already has and does not add
    // new ones. Entries in the document under other names are therefore ignored.
    DocumentationService::syncParameters(*n);
    const Json& parameters = _map(_get(source, "parameters"));
    for (DocParameter& parameter : n->parameters) {
        const Json& entry = _map(resolve(member(parameters, utf8String(parameter.name))));
        parameter.description = _string(_get(entry, "description")).value_or(QString());
        parameter.pattern = _string(_get(entry, "x-ombrix-pattern"));
        // The extension is preferred, then the parameter's schema. The examples below work alike:
        // "enum" is used when "examples" is missing or empty.
        if (!parameter.pattern) parameter.pattern = _string(_get(_map(_get(entry, "schema")), "pattern"));
        parameter.examples = _strings(_get(entry, "examples"));
        if (parameter.examples.isEmpty()) parameter.examples = _strings(_get(entry, "enum"));
    }
    return n;
}

void AsyncApiImporter::Reading::addTopic(DocNodePtr n) {
    // The first node, in list order, with the same path or shape stops it:
    // an equal path has the same shape, so the first of a shape decides.
    const std::optional<DocPath> parsed = DocPath::tryParse(n->path);
    if (parsed) {
        const QString shape = parsed->shapeKey();
        const auto first = _shapes.constFind(shape);
        if (first != _shapes.constEnd()) {
            const QString& existing = documentation.nodes[std::size_t(*first)]->path;
            warnings.push_back(existing == n->path
                                   ? n->path + QStringLiteral(": another channel has the same address, left out")
                                   : QStringLiteral("%1: %2 matches the same topics, left out").arg(n->path, existing));
            return;
        }
        // The position is that of the node about to be appended, so it has to be taken before the
        // push below.
        _shapes.insert(shape, qsizetype(documentation.nodes.size()));
    } else if (_paths.contains(n->path)) {
        warnings.push_back(n->path + QStringLiteral(": another channel has the same address, left out"));
        return;
    }
    // Stored before the push, since the move there empties n and its path could no longer be read.
    // Namespaces check this map later.
    _paths.insert(n->path, qsizetype(documentation.nodes.size()));
    documentation.nodes.push_back(std::move(n));
}

// Relies on the topics being registered already: a namespace whose path is taken by a topic, or by
// an earlier namespace, is left out with a warning. The path is compared exactly, without regard
// to shapes.
void AsyncApiImporter::Reading::namespaces() {
    const Json& list = _get(_root, "x-ombrix-namespaces");
    if (!list.is_array()) return;
    for (const Json& value : list) {
        const Json& element = _map(value);
        const std::optional<QString> path = _string(_get(element, "path"));
        if (path && !DocPath::validate(*path) && !_paths.contains(*path)) {
            _paths.insert(*path, qsizetype(documentation.nodes.size()));
            documentation.nodes.push_back(node(*path, element, true, std::nullopt));
        } else {
            warnings.push_back(QStringLiteral("Namespace %1: left out").arg(path.value_or(QStringLiteral("?"))));
        }
    }
}

// Throws with the same prefix as a parse failure. A text of exactly kMaxBytes is accepted.
void AsyncApiImporter::checkSize(qint64 bytes) {
    if (bytes > qint64(kMaxBytes)) {
        throw FormatException(QStringLiteral("Not a YAML or JSON document: ") + YamlReader::tooLarge(kMaxBytes));
    }
}

namespace {

// A JSON text (the program's own JSON export among them) is read by the JSON
// parser: YAML's reader refuses keys over 1,024 characters, which topics and
// property names may well be. A text the JSON parser refuses may still be
// YAML in flow style, and goes to the YAML reader.
std::optional<Json> readAsJson(std::string_view text) {
    // Shortens the local view alone; if this function gives no value, the YAML reader still
    // receives the full text with its byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // A text that does not start with a bracket or brace is left to the YAML reader without a JSON
    // attempt, and so is an empty one.
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
    return JsonTextParser::parse(text);
}

}  // namespace

// Checks the size before parsing, so an oversized text is refused without building a tree. Parsing
// tries JSON and then YAML; the version decides which walk is used.
ImportedDocumentation AsyncApiImporter::read(std::string_view text) {
    checkSize(qint64(text.size()));
    Json root;
    if (std::optional<Json> json = readAsJson(text)) {
        root = std::move(*json);
    } else {
        try {
            YamlReader::Limits limits;
            limits.maxBytes = kMaxBytes;
            root = YamlReader::read(text, limits);
        } catch (const FormatException& e) {
            throw FormatException(QStringLiteral("Not a YAML or JSON document: ") + e.message());
        }
    }
    // Safe to look up before the root's type is tested, as _get answers null for something that is
    // not a map. The version must be a text; a number is refused.
    const Json& version = _get(root, "asyncapi");
    if (!root.is_object() || !version.is_string()) {
        throw FormatException(QStringLiteral("Not an AsyncAPI document: the \"asyncapi\" version is missing"));
    }
    const QString versionText = textOfUtf8(version.get<std::string>());
    // The dot is part of the test, so "3.0.0" is accepted while "30.1" or a bare "3" is not.
    const bool v3 = versionText.startsWith(QLatin1String("3."));
    if (!v3 && !versionText.startsWith(QLatin1String("2."))) {
        throw FormatException(QStringLiteral("AsyncAPI %1 is not supported, only 2.x and 3.x").arg(versionText));
    }
    Reading reading(root);
    try {
        reading.info();
        if (v3) {
            reading.read3();
        } else {
            reading.read2();
        }
    } catch (const TypeError& e) {
        throw FormatException(QStringLiteral("A value has the wrong type: ") + e.message());
    } catch (const ArgumentError& e) {
        throw FormatException(QStringLiteral("A value is not valid: ") + e.message());
    }
    ImportedDocumentation result;
    result.documentation = std::move(reading.documentation);
    // Sorting changes the positions that the reading's maps refer to, so it waits until the
    // channels and namespaces are done.
    result.documentation.sortNodes();
    result.version = versionText;
    result.warnings = std::move(reading.warnings);
    return result;
}

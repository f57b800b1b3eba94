/*
 * Reads the bundled VDA 5050 schemas and cuts them down to a smaller form with references
 * followed. `load` goes topic by topic: path, file text, parsed object, and for the version 3
 * factsheet a walk that repairs the tree in place. `flatten` is a separate step for the caller,
 * who passes the document as `root` so that references can be looked up in it. It resolves a
 * schema first, then recurses into its properties and items, with one budget shared by the whole
 * recursion. No state is kept between calls.
 */
#include "app/protocol/vda5050/vda5050_schemas.h"

#include "app/common/utils/yaml_reader.h"
#include "app/protocol/vda5050/vda_topic.h"
#include "vlm_kit/src/service/errors.h"

#include <QFile>

namespace {

using Json = ordered_json;

bool isOneOf(const std::string& s, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (s == w) return true;
    }
    return false;
}

// An open failure is thrown as FormatException, the type `_parse` also throws, so a caller of
// `load` handles both in one place. The text is built with its size, so a zero byte would not cut
// it short.
std::string fileText(VdaVersion version, const QString& topic) {
    const QString path = Vda5050Schemas::pathOf(version, topic);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FormatException(QStringLiteral("Cannot read the schema file %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

// Keeps the order of `VdaTopic::words()`, which becomes the key order of the object `load`
// returns.
QStringList Vda5050Schemas::topicsOf(VdaVersion version) {
    QStringList topics;
    for (const QString& word : VdaTopic::words()) {
        if (version == VdaVersion::v3 || !VdaTopic::isV3Only(word)) topics.push_back(word);
    }
    return topics;
}

QString Vda5050Schemas::pathOf(VdaVersion version, const QString& topic) {
    return QStringLiteral(":/assets/vda5050/%1/%2.schema").arg(version.versionString(), topic);
}

// The body never suspends, so the files are read and parsed in one go on the calling thread. An
// exception is held by the task and comes out where the task is awaited.
QCoro::Task<ordered_json> Vda5050Schemas::load(VdaVersion version) {
    Json result = Json::object();
    for (const QString& topic : topicsOf(version)) {
        const std::string text = fileText(version, topic);
        Json schema = _parse(text, pathOf(version, topic));
        // The whole tree is walked because the entries to repair may sit in nested objects.
        if (version == VdaVersion::v3 && topic == u"factsheet") _walk(schema, _correctFactsheet);
        result[topic.toStdString()] = std::move(schema);
    }
    co_return result;
}

ordered_json Vda5050Schemas::_parse(std::string_view text, const QString& what) {
    Json plain;
    try {
        plain = YamlReader::read(text);
    } catch (const FormatException& e) {
        // Thrown again to put the name of the text in front of the parser's message, which does
        // not know it.
        throw FormatException(QStringLiteral("%1 is not valid JSON or YAML: %2").arg(what, e.message()));
    }
    if (!plain.is_object()) throw FormatException(QStringLiteral("%1 does not hold an object").arg(what));
    return plain;
}

// `visit` runs before the loop over the children starts, so it may replace entries of the object
// it is given; the loop then goes through the changed entries.
void Vda5050Schemas::_walk(ordered_json& value, const std::function<void(ordered_json&)>& visit) {
    if (value.is_object()) {
        visit(value);
        for (auto& [key, child] : value.items()) _walk(child, visit);
    } else if (value.is_array()) {
        for (Json& element : value) _walk(element, visit);
    }
}

void Vda5050Schemas::_correctFactsheet(ordered_json& map) {
    auto required = map.find("required");
    // The array check matters: inside a "properties" object, "required" could be the name of a
    // property, whose schema must stay as it is.
    if (required != map.end() && required->is_array()) {
        // The list is rebuilt in the same order with one name replaced: ["seriesName",
        // "mobileRobotKinematic"] becomes ["seriesName", "mobileRobotKinematics"].
        Json fixed = Json::array();
        for (const Json& name : *required) {
            fixed.push_back(name.is_string() && name.get_ref<const std::string&>() == "mobileRobotKinematic"
                                ? Json("mobileRobotKinematics")
                                : name);
        }
        *required = std::move(fixed);
    }
    auto properties = map.find("properties");
    if (properties != map.end() && properties->is_object()) {
        // A flag changes only when its type is exactly "string"; a flag that is absent or has
        // another type is left alone.
        for (const char* flag : {"pauseAllowed", "cancelAllowed"}) {
            auto property = properties->find(flag);
            if (property == properties->end() || !property->is_object()) continue;
            auto type = property->find("type");
            if (type != property->end() && type->is_string() && type->get_ref<const std::string&>() == "string") {
                *type = "boolean";
            }
        }
    }
}

ordered_json Vda5050Schemas::_map(const ordered_json& value) {
    return value.is_object() ? value : Json::object();
}

ordered_json Vda5050Schemas::_resolve(const ordered_json& schema, const ordered_json& root) {
    Json current = _map(schema);
    // The limit ends references that form a circle. What is left then may still hold a "$ref",
    // which `flatten` drops because it is not among the keys it copies.
    for (int pass = 0; pass < kMaxResolvePasses; ++pass) {
        const auto ref = current.find("$ref");
        if (ref == current.end() || !ref->is_string()) break;
        // `target` points into `current`, so it must not be used after `current` is replaced at
        // the end of the pass.
        const std::string& target = ref->get_ref<const std::string&>();
        if (target.rfind("#/", 0) != 0) break;
        // Each part of the path is a key as written; no escapes are decoded.
        const Json* reached = &root;
        // Skips the leading "#/". For "#/definitions/action" the first part runs from 2 to the
        // slash at 13, the next starts at 14 and, with no slash left, takes the rest.
        std::size_t start = 2;
        while (reached != nullptr) {
            const std::size_t slash = target.find('/', start);
            const std::size_t length = slash == std::string::npos ? std::string::npos : slash - start;
            const std::string part = target.substr(start, length);
            if (!reached->is_object()) {
                reached = nullptr;
                break;
            }
            const auto next = reached->find(part);
            reached = next == reached->end() ? nullptr : &*next;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        // A path that leads nowhere gives an empty object, so the schema keeps its own entries and
        // loses just the reference.
        Json resolved = reached != nullptr ? _map(*reached) : Json::object();
        // The schema's own "$ref" is left out, but one that came with the target stays in
        // `resolved` and is followed in the next pass.
        for (const auto& [key, value] : current.items()) {
            if (key != "$ref") resolved[key] = value;
        }
        current = std::move(resolved);
    }
    return current;
}

namespace {

// One flattening with its budget of schemas: references that branch (a
// definition that refers to itself from two properties) would otherwise
// double the work with every level down to the depth limit.
Json flattenWithin(const Json& schema, const Json& root, int depth, std::size_t& budget) {
    Json result = Json::object();
    if (depth > Vda5050Schemas::kMaxDepth || budget == 0) return result;
    // The budget is spent depth first in key order, so when it runs out it is the later siblings
    // that come out empty.
    --budget;
    const Json resolved = Vda5050Schemas::_resolve(schema, root);
    for (const auto& [key, value] : resolved.items()) {
        if (key == "unit") {
            if (value.is_string()) result["x-unit"] = value;
        } else if (key == "properties" && value.is_object()) {
            Json properties = Json::object();
            for (const auto& [name, property] : value.items()) {
                if (property.is_object()) properties[name] = flattenWithin(property, root, depth + 1, budget);
            }
            result["properties"] = std::move(properties);
        } else if (key == "items" && value.is_object()) {
            // Properties and items go one level deeper, whereas the references followed inside
            // `_resolve` do not count towards the depth.
            result["items"] = flattenWithin(value, root, depth + 1, budget);
        } else if (isOneOf(key, {"type", "description", "format", "minimum", "maximum", "enum", "properties",
                                 "required", "items"})) {
            // "properties" or "items" gets here only when its value is not an object, for example
            // a list of item schemas; it is copied without being flattened.
            result[key] = value;
        }
    }
    const auto allOf = resolved.find("allOf");
    if (allOf != resolved.end() && allOf->is_array()) {
        const auto own = result.find("properties");
        // Starts from the properties flattened above, so that those win over the branches.
        Json merged = own != result.end() && own->is_object() ? *own : Json::object();
        for (const Json& element : *allOf) {
            if (!element.is_object()) continue;
            // The condition beside "then" is not looked at: properties that apply only in some
            // cases are listed like the others.
            const auto then = element.find("then");
            if (then == element.end() || !then->is_object()) continue;
            const auto properties = then->find("properties");
            if (properties == then->end() || !properties->is_object()) continue;
            for (const auto& [name, property] : properties->items()) {
                // The first definition of a property wins.
                if (property.is_object() && !merged.contains(name)) {
                    merged[name] = flattenWithin(property, root, depth + 1, budget);
                }
            }
        }
        // Also set when no branch added anything, so a schema with an "allOf" list has a
        // "properties" object, possibly empty.
        result["properties"] = std::move(merged);
    }
    return result;
}

}  // namespace

ordered_json Vda5050Schemas::flatten(const ordered_json& schema, const ordered_json& root, int depth) {
    // A fresh budget for the call; the recursion counts it down by reference.
    std::size_t budget = kMaxFlattenedSchemas;
    return flattenWithin(schema, root, depth, budget);
}

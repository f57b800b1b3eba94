/*
 * Converts payload descriptions and schema nodes to JSON Schema objects and reads such objects
 * back. On export, values are written key by key to a JsonSink, and the functions that return a
 * tree run the same writers into a JsonTreeSink, so both forms agree. On import, payloadOf settles
 * the payload format first and passes a json schema on to fromJsonSchema, which descends
 * recursively with one Walk that carries the path and the warning counts through every level. A
 * value of the wrong JSON kind is read as if its key were absent.
 */
#include "app/documentation/export/schema_json.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/double_text.h"
#include "app/common/utils/json_tree_sink.h"
#include "app/common/utils/utf8_string.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

using Json = ordered_json;

// An unset bound, NaN and infinity all count as no bound, because JSON has no number for the last
// two.
bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

// The pointer leads into `map` and holds only while that stays unchanged. A non-object and a
// missing key both give null, which textOf, numberOf and textsOf accept, so the calls can be
// nested without checks between them.
const Json* member(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Nothing is converted here: a number 5 gives no text, unlike in textsOf.
std::optional<QString> textOf(const Json* v) {
    if (v && v->is_string()) return QString::fromStdString(v->get<std::string>());
    return std::nullopt;
}

std::optional<double> numberOf(const Json* v) {
    if (v && v->is_number()) return v->get<double>();
    return std::nullopt;
}

// Elements of any kind are kept through _text, so [1, true, null] gives "1", "true" and "null".
// Anything but an array gives an empty list.
QStringList textsOf(const Json* v) {
    QStringList out;
    if (v && v->is_array()) {
        for (const Json& e : *v) out.push_back(SchemaJson::_text(e));
    }
    return out;
}

// The keys that fromJsonSchemaAt turns into fields of a node. The two must change together: a key
// read there but missing here would be reported as left out.
bool isReadKey(const std::string& key) {
    static const char* const keys[] = {"type",    "description", "format",     "x-unit",   "minimum",
                                       "maximum", "enum",        "properties", "required", "items"};
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

// Keys that are dropped without a warning. The rfind from position 0 is a prefix test, and it also
// lets "x-ombrix-format" through.
bool isAcceptedKey(const std::string& key) {
    static const char* const keys[] = {"$schema", "title", "$id", "examples", "default"};
    return key.rfind("x-", 0) == 0 ||
           std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

}  // namespace

std::optional<QString> SchemaJson::_typeName(SchemaType type) {
    switch (type) {
    case SchemaType::mixed: return std::nullopt;
    case SchemaType::nullValue: return QStringLiteral("null");
    default: return kSchemaTypeNames.name(type);
    }
}

// "null" entries in a list of types are ignored, so ["string", "null"] reads as string. ["string",
// "integer"] leaves two candidates and ["null"] none, and both give mixed. A missing or unknown
// type name falls through to the last line, where a map of properties is enough to make the node
// an object.
SchemaType SchemaJson::_typeOf(const ordered_json& type, bool propertiesIsMap) {
    if (type.is_array()) {
        const Json* only = nullptr;
        int count = 0;
        for (const Json& e : type) {
            if (e.is_string() && e.get_ref<const std::string&>() == "null") continue;
            only = &e;
            ++count;
        }
        if (count != 1) return SchemaType::mixed;
        return _typeOf(*only, propertiesIsMap);
    }
    if (type.is_string()) {
        const std::string& name = type.get_ref<const std::string&>();
        if (name == "null") return SchemaType::nullValue;
        // These two are names within kSchemaTypeNames but not JSON Schema types, so they are
        // treated like any unknown name: "mixed" beside a map of properties gives object.
        if (name != "nullValue" && name != "mixed") {
            if (const auto t = kSchemaTypeNames.fromName(std::string_view(name))) return *t;
        }
    }
    return propertiesIsMap ? SchemaType::object : SchemaType::mixed;
}

ordered_json SchemaJson::_number(double value) {
    JsonTreeSink tree;
    _writeNumber(tree, value);
    return tree.take();
}

void SchemaJson::_writeNumber(JsonSink& out, double value) {
    // The size limit also keeps the cast within the range of int64. 5.0 is written as 5, while 2.5
    // and 1e15 go out as reals.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
        out.integer(std::int64_t(value));
    } else {
        out.real(value);
    }
}

ordered_json SchemaJson::_enumValue(const QString& text, SchemaType type) {
    JsonTreeSink tree;
    _writeEnumValue(tree, text, type);
    return tree.take();
}

// Allowed values are held as texts, and the type decides which JSON kind they get back. Under
// number, " 7 " becomes 7 and "1.5" becomes 1.5; under boolean, "TRUE" becomes true. A text that
// does not fit its type is written as a string, untrimmed, so no value is lost.
void SchemaJson::_writeEnumValue(JsonSink& out, const QString& text, SchemaType type) {
    if (type == SchemaType::number || type == SchemaType::integer) {
        // The patterns admit plain decimal notation only, so texts such as "nan", "inf" or "0x10"
        // stay strings. Being static, they are compiled once.
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        static const QRegularExpression decimal(
            QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        const QString t = text.trimmed();
        if (integer.match(t).hasMatch()) {
            bool ok = false;
            // Digits beyond the int64 range, such as 9223372036854775808, fail here and go on to
            // the decimal pattern, which matches digits alone as well.
            const qlonglong i = t.toLongLong(&ok);
            if (ok) {
                out.integer(std::int64_t(i));
                return;
            }
        }
        if (decimal.match(t).hasMatch()) {
            const auto d = DoubleText::parse(t.toStdString());
            // A text like "1e999" has no finite double and ends up as a string below.
            if (d && std::isfinite(*d)) {
                out.real(*d);
                return;
            }
        }
        out.string(text);
        return;
    }
    if (type == SchemaType::boolean) {
        const QString t = text.trimmed().toLower();
        if (t == u"true") {
            out.boolean(true);
            return;
        }
        if (t == u"false") {
            out.boolean(false);
            return;
        }
    }
    out.string(text);
}

ordered_json SchemaJson::_map(const ordered_json& map) {
    Json out = Json::object();
    // A non-object gives an empty object, not null.
    if (!map.is_object()) return out;
    for (const auto& [key, value] : map.items()) out[key] = value;
    return out;
}

QString SchemaJson::_text(const ordered_json& value) {
    switch (value.type()) {
    case Json::value_t::string: return QString::fromStdString(value.get<std::string>());
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(value.get<std::int64_t>());
    // Kept apart from the signed case, since values above the int64 maximum exist only as
    // unsigned.
    case Json::value_t::number_unsigned: return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float: return QString::fromStdString(DoubleText::toText(value.get<double>()));
    // Arrays and objects are kept as their JSON text.
    default: return QString::fromStdString(CompactJson::write(value));
    }
}

ordered_json SchemaJson::toJsonSchema(const SchemaNode& node) {
    JsonTreeSink tree;
    writeJsonSchema(tree, node);
    return tree.take();
}

// The braces are written here and the members elsewhere, so that writePayload can put the same
// members into an object of its own and add its format key.
void SchemaJson::writeJsonSchema(JsonSink& out, const SchemaNode& node) {
    out.beginObject();
    _writeSchemaMembers(out, node);
    out.endObject();
}

// The order of these blocks is the key order of the output. Unset or empty fields write no key at
// all, and children come back through writeJsonSchema.
void SchemaJson::_writeSchemaMembers(JsonSink& out, const SchemaNode& node) {
    if (const auto type = _typeName(node.type)) {
        out.key("type");
        out.string(*type);
    }
    if (!node.description.isEmpty()) {
        out.key("description");
        out.string(node.description);
    }
    if (node.format) {
        out.key("format");
        out.string(*node.format);
    }
    if (node.unit) {
        out.key("x-unit");
        out.string(*node.unit);
    }
    if (finite(node.minimum)) {
        out.key("minimum");
        _writeNumber(out, *node.minimum);
    }
    if (finite(node.maximum)) {
        out.key("maximum");
        _writeNumber(out, *node.maximum);
    }
    if (!node.enumValues.isEmpty()) {
        out.key("enum");
        out.beginArray();
        for (const QString& v : node.enumValues) _writeEnumValue(out, v, node.type);
        out.endArray();
    }
    if (!node.properties.isEmpty()) {
        out.key("properties");
        // The two vectors run in parallel, so an index from uniqueKeys fits both. `children`
        // points into node.properties. If entries 0 and 2 meet, the pair (0, 2) writes name 0 with
        // child 2, ahead of entry 1.
        std::vector<std::string> names;
        std::vector<const SchemaNode*> children;
        names.reserve(std::size_t(node.properties.size()));
        children.reserve(std::size_t(node.properties.size()));
        for (const auto& [name, child] : node.properties) {
            names.push_back(utf8String(name));
            children.push_back(&child);
        }
        // Names that meet once written as UTF-8 keep the first place and the last schema.
        out.beginObject();
        for (const auto& [first, last] : uniqueKeys(names)) {
            out.key(std::string_view(names[first]));
            writeJsonSchema(out, *children[last]);
        }
        out.endObject();
    }
    if (!node.required.isEmpty()) {
        // Sorting makes the output independent of the order in which the set hands out its values.
        // The comparison goes by code unit and not by locale, so "B" comes before "a" on every
        // machine.
        QStringList names = node.required.values();
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
        });
        out.key("required");
        out.beginArray();
        for (const QString& n : names) out.string(n);
        out.endArray();
    }
    if (node.items) {
        out.key("items");
        writeJsonSchema(out, *node.items);
    }
}

ordered_json SchemaJson::ofPayload(const PayloadSpec& payload) {
    // Decided before writePayload, which would give an object with at least the format key.
    if (payload.format == PayloadFormat::unknown) return ordered_json();
    JsonTreeSink tree;
    writePayload(tree, payload);
    return tree.take();
}

// "x-ombrix-format" is written for every format because the JSON type alone is ambiguous: gnss
// shares "string" with plain texts, and image has the very same members as binary. payloadOf looks
// at that key first.
void SchemaJson::writePayload(JsonSink& out, const PayloadSpec& payload) {
    out.beginObject();
    switch (payload.format) {
    case PayloadFormat::unknown:
    case PayloadFormat::json:
        // The node's members go straight into the payload's object, not into a nested one. Without
        // a schema only the format key is left, which payloadOf reads back as no schema.
        if (payload.schema) _writeSchemaMembers(out, *payload.schema);
        break;
    case PayloadFormat::number:
        out.key("type");
        out.string("number");
        if (payload.unit) {
            out.key("x-unit");
            out.string(*payload.unit);
        }
        if (finite(payload.min)) {
            out.key("minimum");
            _writeNumber(out, *payload.min);
        }
        if (finite(payload.max)) {
            out.key("maximum");
            _writeNumber(out, *payload.max);
        }
        break;
    case PayloadFormat::boolean:
        out.key("type");
        out.string("boolean");
        break;
    case PayloadFormat::string:
        out.key("type");
        out.string("string");
        break;
    case PayloadFormat::gnss:
        out.key("type");
        out.string("string");
        out.key("description");
        out.string("latitude,longitude");
        break;
    case PayloadFormat::binary:
    case PayloadFormat::image:
        out.key("type");
        out.string("string");
        out.key("format");
        out.string("binary");
        break;
    case PayloadFormat::empty:
        out.key("type");
        out.string("null");
        break;
    }
    // A json payload has already written the "enum" of its schema node, and a second one would
    // repeat the key. Formats other than number and boolean write their values as strings.
    if (!payload.allowedValues.isEmpty() && payload.format != PayloadFormat::json) {
        const SchemaType type = payload.format == PayloadFormat::number    ? SchemaType::number
                                : payload.format == PayloadFormat::boolean ? SchemaType::boolean
                                                                           : SchemaType::string;
        out.key("enum");
        out.beginArray();
        for (const QString& v : payload.allowedValues) _writeEnumValue(out, v, type);
        out.endArray();
    }
    out.key("x-ombrix-format");
    out.string(kPayloadFormatNames.nameText(payload.format));
    out.endObject();
}

PayloadSpec SchemaJson::payloadOf(const ordered_json& schema, QStringList& warnings) {
    PayloadSpec payload;
    if (!schema.is_object()) return payload;

    std::optional<PayloadFormat> format;
    if (const auto name = textOf(member(schema, "x-ombrix-format"))) {
        for (const auto& [value, n] : kPayloadFormatNames.entries()) {
            if (QString::fromLatin1(n.data(), qsizetype(n.size())) == *name) {
                format = value;
                break;
            }
        }
    }
    // Reached when the format key is absent or holds an unknown name. The guess goes by "type":
    // {"type": "string", "format": "binary"} gives binary, and "integer" gives number. A missing
    // type, a list of types or "object" matches no branch and gives json.
    if (!format) {
        const auto type = textOf(member(schema, "type"));
        if (type == u"number" || type == u"integer") {
            format = PayloadFormat::number;
        } else if (type == u"boolean") {
            format = PayloadFormat::boolean;
        } else if (type == u"string") {
            format = textOf(member(schema, "format")) == u"binary" ? PayloadFormat::binary : PayloadFormat::string;
        } else if (type == u"null") {
            format = PayloadFormat::empty;
        } else {
            format = PayloadFormat::json;
        }
    }
    payload.format = *format;

    if (payload.format == PayloadFormat::json) {
        // The schema is read where it stands: "x-ombrix-format" is no key
        // of the node, so a schema of that key alone has no node.
        const std::size_t formatKeys = member(schema, "x-ombrix-format") ? 1 : 0;
        // An empty object has no node either, since 0 > 0 fails. With "type" beside the format
        // key, 2 > 1 holds and the whole object is read.
        if (schema.size() > formatKeys) payload.schema = fromJsonSchema(schema, warnings);
        return payload;
    }
    // Filled for every format other than json, although writePayload writes unit and bounds only
    // for number.
    payload.unit = textOf(member(schema, "x-unit"));
    payload.min = numberOf(member(schema, "minimum"));
    payload.max = numberOf(member(schema, "maximum"));
    payload.allowedValues = textsOf(member(schema, "enum"));
    return payload;
}

// The path of the node being read is kept as the names on the way down and
// written out only for a warning: a deep schema of long names costs no more
// than its text.
struct SchemaJson::Walk {
    // The references and the pointers in `names` are borrowed from the caller and from the schema
    // being read, so a Walk must not outlive one fromJsonSchema call.
    QStringList& warnings;
    const QString& root;
    std::vector<const std::string*> names;  // a property's name, or null for "[]"
    // Counted per walk and not taken from warnings.size(), as the caller's list may already hold
    // other warnings.
    qsizetype given = 0;
    qsizetype dropped = 0;

    QString path() const {
        QString head = root;
        std::size_t i = 0;
        // Stops as soon as the limit is passed, so a long path is not assembled in full just to be
        // cut.
        for (; i < names.size() && head.size() <= kMaxWarningPath; ++i) head += segment(names[i], true);
        if (i == names.size() && head.size() <= kMaxWarningPath) return head;
        // A long path keeps both ends: where it began and where it stands.
        QString tail;
        // Runs from the innermost name outwards. Of head and tail 128 characters each are then
        // kept, which with the ellipsis makes at most 257.
        for (std::size_t j = names.size(); j > 0 && tail.size() <= kMaxWarningPath; --j) {
            tail.prepend(segment(names[j - 1], false));
        }
        const qsizetype half = kMaxWarningPath / 2;
        return head.left(half) + QStringLiteral("…") + tail.right(half);
    }

    // "." and a name, or "[]"; of a long name only the end that is shown
    // (its beginning or its end) is converted.
    static QString segment(const std::string* name, bool beginning) {
        if (!name) return QStringLiteral("[]");
        const std::size_t limit = std::size_t(kMaxWarningPath) + 1;
        std::string_view text(*name);
        if (text.size() > limit) {
            if (beginning) {
                // The limit counts bytes, so a cut can fall inside a character. Bytes of the form
                // 10xxxxxx continue a character; stepping back over them ends the text before that
                // character begins.
                std::size_t end = limit;
                while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
                text = text.substr(0, end);
            } else {
                // Here the cut moves forward instead, to the first byte of the next whole
                // character.
                std::size_t from = text.size() - limit;
                while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
                text = text.substr(from);
            }
        }
        return u'.' + QString::fromUtf8(text.data(), qsizetype(text.size()));
    }

    void warn(const QString& text) {
        // Tested before path() is called, so warnings past the limit cost only a count.
        if (given >= kMaxWarnings) {
            ++dropped;
            return;
        }
        ++given;
        warnings.push_back(path() + text);
    }
};

SchemaNode SchemaJson::fromJsonSchema(const ordered_json& schema, QStringList& warnings, const QString& path) {
    Walk walk{warnings, path, {}};
    SchemaNode node = fromJsonSchemaAt(schema, walk, 0);
    // This line comes on top of kMaxWarnings: 1005 unsupported keys give 1000 warnings and one
    // saying that 5 more were left out.
    if (walk.dropped > 0) {
        warnings.push_back(path + QStringLiteral(": %1 more warnings were left out").arg(walk.dropped));
    }
    return node;
}

// `depth` is 0 for the root, and walk.names must describe the position of `schema` on entry. A
// node's own unsupported keys are reported before those of its children.
SchemaNode SchemaJson::fromJsonSchemaAt(const ordered_json& schema, Walk& walk, int depth) {
    SchemaNode node;
    if (!schema.is_object()) return node;
    for (const auto& [key, value] : schema.items()) {
        if (!isReadKey(key) && !isAcceptedKey(key)) {
            walk.warn(QStringLiteral(": \"") + QString::fromStdString(key) + QStringLiteral("\" is not supported and was left out"));
        }
    }
    const Json* properties = member(schema, "properties");
    const bool propertiesIsMap = properties && properties->is_object();
    const Json* type = member(schema, "type");
    // A missing type is passed as null, which is neither list nor text, so `properties` alone
    // decides between object and mixed.
    node.type = _typeOf(type ? *type : Json(), propertiesIsMap);
    node.description = textOf(member(schema, "description")).value_or(QString());
    node.unit = textOf(member(schema, "x-unit"));
    node.format = textOf(member(schema, "format"));
    node.minimum = numberOf(member(schema, "minimum"));
    node.maximum = numberOf(member(schema, "maximum"));
    node.enumValues = textsOf(member(schema, "enum"));

    const Json* items = member(schema, "items");
    const bool nested = propertiesIsMap || (items && items->is_object());
    // A node at depth kMaxDepth is still read with its own fields; only its children are skipped.
    // One warning covers both properties and items.
    if (nested && depth + 1 > kMaxDepth) {
        walk.warn(QStringLiteral(": nested deeper than %1 levels; the levels below were left out").arg(kMaxDepth));
    }
    const bool descend = depth + 1 <= kMaxDepth;
    if (propertiesIsMap && descend) {
        // Goes over the stored map itself, so &key stays valid while walk.names holds it during
        // the recursion.
        for (const auto& [key, value] : properties->get_ref<const Json::object_t&>()) {
            if (!value.is_object()) continue;
            walk.names.push_back(&key);
            node.properties.insert(QString::fromStdString(key), fromJsonSchemaAt(value, walk, depth + 1));
            // Every push needs its pop, or later warnings would name a wrong path.
            walk.names.pop_back();
        }
    }
    for (const QString& name : textsOf(member(schema, "required"))) node.required.insert(name);
    if (items && items->is_object() && descend) {
        // Null stands for the step into a list, giving paths such as "$.points[].x".
        walk.names.push_back(nullptr);
        node.items = fromJsonSchemaAt(*items, walk, depth + 1);
        walk.names.pop_back();
    }
    return node;
}

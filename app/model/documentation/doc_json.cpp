/*
 * Holds the parts of the documentation JSON reader and writer that need not be templates. For
 * reading, parseText() tries simdjson first and reports any failure as an empty result, upon which
 * readText() turns to parseTextAsTree(). DomFields and uniqueFields() make repeated keys in a
 * simdjson document behave as they do in a tree. The throw functions build the messages for the
 * reader templates, and the remaining functions write optional values and collections to a sink.
 */
#include "app/model/documentation/doc_json.h"

#include "app/common/utils/json_text_parser.h"

#include <algorithm>

namespace doc_json {

namespace {

// Documents nested deeper than this are left to JsonTextParser, which
// refuses those beyond its own limit (a little deeper than this one).
constexpr std::size_t kDomMaxDepth = JsonTextParser::kMaxDepth - 8;

}  // namespace

// One parser per thread, so threads need no lock. A parsed document lives in its parser's buffers,
// and the next parse with that parser invalidates it: a reader must finish with its elements
// before another text is parsed here on the same thread.
simdjson::dom::parser& sharedParser() {
    thread_local simdjson::dom::parser p;
    return p;
}

const char* DomView::typeName() const {
    switch (_v.type()) {
    case Type::OBJECT: return "object";
    case Type::ARRAY: return "array";
    case Type::STRING: return "string";
    // The three number types share one name, as in TreeView, so that error messages do not depend
    // on the view used.
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE: return "number";
    case Type::BOOL: return "boolean";
    default: return "null";
    }
}

ordered_json DomView::tree() const {
    // Goes through text, so that JsonTextParser builds the tree under its own rules; if it refuses
    // the text, the result is null.
    const std::optional<ordered_json> value = JsonTextParser::parse(simdjson::minify(_v));
    return value ? *value : ordered_json();
}

DomFields::DomFields(const DomView& object) {
    const simdjson::dom::object members = object.asObject();
    Field* out = _inline.data();
    for (const simdjson::dom::key_value_pair field : members) {
        // True just once, when the 33rd member arrives: the 32 gathered so far move to the vector,
        // which then holds the whole list in order.
        if (_count == kInline) {
            _more.assign(_inline.begin(), _inline.end());
        }
        if (_count >= kInline) {
            _more.emplace_back(field.key, field.value);
        } else {
            out[_count] = Field(field.key, field.value);
        }
        ++_count;
    }
    // Set only after the last insertion, because a growing vector moves its elements. With up to
    // 32 members it points into this very object, so a copied DomFields would still refer to the
    // original's array.
    _fields = _count > kInline ? _more.data() : _inline.data();
    if (_count > kInline) {
        std::vector<std::string> keys;
        keys.reserve(_count);
        for (std::size_t i = 0; i < _count; ++i) keys.emplace_back(_fields[i].first);
        // uniqueKeys() yields one entry per distinct key, so fewer entries than members means a
        // repeat: a, b, a gives 2 against 3. member() then searches from the end instead of from
        // the cursor.
        _repeated = uniqueKeys(keys).size() != _count;
        return;
    }
    // For at most 32 members, comparing pairs takes no more than 32 * 31 / 2 = 496 comparisons and
    // allocates nothing.
    for (std::size_t i = 1; i < _count && !_repeated; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (_fields[i].first == _fields[j].first) {
                _repeated = true;
                break;
            }
        }
    }
}

// Gives index pairs of first and last occurrence: the keys a, b, a yield (0, 2) and (1, 1).
// members() takes the name from the first index and the value from the last.
std::vector<std::pair<std::size_t, std::size_t>> DomView::uniqueFields(
    const std::vector<std::pair<std::string_view, simdjson::dom::element>>& fields) {
    std::vector<std::string> keys;
    keys.reserve(fields.size());
    for (const auto& field : fields) keys.emplace_back(field.first);
    return uniqueKeys(keys);
}

std::optional<simdjson::dom::element> parseText(simdjson::dom::parser& p, std::string_view text, std::size_t readable) {
    // A parser needs its depth limit set only once. Passing at least the present capacity keeps
    // buffers that have already grown from shrinking.
    if (p.max_depth() != kDomMaxDepth &&
        p.allocate(std::max<std::size_t>(p.capacity(), 64 * 1024), kDomMaxDepth) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    simdjson::dom::element root;
    // simdjson reads a little past the end of the text; without that much readable room it must
    // work on a padded copy.
    const bool padded = readable >= text.size() + simdjson::SIMDJSON_PADDING;
    if (p.parse(text.data(), text.size(), !padded).get(root) != simdjson::SUCCESS) return std::nullopt;
    return root;
}

ordered_json parseTextAsTree(std::string_view text, const char* what) {
    std::optional<ordered_json> value = JsonTextParser::parse(text);
    if (!value) throw FormatException(QStringLiteral("%1 is not JSON text").arg(QLatin1String(what)));
    return std::move(*value);
}

void throwNotAnObject(const char* what, const char* typeName) {
    throw TypeError(QStringLiteral("%1 must be a JSON object, not %2").arg(QLatin1String(what), QLatin1String(typeName)));
}

void throwWrongType(const char* key, const char* expected, const char* typeName) {
    // A single arg() call fills all three places, giving for example: "count" must be a number,
    // not string.
    throw TypeError(QStringLiteral("\"%1\" must be %2, not %3")
                        .arg(QLatin1String(key), QLatin1String(expected), QLatin1String(typeName)));
}

void throwOutOfRange(const char* key) {
    throw TypeError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
}

void throwMissing(const char* key, const char* expected) {
    throw TypeError(QStringLiteral("\"%1\" is missing; expected %2").arg(QLatin1String(key), QLatin1String(expected)));
}

QString unknownEnumMessage(const QString& value, const QString& names) {
    return QLatin1Char('`') + value + QStringLiteral("` is not one of the supported values: ") + names;
}

// The OrNull writers put an explicit null for an empty value, so a key already written still gets
// its value; find() reads that null as missing.
void textOrNull(JsonSink& out, const std::optional<QString>& value) {
    if (value) {
        out.string(*value);
    } else {
        out.null();
    }
}

void integerOrNull(JsonSink& out, const std::optional<qint64>& value) {
    if (value) {
        out.integer(std::int64_t(*value));
    } else {
        out.null();
    }
}

void realOrNull(JsonSink& out, const std::optional<double>& value) {
    if (value) {
        out.real(*value);
    } else {
        out.null();
    }
}

void timeOrNull(JsonSink& out, const std::optional<DateTime>& value) {
    if (value) {
        out.string(value->toIso8601String());
    } else {
        out.null();
    }
}

void textArray(JsonSink& out, const QStringList& values) {
    out.beginArray();
    for (const auto& v : values) out.string(v);
    out.endArray();
}

void textArray(JsonSink& out, const InsertionOrderedSet& values) { textArray(out, values.values()); }

void countObject(JsonSink& out, const InsertionOrderedMap<qint64>& counts) {
    // uniqueMembers() writes the braces and keys, so the lambda adds just the number.
    uniqueMembers(out, counts, [&](qint64 count) { out.integer(std::int64_t(count)); });
}

}  // namespace doc_json

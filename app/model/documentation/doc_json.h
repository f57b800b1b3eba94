#pragma once

// Reading and writing the documentation records' JSON forms. Readers put the
// record's default in for a missing or null key and fail the whole read on a
// value of the wrong JSON type (TypeError), an unknown enumeration name
// (ArgumentError: "`x` is not one of the supported values: a, b") or an
// unreadable time (FormatException). A number with a fraction where an
// integer is expected is cut toward zero; an integer where a real is
// expected is widened. Unknown keys are ignored.
//
// The readers are written once over a view of a JSON value: `TreeView` reads
// an ordered_json tree, `DomView` the document that simdjson parsed from a
// text, so a stored text is read without building a tree first. Both views
// see an object as ordered_json does: a repeated key keeps its first place
// and its last value.

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/insertion_ordered_set.h"
#include "app/common/utils/json_qt.h"
#include "app/common/utils/json_sink.h"
#include "app/common/utils/json_tree_sink.h"
#include "vlm_kit/src/service/errors.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <simdjson.h>
#include <string_view>
#include <utility>
#include <vector>

namespace doc_json {

enum class NumberKind { integer, unsignedInteger, real };

// A value of an ordered_json tree.
class TreeView {
public:
    explicit TreeView(const ordered_json& value) : _v(&value) {}

    bool isNull() const { return _v->is_null(); }
    bool isObject() const { return _v->is_object(); }
    bool isArray() const { return _v->is_array(); }
    bool isString() const { return _v->is_string(); }
    bool isNumber() const { return _v->is_number(); }
    bool isBoolean() const { return _v->is_boolean(); }
    const char* typeName() const { return _v->type_name(); }

    std::optional<TreeView> member(const char* key) const {
        const auto it = _v->find(key);
        if (it == _v->end()) return std::nullopt;
        return TreeView(*it);
    }
    std::string_view utf8() const { return _v->get_ref<const std::string&>(); }
    NumberKind numberKind() const {
        if (_v->is_number_unsigned()) return NumberKind::unsignedInteger;
        return _v->is_number_integer() ? NumberKind::integer : NumberKind::real;
    }
    std::int64_t int64() const { return _v->get<std::int64_t>(); }
    std::uint64_t uint64() const { return _v->get<std::uint64_t>(); }
    double real() const { return _v->get<double>(); }
    bool boolean() const { return _v->get<bool>(); }
    std::size_t size() const { return _v->size(); }
    template <typename F>
    void elements(F f) const {
        for (const auto& e : *_v) f(TreeView(e));
    }
    template <typename F>
    void members(F f) const {
        for (const auto& [name, value] : _v->items()) f(std::string_view(name), TreeView(value));
    }
    // The value as a tree, for readers that take one.
    ordered_json tree() const { return *_v; }

private:
    const ordered_json* _v;
};

// A value of a document that simdjson parsed.
class DomView {
public:
    explicit DomView(simdjson::dom::element value) : _v(value) {}

    bool isNull() const { return _v.type() == Type::NULL_VALUE; }
    bool isObject() const { return _v.type() == Type::OBJECT; }
    bool isArray() const { return _v.type() == Type::ARRAY; }
    bool isString() const { return _v.type() == Type::STRING; }
    bool isNumber() const {
        const Type t = _v.type();
        return t == Type::INT64 || t == Type::UINT64 || t == Type::DOUBLE;
    }
    bool isBoolean() const { return _v.type() == Type::BOOL; }
    const char* typeName() const;

    // The last member of that name, as the tree keeps it.
    std::optional<DomView> member(const char* key) const {
        if (!isObject()) return std::nullopt;
        const std::string_view wanted(key);
        std::optional<DomView> found;
        for (const simdjson::dom::key_value_pair field : asObject()) {
            if (field.key == wanted) found = DomView(field.value);
        }
        return found;
    }
    std::string_view utf8() const {
        std::string_view s;
        if (_v.get_string().get(s) != simdjson::SUCCESS) return {};
        return s;
    }
    NumberKind numberKind() const {
        switch (_v.type()) {
        case Type::INT64: return NumberKind::integer;
        case Type::UINT64:
            // As the tree holds them: unsigned only beyond the signed range.
            return _v.get_uint64().value_unsafe() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                       ? NumberKind::integer
                       : NumberKind::unsignedInteger;
        default: return NumberKind::real;
        }
    }
    std::int64_t int64() const {
        return _v.type() == Type::UINT64 ? std::int64_t(_v.get_uint64().value_unsafe()) : _v.get_int64().value_unsafe();
    }
    std::uint64_t uint64() const { return _v.get_uint64().value_unsafe(); }
    double real() const {
        switch (_v.type()) {
        case Type::INT64: return double(_v.get_int64().value_unsafe());
        case Type::UINT64: return double(_v.get_uint64().value_unsafe());
        default: return _v.get_double().value_unsafe();
        }
    }
    bool boolean() const { return _v.get_bool().value_unsafe(); }
    std::size_t size() const {
        return isArray() ? asArray().size() : asObject().size();
    }
    template <typename F>
    void elements(F f) const {
        for (const simdjson::dom::element e : asArray()) f(DomView(e));
    }
    // Each name once, in the place of its first member, with its last value.
    template <typename F>
    void members(F f) const {
        std::vector<std::pair<std::string_view, simdjson::dom::element>> fields;
        for (const simdjson::dom::key_value_pair field : asObject()) {
            fields.emplace_back(field.key, field.value);
        }
        for (const auto& [first, last] : uniqueFields(fields)) f(fields[first].first, DomView(fields[last].second));
    }
    ordered_json tree() const;

private:
    using Type = simdjson::dom::element_type;
    // The callers have checked the type.
    simdjson::dom::object asObject() const {
        simdjson::dom::object o;
        if (_v.get_object().get(o) != simdjson::SUCCESS) return {};
        return o;
    }
    simdjson::dom::array asArray() const {
        simdjson::dom::array a;
        if (_v.get_array().get(a) != simdjson::SUCCESS) return {};
        return a;
    }
    static std::vector<std::pair<std::size_t, std::size_t>> uniqueFields(
        const std::vector<std::pair<std::string_view, simdjson::dom::element>>& fields);

    friend class DomFields;
    simdjson::dom::element _v;
};

// The members of an object of a parsed document, gathered once for a reader
// that asks for many of them: the readers ask in the order the writers
// write, so each look-up starts where the last one ended.
class DomFields {
public:
    explicit DomFields(const DomView& object);

    const char* typeName() const { return "object"; }
    bool isObject() const { return true; }
    std::optional<DomView> member(const char* key) const {
        const std::string_view wanted(key);
        if (_repeated) {
            // The last member of that name, as the tree keeps it.
            for (std::size_t i = _count; i-- > 0;) {
                if (_fields[i].first == wanted) return DomView(_fields[i].second);
            }
            return std::nullopt;
        }
        for (std::size_t n = 0; n < _count; ++n) {
            std::size_t i = _cursor + n;
            if (i >= _count) i -= _count;
            if (_fields[i].first == wanted) {
                _cursor = i + 1 == _count ? 0 : i + 1;
                return DomView(_fields[i].second);
            }
        }
        return std::nullopt;
    }

private:
    using Field = std::pair<std::string_view, simdjson::dom::element>;
    static constexpr std::size_t kInline = 32;
    std::array<Field, kInline> _inline;
    std::vector<Field> _more;  // objects with more members
    const Field* _fields = nullptr;
    std::size_t _count = 0;
    mutable std::size_t _cursor = 0;
    bool _repeated = false;
};

// What a record's reader looks its keys up in.
inline TreeView fieldsOf(const TreeView& object) { return object; }
inline DomFields fieldsOf(const DomView& object) { return DomFields(object); }

[[noreturn]] void throwWrongType(const char* key, const char* expected, const char* typeName);
[[noreturn]] void throwOutOfRange(const char* key);
[[noreturn]] void throwMissing(const char* key, const char* expected);
void throwNotAnObject(const char* what, const char* typeName);
QString unknownEnumMessage(const QString& value, const QString& names);

// Reads a whole documentation text into a record: the text is parsed with
// simdjson and read through DomView; a text simdjson does not take as it is
// (numbers beyond its range, deep nesting) goes through JsonTextParser and
// TreeView, so either way the result and the errors are those of reading
// the tree of JsonTextParser::parse. A text that is not JSON fails with a
// FormatException that names `what`.
template <typename T, typename ReadDom, typename ReadTree>
T readText(std::string_view text, std::size_t readable, const char* what, ReadDom readDom, ReadTree readTree);
// The parser of texts up to kKeptCapacity bytes. It keeps its buffers, so
// that a documentation read again (a project opened again, a copy made
// through the text) does not fault fresh memory in, which costs about as
// much as the reading itself. A larger documentation gets a parser of its
// own, whose memory (several times the text's size) is given back after the
// read rather than held for the rest of the session.
simdjson::dom::parser& sharedParser();
constexpr std::size_t kKeptCapacity = 16 * 1024 * 1024;
// `readable`: how many bytes from the text's start may be read (a string's
// capacity); with room for simdjson's padding the text is not copied.
std::optional<simdjson::dom::element> parseText(simdjson::dom::parser& parser, std::string_view text, std::size_t readable);
ordered_json parseTextAsTree(std::string_view text, const char* what);

template <typename T, typename ReadDom, typename ReadTree>
T readText(std::string_view text, std::size_t readable, const char* what, ReadDom readDom, ReadTree readTree) {
    // A larger text gets a parser of its own, whose memory goes with it.
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser& parser = text.size() > kKeptCapacity ? own.emplace() : sharedParser();
    if (const std::optional<simdjson::dom::element> root = parseText(parser, text, readable)) return readDom(DomView(*root));
    return readTree(TreeView(parseTextAsTree(text, what)));
}

template <typename V>
[[noreturn]] void wrongType(const char* key, const char* expected, const V& value) {
    throwWrongType(key, expected, value.typeName());
}

// The value under `key`, or none when it is missing or null.
template <typename V>
auto find(const V& object, const char* key) {
    auto v = object.member(key);
    if (v && v->isNull()) v.reset();
    return v;
}

// Throws TypeError unless `value` is an object; `what` names it.
template <typename V>
const V& object(const V& value, const char* what) {
    if (!value.isObject()) throwNotAnObject(what, value.typeName());
    return value;
}

template <typename V>
QString textOf(const V& v) {
    const std::string_view s = v.utf8();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

template <typename V>
std::optional<QString> optionalText(const V& object, const char* key) {
    const auto v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->isString()) wrongType(key, "a text", *v);
    return textOf(*v);
}

template <typename V>
QString text(const V& object, const char* key, const QString& fallback = QString()) {
    return optionalText(object, key).value_or(fallback);
}

template <typename V>
QString requiredText(const V& object, const char* key) {
    const auto v = find(object, key);
    if (!v) throwMissing(key, "a text");
    if (!v->isString()) wrongType(key, "a text", *v);
    return textOf(*v);
}

// An integer from a JSON number (cut toward zero); `key` names it in errors.
template <typename V>
qint64 integerValue(const V& v, const char* key) {
    if (!v.isNumber()) wrongType(key, "a number", v);
    switch (v.numberKind()) {
    case NumberKind::unsignedInteger:
        if (v.uint64() > std::uint64_t(std::numeric_limits<qint64>::max())) throwOutOfRange(key);
        return qint64(v.uint64());
    case NumberKind::integer: return v.int64();
    case NumberKind::real: break;
    }
    const double d = v.real();
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) throwOutOfRange(key);
    return qint64(std::trunc(d));
}

template <typename V>
std::optional<qint64> optionalInteger(const V& object, const char* key) {
    const auto v = find(object, key);
    if (!v) return std::nullopt;
    return integerValue(*v, key);
}

template <typename V>
qint64 integer(const V& object, const char* key, qint64 fallback) {
    return optionalInteger(object, key).value_or(fallback);
}

template <typename V>
std::optional<double> optionalReal(const V& object, const char* key) {
    const auto v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->isNumber()) wrongType(key, "a number", *v);
    return v->real();
}

template <typename V>
double real(const V& object, const char* key, double fallback) {
    return optionalReal(object, key).value_or(fallback);
}

template <typename V>
std::optional<bool> optionalBoolean(const V& object, const char* key) {
    const auto v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->isBoolean()) wrongType(key, "true or false", *v);
    return v->boolean();
}

template <typename V>
bool boolean(const V& object, const char* key, bool fallback) {
    return optionalBoolean(object, key).value_or(fallback);
}

template <typename V>
QStringList texts(const V& object, const char* key) {
    QStringList out;
    const auto v = find(object, key);
    if (!v) return out;
    if (!v->isArray()) wrongType(key, "an array of texts", *v);
    out.reserve(qsizetype(v->size()));
    v->elements([&](const auto& element) {
        if (!element.isString()) wrongType(key, "an array of texts", element);
        out.append(textOf(element));
    });
    return out;
}

template <typename V>
InsertionOrderedSet textSet(const V& object, const char* key) {
    InsertionOrderedSet out;
    for (const QString& t : texts(object, key)) out.insert(t);
    return out;
}

template <typename V>
DateTime time(const V& object, const char* key) {  // required
    const auto v = find(object, key);
    if (!v) throwMissing(key, "a time");
    if (!v->isString()) wrongType(key, "a time text", *v);
    return DateTime::parse(textOf(*v));
}

template <typename V>
std::optional<DateTime> optionalTime(const V& object, const char* key) {
    const auto v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->isString()) wrongType(key, "a time text", *v);
    return DateTime::parse(textOf(*v));
}

// An object of counts (text to integer), in the object's key order.
template <typename V>
InsertionOrderedMap<qint64> counts(const V& object, const char* key) {
    InsertionOrderedMap<qint64> out;
    const auto v = find(object, key);
    if (!v) return out;
    if (!v->isObject()) wrongType(key, "an object of counts", *v);
    v->members([&](std::string_view name, const auto& count) {
        if (!count.isNumber()) wrongType(key, "an object of counts", count);
        out.insert(QString::fromUtf8(name.data(), qsizetype(name.size())), integerValue(count, key));
    });
    return out;
}

// An array under `key` (empty when missing or null), each element read by `read`.
template <typename T, typename V, typename Read>
std::vector<T> list(const V& object, const char* key, Read read) {
    std::vector<T> out;
    const auto v = find(object, key);
    if (!v) return out;
    if (!v->isArray()) wrongType(key, "an array", *v);
    out.reserve(v->size());
    v->elements([&](const auto& element) { out.push_back(read(element)); });
    return out;
}

template <typename V, typename E, std::size_t N>
E enumValue(const V& object, const char* key, const EnumNames<E, N>& names, E fallback) {
    const std::optional<QString> name = optionalText(object, key);
    if (!name) return fallback;
    const std::optional<E> value = names.fromName(*name);
    if (!value) throw ArgumentError(unknownEnumMessage(*name, names.list()));
    return *value;
}

template <typename V, typename E, std::size_t N>
std::optional<E> optionalEnumValue(const V& object, const char* key, const EnumNames<E, N>& names) {
    const std::optional<QString> name = optionalText(object, key);
    if (!name) return std::nullopt;
    const std::optional<E> value = names.fromName(*name);
    if (!value) throw ArgumentError(unknownEnumMessage(*name, names.list()));
    return value;
}

// Writers: every record writes its form to a JSON sink (writeJson); its
// toJson() is the tree a tree sink builds from that.
template <typename Record>
ordered_json treeOf(const Record& record) {
    JsonTreeSink tree;
    record.writeJson(tree);
    return tree.take();
}
void textOrNull(JsonSink& out, const std::optional<QString>& value);
void integerOrNull(JsonSink& out, const std::optional<qint64>& value);
void realOrNull(JsonSink& out, const std::optional<double>& value);
void timeOrNull(JsonSink& out, const std::optional<DateTime>& value);
void textArray(JsonSink& out, const QStringList& values);
void textArray(JsonSink& out, const InsertionOrderedSet& values);
// An object of counts in the map's order (keys that meet once written as
// UTF-8 keep the first position and the last count).
void countObject(JsonSink& out, const InsertionOrderedMap<qint64>& counts);
// Members whose keys come from texts: written once per UTF-8 key, in the
// order of first occurrence, each with the value of its last occurrence.
template <typename Map, typename Write>
void uniqueMembers(JsonSink& out, const Map& map, Write write) {
    std::vector<std::string> keys;
    std::vector<const typename std::decay_t<decltype(*map.begin())>::second_type*> values;
    keys.reserve(std::size_t(map.size()));
    values.reserve(std::size_t(map.size()));
    for (const auto& [name, value] : map) {
        keys.push_back(name.toStdString());
        values.push_back(&value);
    }
    out.beginObject();
    for (const auto& [first, last] : uniqueKeys(keys)) {
        out.key(std::string_view(keys[first]));
        write(*values[last]);
    }
    out.endObject();
}

}  // namespace doc_json

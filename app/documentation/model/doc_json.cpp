/*
 * Turns members of a JSON object into checked C++ values, and turns optional values, lists and
 * counts back into JSON. Reads start at find, which merges missing and null into one case, then
 * check the JSON type and only then convert. The readers with a fallback are thin layers over
 * their optional counterparts, so a fallback stands in for an absent value but does not hide one
 * of the wrong type. Integers, alone or in counts, pass through integerValue, which holds the
 * range checks. The functions keep no state between calls.
 */
#include "app/documentation/model/doc_json.h"

#include "app/common/utils/utf8_string.h"

#include <cmath>
#include <limits>

namespace doc_json {

// The pointer refers into `object` itself, so it holds only while that object lives and gains or
// loses no members. A value that is not an object has no members to find and also gives nullptr,
// which is why record readers call object() first.
const ordered_json* find(const ordered_json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const ordered_json& object(const ordered_json& value, const char* what) {
    if (!value.is_object()) {
        throw TypeError(QStringLiteral("%1 must be a JSON object, not %2").arg(QLatin1String(what), QLatin1String(value.type_name())));
    }
    return value;
}

// The texts are filled in by one arg call, so a %1 or %2 inside a key is not replaced a second
// time.
void wrongType(const char* key, const char* expected, const ordered_json& value) {
    throw TypeError(QStringLiteral("\"%1\" must be %2, not %3")
                        .arg(QLatin1String(key), QLatin1String(expected), QLatin1String(value.type_name())));
}

QString unknownEnumMessage(const QString& value, const QString& names) {
    return QLatin1Char('`') + value + QStringLiteral("` is not one of the supported values: ") + names;
}

QString text(const ordered_json& object, const char* key, const QString& fallback) {
    return optionalText(object, key).value_or(fallback);
}

// An empty text passes; only an absent value or a wrong type is refused.
QString requiredText(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) throw TypeError(QStringLiteral("\"%1\" is missing; expected a text").arg(QLatin1String(key)));
    if (!v->is_string()) wrongType(key, "a text", *v);
    return v->get<QString>();
}

std::optional<QString> optionalText(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a text", *v);
    return v->get<QString>();
}

qint64 integerValue(const ordered_json& v, const char* key) {
    if (!v.is_number()) wrongType(key, "a number", v);
    // The library counts unsigned numbers as integers too, so this branch must come before the
    // is_number_integer test; there a value above 2^63 - 1 would be converted without a range
    // check.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
            throw TypeError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
        }
        return qint64(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<qint64>();
    const double d = v.get<double>();
    // The limit sits just under 2^63 (about 9.223e18), since casting a double beyond the qint64
    // range is undefined. For example 2.9 gives 2 and -2.9 gives -2, while 9.3e18 throws.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
        throw TypeError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    }
    return qint64(std::trunc(d));
}

qint64 integer(const ordered_json& object, const char* key, qint64 fallback) {
    return optionalInteger(object, key).value_or(fallback);
}

std::optional<qint64> optionalInteger(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) return std::nullopt;
    return integerValue(*v, key);
}

double real(const ordered_json& object, const char* key, double fallback) {
    return optionalReal(object, key).value_or(fallback);
}

std::optional<double> optionalReal(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongType(key, "a number", *v);
    return v->get<double>();
}

bool boolean(const ordered_json& object, const char* key, bool fallback) {
    return optionalBoolean(object, key).value_or(fallback);
}

std::optional<bool> optionalBoolean(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "true or false", *v);
    return v->get<bool>();
}

QStringList texts(const ordered_json& object, const char* key) {
    QStringList out;
    const ordered_json* v = find(object, key);
    if (!v) return out;
    if (!v->is_array()) wrongType(key, "an array of texts", *v);
    out.reserve(qsizetype(v->size()));
    for (const auto& element : *v) {
        // A null element is refused: null stands for absent only as the value of a key.
        if (!element.is_string()) wrongType(key, "an array of texts", element);
        out.append(element.get<QString>());
    }
    return out;
}

InsertionOrderedSet textSet(const ordered_json& object, const char* key) {
    InsertionOrderedSet out;
    for (const QString& t : texts(object, key)) out.insert(t);
    return out;
}

DateTime time(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) throw TypeError(QStringLiteral("\"%1\" is missing; expected a time").arg(QLatin1String(key)));
    if (!v->is_string()) wrongType(key, "a time text", *v);
    return DateTime::parse(v->get<QString>());
}

std::optional<DateTime> optionalTime(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a time text", *v);
    return DateTime::parse(v->get<QString>());
}

InsertionOrderedMap<qint64> counts(const ordered_json& object, const char* key) {
    InsertionOrderedMap<qint64> out;
    const ordered_json* v = find(object, key);
    if (!v) return out;
    if (!v->is_object()) wrongType(key, "an object of counts", *v);
    for (const auto& [name, count] : v->items()) {
        // integerValue would refuse a non-number as well, but this check makes the message speak
        // of an object of counts.
        if (!count.is_number()) wrongType(key, "an object of counts", count);
        out.insert(QString::fromStdString(name), integerValue(count, key));
    }
    return out;
}

// An unset value becomes an explicit null, which find later treats like a missing key, so it reads
// back as unset. Both branches build an ordered_json because the conditional operator needs one
// common type.
ordered_json textOrNull(const std::optional<QString>& value) { return value ? ordered_json(*value) : ordered_json(nullptr); }

ordered_json integerOrNull(const std::optional<qint64>& value) {
    return value ? ordered_json(std::int64_t(*value)) : ordered_json(nullptr);
}

ordered_json realOrNull(const std::optional<double>& value) { return value ? ordered_json(*value) : ordered_json(nullptr); }

ordered_json timeOrNull(const std::optional<DateTime>& value) {
    return value ? ordered_json(value->toIso8601String()) : ordered_json(nullptr);
}

ordered_json textArray(const QStringList& values) {
    // Starting from array() makes an empty list come out as [] and not as null.
    ordered_json out = ordered_json::array();
    for (const auto& v : values) out.push_back(v);
    return out;
}

ordered_json textArray(const InsertionOrderedSet& values) { return textArray(values.values()); }

ordered_json countObject(const InsertionOrderedMap<qint64>& counts) {
    ordered_json out = ordered_json::object();
    for (const auto& [name, count] : counts) out[utf8String(name)] = std::int64_t(count);
    return out;
}

}  // namespace doc_json

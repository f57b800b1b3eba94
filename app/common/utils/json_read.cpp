/*
 * Reads typed members out of JSON objects and turns each mismatch into a TypeError that names the
 * key. Lookups by key go through one function that treats null like an absent member; the required
 * readers then throw, while the optional ones return none. A member that is present with the wrong
 * type throws in both kinds. Integers pass through a shared range check.
 */
#include "app/common/utils/json_read.h"

#include "vlm_kit/src/service/errors.h"

#include <cmath>
#include <limits>

namespace json_read {
namespace {

// A null `value` means absent or null, as find reports both alike. Since this never returns,
// callers may dereference the pointer after their check.
[[noreturn]] void wrongType(const char* key, const char* expected, const ordered_json* value) {
    if (!value) throw TypeError(QStringLiteral("\"%1\" is missing; expected %2").arg(QLatin1String(key), QLatin1String(expected)));
    throw TypeError(QStringLiteral("\"%1\" must be %2, not %3")
                        .arg(QLatin1String(key), QLatin1String(expected), QLatin1String(value->type_name())));
}

qint64 integerPart(const ordered_json& v, const char* key) {
    if (v.is_number_integer()) {
        // Unsigned values count as integers too, and those above the qint64 maximum would turn
        // negative in the conversion below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
            throw TypeError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
        }
        return v.get<qint64>();
    }
    const double d = v.get<double>();
    // Casting a double outside the qint64 range is undefined. That range ends near 9.22e18, so
    // this bound stays inside it; NaN and infinities are refused as well.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
        throw TypeError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    }
    // Rounds toward zero: -2.7 gives -2.
    return qint64(std::trunc(d));
}

}  // namespace

const ordered_json* find(const ordered_json& object, const char* key) {
    // On a value that is not an object, nlohmann's find gives end(), so the key simply counts as
    // absent.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const ordered_json& requireObject(const ordered_json& value, const char* what) {
    if (!value.is_object()) {
        throw TypeError(QStringLiteral("%1 must be a JSON object, not %2").arg(QLatin1String(what), QLatin1String(value.type_name())));
    }
    return value;
}

QString requireString(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v || !v->is_string()) wrongType(key, "a text", v);
    return v->get<QString>();
}

std::optional<QString> optionalString(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a text", v);
    return v->get<QString>();
}

qint64 requireInteger(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v || !v->is_number()) wrongType(key, "a number", v);
    return integerPart(*v, key);
}

std::optional<qint64> optionalInteger(const ordered_json& object, const char* key) { return integerOrNone(find(object, key), key); }

std::optional<double> optionalNumber(const ordered_json& object, const char* key) { return numberOrNone(find(object, key), key); }

std::optional<qint64> integerOrNone(const ordered_json* v, const char* key) {
    // The pointer may come straight from a walk over members rather than from find, so null is
    // tested here as well.
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) wrongType(key, "a number", v);
    return integerPart(*v, key);
}

std::optional<double> numberOrNone(const ordered_json* v, const char* key) {
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) wrongType(key, "a number", v);
    // Integers are accepted too; beyond 2^53 a double may no longer hold them exactly.
    return v->get<double>();
}

// The fallback covers an absent or null member only; a text such as "true" still throws.
bool boolOr(const ordered_json& object, const char* key, bool fallback) {
    return optionalBool(object, key).value_or(fallback);
}

std::optional<bool> optionalBool(const ordered_json& object, const char* key) {
    const ordered_json* v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "a boolean", v);
    return v->get<bool>();
}

std::optional<QByteArray> optionalBase64(const ordered_json& object, const char* key) {
    const std::optional<QString> text = optionalString(object, key);
    if (!text) return std::nullopt;
    // Invalid characters fail the decoding instead of being skipped. An empty text gives empty
    // bytes, which differ from none.
    auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw TypeError(QStringLiteral("\"%1\" is not Base64 text").arg(QLatin1String(key)));
    return *decoded;
}

}  // namespace json_read

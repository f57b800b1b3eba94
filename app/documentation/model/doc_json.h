#pragma once

// Reading and writing the documentation records' JSON forms. Readers put the
// record's default in for a missing or null key and fail the whole read on a
// value of the wrong JSON type (TypeError), an unknown enumeration name
// (ArgumentError: "`x` is not one of the supported values: a, b") or an
// unreadable time (FormatException). A number with a fraction where an
// integer is expected is cut toward zero; an integer where a real is
// expected is widened. Unknown keys are ignored.

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/insertion_ordered_set.h"
#include "app/common/utils/json_qt.h"
#include "vlm_kit/src/service/errors.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace doc_json {

// The value under `key`, or nullptr when it is missing or null.
const ordered_json* find(const ordered_json& object, const char* key);
// Throws TypeError unless `value` is an object; `what` names it.
const ordered_json& object(const ordered_json& value, const char* what);

[[noreturn]] void wrongType(const char* key, const char* expected, const ordered_json& value);

QString text(const ordered_json& object, const char* key, const QString& fallback = QString());
QString requiredText(const ordered_json& object, const char* key);
std::optional<QString> optionalText(const ordered_json& object, const char* key);
qint64 integer(const ordered_json& object, const char* key, qint64 fallback);
std::optional<qint64> optionalInteger(const ordered_json& object, const char* key);
// An integer from a JSON number (cut toward zero); `key` names it in errors.
qint64 integerValue(const ordered_json& value, const char* key);
double real(const ordered_json& object, const char* key, double fallback);
std::optional<double> optionalReal(const ordered_json& object, const char* key);
bool boolean(const ordered_json& object, const char* key, bool fallback);
std::optional<bool> optionalBoolean(const ordered_json& object, const char* key);
QStringList texts(const ordered_json& object, const char* key);
InsertionOrderedSet textSet(const ordered_json& object, const char* key);
DateTime time(const ordered_json& object, const char* key);  // required
std::optional<DateTime> optionalTime(const ordered_json& object, const char* key);
// An object of counts (text to integer), in the object's key order.
InsertionOrderedMap<qint64> counts(const ordered_json& object, const char* key);

// An array under `key` (empty when missing or null), each element read by `read`.
template <typename T, typename Read>
std::vector<T> list(const ordered_json& object, const char* key, Read read) {
    std::vector<T> out;
    const ordered_json* v = find(object, key);
    if (!v) return out;
    if (!v->is_array()) wrongType(key, "an array", *v);
    out.reserve(v->size());
    for (const auto& element : *v) out.push_back(read(element));
    return out;
}

QString unknownEnumMessage(const QString& value, const QString& names);

template <typename E, std::size_t N>
E enumValue(const ordered_json& object, const char* key, const EnumNames<E, N>& names, E fallback) {
    const std::optional<QString> name = optionalText(object, key);
    if (!name) return fallback;
    const std::optional<E> value = names.fromName(*name);
    if (!value) throw ArgumentError(unknownEnumMessage(*name, names.list()));
    return *value;
}

template <typename E, std::size_t N>
std::optional<E> optionalEnumValue(const ordered_json& object, const char* key, const EnumNames<E, N>& names) {
    const std::optional<QString> name = optionalText(object, key);
    if (!name) return std::nullopt;
    const std::optional<E> value = names.fromName(*name);
    if (!value) throw ArgumentError(unknownEnumMessage(*name, names.list()));
    return value;
}

// Writers.
// Appends a member to an object that is written key by key in its order:
// the writers never repeat a key, so no look-up is needed.
inline void put(ordered_json& object, const char* key, ordered_json value) {
    object.get_ref<ordered_json::object_t&>().emplace_back(key, std::move(value));
}
ordered_json textOrNull(const std::optional<QString>& value);
ordered_json integerOrNull(const std::optional<qint64>& value);
ordered_json realOrNull(const std::optional<double>& value);
ordered_json timeOrNull(const std::optional<DateTime>& value);
ordered_json textArray(const QStringList& values);
ordered_json textArray(const InsertionOrderedSet& values);
ordered_json countObject(const InsertionOrderedMap<qint64>& counts);

}  // namespace doc_json

#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_read.h"
#include "vlm_kit/src/service/errors.h"

#include <optional>

// Reads an enumeration written by name under `key`: none when absent or
// null, TypeError for a value that is no text, ArgumentError for an unknown
// name.
template <typename E, std::size_t N>
std::optional<E> optionalEnum(const ordered_json& object, const char* key, const EnumNames<E, N>& names) {
    const std::optional<QString> text = json_read::optionalString(object, key);
    if (!text) return std::nullopt;
    const std::optional<E> value = names.fromName(*text);
    if (!value) {
        throw ArgumentError(QStringLiteral("\"%1\" must be one of %2, not `%3`").arg(QLatin1String(key), names.list(), *text));
    }
    return value;
}

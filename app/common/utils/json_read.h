#pragma once

// Readers for records' JSON forms. Each names the key it could not read, so
// that a damaged preferences or recording file gives a message that helps.

#include "app/common/utils/json_qt.h"

#include <QString>
#include <optional>

namespace json_read {

// The value under `key`, or nullptr when the key is absent or null.
const ordered_json* find(const ordered_json& object, const char* key);

// Throws TypeError unless `value` is a JSON object.
const ordered_json& requireObject(const ordered_json& value, const char* what);

QString requireString(const ordered_json& object, const char* key);
std::optional<QString> optionalString(const ordered_json& object, const char* key);

// A number, its integer part taken (8883.9 reads as 8883).
qint64 requireInteger(const ordered_json& object, const char* key);
std::optional<qint64> optionalInteger(const ordered_json& object, const char* key);

std::optional<double> optionalNumber(const ordered_json& object, const char* key);

// The same two reads on a member already found (nullptr or null: none), for
// readers that walk an object's members once instead of looking each key up;
// `key` names the member in the error.
std::optional<qint64> integerOrNone(const ordered_json* value, const char* key);
std::optional<double> numberOrNone(const ordered_json* value, const char* key);

bool boolOr(const ordered_json& object, const char* key, bool fallback);
std::optional<bool> optionalBool(const ordered_json& object, const char* key);

// Standard Base64 text as bytes.
std::optional<QByteArray> optionalBase64(const ordered_json& object, const char* key);

}  // namespace json_read

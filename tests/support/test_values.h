#pragma once

// Values that tests write as text: a JSON document, bytes as hexadecimal
// digits, a time in UTC from milliseconds since the epoch.

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>
#include <nlohmann/json.hpp>

namespace test_support {

// The JSON document `text` (in key order); throws on a text that is not JSON.
inline nlohmann::ordered_json json(const char* text) { return nlohmann::ordered_json::parse(text); }

// The bytes that the hexadecimal digits of `text` spell; anything else (the
// spaces that group the digits) is skipped.
inline QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// The UTC time `ms` milliseconds after the epoch.
inline QDateTime utc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

}  // namespace test_support

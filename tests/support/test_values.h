#pragma once

// Values that tests write as text: a JSON document, bytes as hexadecimal
// digits, a time in UTC from milliseconds since the epoch, a topic as long as
// a broker forwards.

#include <QByteArray>
#include <QDateTime>
#include <QChar>
#include <QString>
#include <QStringList>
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

// What a broker forwards as a topic: 201 levels of 320 bytes, 64 KiB; each
// `variant` spells its levels with other letters.
inline QString longTopic(int variant) {
    QStringList levels;
    for (int i = 0; i < 201; ++i) levels << QString(319, QChar(u'a' + (i + variant) % 26)) + QString::number(i % 10);
    return levels.join(QLatin1Char('/'));
}

}  // namespace test_support

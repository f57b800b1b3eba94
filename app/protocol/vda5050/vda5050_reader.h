#pragma once

#include "app/common/utils/json_qt.h"
#include "app/protocol/vda5050/vda_header.h"
#include "app/protocol/vda5050/vda_message.h"
#include "app/model/protocol/vda_version.h"

#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Turns one decoded VDA 5050 JSON object into a message of the model. Keys
// and values of versions 2 and 3 are accepted in the same pass: where the
// versions spell a key differently the version 3 key is read and, when it is
// absent or null, the version 2 key. It never fails on wrong types: a value
// it cannot use gives the field's default. Top-level keys the message does
// not model go to `otherFields`.
class Vda5050Reader {
public:
    // The message of the topic word's class, or none for a word that is not
    // one of the eight (compared exactly, case-sensitive). An `object` that
    // is not a JSON object reads as an empty one.
    static std::unique_ptr<VdaMessage> read(QStringView word, const ordered_json& object);
    static VdaHeader header(const ordered_json& object);
    // The version the object's "version" names; else `fallback`; else v3.
    static VdaVersion versionOf(const ordered_json& object, std::optional<VdaVersion> fallback);

    // The value rules every field is read through. `value` is nullptr when
    // the key is absent.
    static QString _str(const ordered_json* value, const QString& fallback = QString());
    static std::optional<QString> _optStr(const ordered_json* value);
    static qint64 integer(const ordered_json* value);
    static std::optional<double> _optDouble(const ordered_json* value);
    static double _double(const ordered_json* value);
    static bool _bool(const ordered_json* value);
    static std::optional<bool> _optBool(const ordered_json* value);
    static DateTime _time(const ordered_json* value);
    // The JSON list, or an empty one.
    static const ordered_json& _list(const ordered_json* value);
    // The JSON object, or an empty one.
    static const ordered_json& _map(const ordered_json* value);
    // The elements of a JSON list that are objects, in order.
    static std::vector<const ordered_json*> _maps(const ordered_json* value);
    // Each element of a list through the text rule.
    static QStringList _strList(const ordered_json* value);

    // A number as text: the digits of an integer; for a real the shortest
    // text that reads back the same, a whole real keeping ".0" ("5.0").
    static std::string numberText(const ordered_json& number);
};

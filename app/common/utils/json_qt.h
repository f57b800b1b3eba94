/*
 * Teaches nlohmann's JSON type to convert Qt texts, bytes, times and optionals, so that
 * assignments to JSON and get<T>() work on them directly. The library finds each specialization by
 * type and calls to_json for writing and from_json for reading. The readers for text, bytes and
 * times insist on a JSON string and throw the library's own exceptions otherwise. The optional
 * form handles null itself and leaves other values to the conversion of the type it wraps.
 */
#pragma once

// The one bridge between Qt's value types and JSON: text as UTF-8 strings,
// bytes as standard Base64 text, times as ISO-8601 text, std::optional as
// null when empty.

#include "app/common/utils/date_time.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

using ordered_json = nlohmann::ordered_json;

namespace nlohmann {

template <>
struct adl_serializer<QString> {
    template <typename Json>
    static void to_json(Json& j, const QString& s) { j = s.toStdString(); }
    template <typename Json>
    static void from_json(const Json& j, QString& s) {
        // get_ptr gives nullptr for a value of another type, which leaves the error to the next
        // line.
        const auto* text = j.template get_ptr<const typename Json::string_t*>();
        if (!text) throw detail::type_error::create(302, "type must be string, but is " + std::string(j.type_name()), &j);
        // The length is passed along, so a text holding a NUL character is read whole.
        s = QString::fromUtf8(text->data(), qsizetype(text->size()));
    }
};

template <>
struct adl_serializer<QByteArray> {
    template <typename Json>
    static void to_json(Json& j, const QByteArray& b) { j = b.toBase64().toStdString(); }
    template <typename Json>
    static void from_json(const Json& j, QByteArray& b) {
        const auto* text = j.template get_ptr<const typename Json::string_t*>();
        if (!text) throw detail::type_error::create(302, "type must be string, but is " + std::string(j.type_name()), &j);
        // Without the abort option, Qt skips characters outside the Base64 alphabet and would
        // return bytes for damaged text.
        auto decoded = QByteArray::fromBase64Encoding(QByteArray(text->data(), qsizetype(text->size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw detail::other_error::create(501, "not Base64 text", &j);
        b = *decoded;
    }
};

template <>
struct adl_serializer<DateTime> {
    template <typename Json>
    static void to_json(Json& j, const DateTime& t) { j = t.toIso8601String().toStdString(); }
    template <typename Json>
    static void from_json(const Json& j, DateTime& t) {
        const auto* text = j.template get_ptr<const typename Json::string_t*>();
        if (!text) throw detail::type_error::create(302, "type must be string, but is " + std::string(j.type_name()), &j);
        t = DateTime::parse(QString::fromStdString(*text));
    }
};

template <typename T>
struct adl_serializer<std::optional<T>> {
    template <typename Json>
    static void to_json(Json& j, const std::optional<T>& v) {
        if (v) j = *v; else j = nullptr;
    }
    template <typename Json>
    static void from_json(const Json& j, std::optional<T>& v) {
        // Only null reads as none; an empty string is still a value for T to read.
        if (j.is_null()) v.reset(); else v = j.template get<T>();
    }
};

}  // namespace nlohmann

#pragma once

// A path to a value inside JSON: "$" followed by member names (".name" or
// "['any text']") and array indices ("[3]"). The empty path is "$", the
// whole value.

#include "app/common/utils/json_qt.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class JsonPath {
public:
    // A member name (UTF-8) or an array index.
    using Segment = std::variant<std::string, std::size_t>;

    JsonPath() = default;
    explicit JsonPath(std::vector<Segment> segments) : _segments(std::move(segments)) {}

    // Throws JsonPathFormatException (a FormatException) with the offset of
    // the fault in the trimmed text.
    static JsonPath parse(const QString& text);
    // None where parse would throw a format error.
    static std::optional<JsonPath> tryParse(const QString& text);

    const std::vector<Segment>& segments() const { return _segments; }
    bool isEmpty() const { return _segments.empty(); }

    JsonPath child(std::string name) const;
    JsonPath child(std::size_t index) const;

    // The canonical text: parsing it gives an equal path.
    QString toString() const;

    // The value at the path, or nullptr. A name only steps into an object,
    // an index only into an array. The pointer lives as long as `value`
    // is unchanged.
    const ordered_json* evaluate(const ordered_json& value) const;

    // Replaces the value at the path by replace(old value), in place; false
    // when there is no such value or the path is empty.
    bool replaceIn(ordered_json& value, const std::function<ordered_json(const ordered_json&)>& replace) const;
    // Removes the member or array element at the path, in place.
    bool removeIn(ordered_json& value) const;

    // The paths of the numeric leaves in depth-first order, at most `limit`.
    static std::vector<JsonPath> numericPaths(const ordered_json& value, std::size_t limit);

    // True for ^[A-Za-z_][A-Za-z0-9_\-]*$, the names written after a dot.
    static bool isPlainMemberName(std::string_view name);

    bool operator==(const JsonPath& other) const { return _segments == other._segments; }

private:
    ordered_json* parentIn(ordered_json& value) const;

    std::vector<Segment> _segments;
};

size_t qHash(const JsonPath& path, size_t seed = 0);

template <>
struct std::hash<JsonPath> {
    std::size_t operator()(const JsonPath& path) const noexcept { return qHash(path); }
};

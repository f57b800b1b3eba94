#pragma once

#include "app/common/utils/json_path.h"

#include <QString>
#include <optional>

struct RecordedMessage;

// Which number of a payload is meant: the whole payload read as a number,
// or the value at a JSON path. Equal when the paths' texts are equal.
class ValueSelector {
public:
    ValueSelector() = default;
    static ValueSelector json(JsonPath path) { return ValueSelector(std::move(path)); }
    // The shared plain selector.
    static const ValueSelector& payload();

    const std::optional<JsonPath>& path() const { return _path; }

    // The number the selector picks from the message, or none: a truncated
    // message, text that is no number, a missing path or a value that is
    // neither a number nor numeric text. A payload that is not JSON gives
    // none; other errors are passed on.
    std::optional<double> valueOf(const RecordedMessage& message) const;

    // The path's text ("$.sensor.value"), or "payload".
    QString toString() const;

    bool operator==(const ValueSelector& other) const { return _path == other._path; }

private:
    explicit ValueSelector(JsonPath path) : _path(std::move(path)) {}

    std::optional<JsonPath> _path;
};

size_t qHash(const ValueSelector& selector, size_t seed = 0);

#pragma once

// Reads JSON text into an ordered_json value, safe for text from any peer:
// nesting deeper than `kMaxDepth` is refused, and objects with many members
// are built in linear time (ordered_json's own parser looks up every key by
// a linear scan, which is quadratic on wide objects). Key order is kept;
// a repeated key keeps its first position and its last value.

#include "app/common/utils/json_qt.h"

#include <optional>
#include <string_view>

class JsonTextParser {
public:
    // Items may sit at depths 0 to kMaxDepth, the top value at depth 0: so
    // 200 nested arrays around a number parse, 201 do not.
    static constexpr std::size_t kMaxDepth = 200;

    // The value of the UTF-8 JSON text, or none when it is not JSON (syntax
    // error, trailing text, invalid UTF-8 in a string, too deep).
    static std::optional<ordered_json> parse(std::string_view text);
};

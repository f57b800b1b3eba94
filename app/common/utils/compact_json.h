#pragma once

// Compact JSON text of a value: no white space, members in their order,
// integers as integers and floating-point numbers in their shortest form
// with a fraction or exponent ("1.0", "1e+21"). Numbers that JSON cannot
// hold (NaN, Infinity) are written as the quoted words; byte strings as the
// quoted text "0x" + lower-case hex digits.

#include "app/common/utils/json_qt.h"

#include <string>
#include <string_view>

class CompactJson {
public:
    static std::string write(const ordered_json& value);
    static void write(std::string& out, const ordered_json& value);

    // `text` as a JSON string in double quotes with the JSON escapes; bytes
    // that are not UTF-8 are written as U+FFFD.
    static std::string quote(std::string_view text);
    static void appendQuoted(std::string& out, std::string_view text);
    // Appends the escape of `c`, a control character, '"' or '\\', as
    // nlohmann's dump() writes it (lowercase \u00xx).
    static void appendEscaped(std::string& out, unsigned char c);

    // The text form of a number as `write` gives it.
    static std::string numberText(const ordered_json& number);

    // "0x" followed by two lower-case hex digits a byte ("" for no bytes).
    static std::string hexText(const ordered_json::binary_t& bytes);
};

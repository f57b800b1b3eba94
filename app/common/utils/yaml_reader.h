#pragma once

// Reading a YAML (or JSON) text into a plain JSON value: maps become objects
// whose keys are texts (a key that is no text becomes its text form), lists
// become arrays, and only plain scalars (unquoted, untagged) are typed, by
// YAML 1.2's core schema: "2.0" in quotes is a text, a bare 2.0 a number,
// and yes, no, on and off stay texts. Aliases are copied where they stand.
//
// The reading is bounded: the text's size, the nesting depth and the values
// and bytes that aliases copy have fixed limits, so a hostile text ends in a clear
// error rather than in an exhausted stack or memory.

#include "app/common/utils/json_qt.h"

#include <cstddef>
#include <string>
#include <string_view>

class YamlReader {
public:
    struct Limits {
        // The largest text read, in bytes.
        std::size_t maxBytes = 16 * 1024 * 1024;
        // Maps and lists nest at most this deep.
        int maxDepth = 256;
        // Values that aliases may copy, counted over the whole text.
        std::size_t maxAliasValues = 1'000'000;
        // Bytes that aliases and anchors may copy, counted over the whole
        // text: the texts copied plus a fixed cost per value. An alias of
        // one long text is one value but copies the whole text.
        std::size_t maxCopiedBytes = 64 * 1024 * 1024;
    };
    // The bytes a value is charged for a copy of it, besides its texts.
    static constexpr std::size_t kValueCost = 32;

    // The one document of `text`: null for a text without a document (empty
    // or only comments). Throws FormatException with the reason (a syntax
    // error, more than one document, a limit) as its message.
    static ordered_json read(std::string_view text, const Limits& limits);
    static ordered_json read(std::string_view text) { return read(text, Limits{}); }
    // The message of a text larger than `maxBytes`.
    static QString tooLarge(std::size_t maxBytes);

    // The value of a plain scalar by YAML 1.2's core schema: null, a
    // boolean, an integer (decimal, "0o" octal, "0x" hexadecimal; beyond 64
    // bits a real), a real (".inf", ".nan" too) or else the text itself.
    static ordered_json plainScalar(const std::string& text);
    // The text form of a key: texts as they are, integers in decimal, reals
    // in their shortest form, true, false, null, other values as compact JSON.
    static std::string keyText(const ordered_json& key);
};

#pragma once

// YAML text of a JSON value tree, in block style. Texts are always written
// double-quoted or as literal blocks, never as plain scalars, so a YAML
// reader gives back exactly the tree that was written: a text that looks
// like a number, a boolean or null stays a text.

#include "app/common/utils/json_qt.h"

#include <string>
#include <string_view>

class YamlWriter {
public:
    // The YAML text of the root map (UTF-8): two blanks per level, every
    // line ended by one line feed, no carriage returns.
    static std::string write(const ordered_json& root);

    // Whether a key may stand unquoted: the plain-key pattern, minus the
    // words that YAML readers take as booleans or null.
    static bool _plainKey(std::string_view key);

    static void _value(std::string& out, const ordered_json& value, int indent, bool begun);
    static void _child(std::string& out, const ordered_json& value, int indent);
    static void _scalar(std::string& out, const ordered_json& value, int indent);
    static void _string(std::string& out, std::string_view text, int indent);
    // `text` between double quotes, every character that YAML does not allow
    // raw (controls, DEL, C1 controls, the YAML 1.1 line breaks U+0085,
    // U+2028, U+2029, the byte-order mark, U+FFFE and U+FFFF) escaped.
    static void _quoted(std::string& out, std::string_view text);
    // Whether `text` can be written as a literal block and read back as is.
    static bool _literalFits(std::string_view text);
};

#pragma once

// The text that a list or map gets as a map key of CBOR or MessagePack
// data: its compact JSON text, or its plain text form where JSON cannot
// hold it (a NaN or an infinity anywhere inside). The plain form writes
// lists as "[a, b]", maps as "{k: v}", texts without quotes and byte
// strings as "0x…".
//
// A member whose name came from a list or map key keeps that name as it
// is, unquoted, in the text of a key around it: {{"a":1}:2} rather than
// {"{\"a\":1}":2}. Quoting the name would escape the inner text again at
// every level of keys inside keys and double its length per level; as it
// is, each key's text is built once, bottom-up, from the texts of the keys
// inside it, and its length stays linear in the data. The builders keep
// such texts in DecodedItem::keyText. A text is copied once into the text
// of each list or map around it, so no byte is copied more often than the
// readers' nesting limit (200 levels) allows.

#include "app/common/utils/json_qt.h"

#include <string>

class DecodedKeyText {
public:
    // The text of a list or map that holds no member named by a list or map key.
    static std::string of(const ordered_json& value);

    static bool holdsNonFiniteNumber(const ordered_json& value);
    static void appendPlain(std::string& out, const ordered_json& value);
};

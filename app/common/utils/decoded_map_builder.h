#pragma once

// Collects the entries of a CBOR or MessagePack map and gives the map item.
// Keys may be any item. Two keys are the same key when they are equal
// values: texts by content, numbers by value (1 and 1.0 alike), big
// integers, booleans, null and date-times by value; byte strings, lists,
// maps and NaN never equal another key. A repeated key keeps its first
// position and its last value. Each key then becomes a text: a text stays,
// a byte string becomes "0x…", a number, boolean or null its JSON text, a
// list or map its text as DecodedKeyText gives it. Where two keys give the
// same text, the later value wins at the earlier position.
//
// Adding n entries and finishing is O(n) expected time plus the length of
// the key texts: small maps compare keys directly, larger ones through a
// hash index. A map that has a list or map key, or a value with a key text
// of its own, gets its own key text too, built once from the texts of its
// members.

#include "app/common/utils/decoded_item.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class DecodedMapBuilder {
public:
    void add(DecodedItem&& key, DecodedItem&& value);
    DecodedItem finish();

private:
    struct Entry {
        std::string identity;  // empty for a key that equals no other
        std::string text;
        bool textIsKeyText = false;  // the text of a list or map key: never quoted again
        ordered_json value;
        std::optional<std::string> valueKeyText;
    };

    static constexpr std::size_t kLinearLimit = 8;

    std::string keyText(const std::vector<Entry*>& members) const;

    std::vector<Entry> _entries;
    std::unordered_map<std::string, std::size_t> _byIdentity;  // used above kLinearLimit entries
    bool _onlyTextKeys = true;
    bool _hasKeyTexts = false;  // some entry has a list or map key or a value with a key text
};

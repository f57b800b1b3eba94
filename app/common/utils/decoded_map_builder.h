#pragma once

// Collects the entries of a CBOR or MessagePack map and gives the JSON
// object. Keys may be any item. Two keys are the same key when they are
// equal values: texts by content, numbers by value (1 and 1.0 alike), big
// integers, booleans, null and date-times by value; byte strings, lists,
// maps and NaN never equal another key. A repeated key keeps its first
// position and its last value. Each key then becomes a text: a text stays,
// a byte string becomes "0x…", any other key its compact JSON text, or its
// plain text form where JSON cannot hold it (NaN). Where two keys give the
// same text, the later value wins at the earlier position.
//
// Adding n entries and finishing is O(n) expected time: small maps compare
// keys directly, larger ones through a hash index.

#include "app/common/utils/decoded_item.h"

#include <string>
#include <unordered_map>
#include <vector>

class DecodedMapBuilder {
public:
    void add(DecodedItem&& key, ordered_json&& value);
    ordered_json finish();

private:
    struct Entry {
        std::string identity;  // empty for a key that equals no other
        std::string text;
        ordered_json value;
    };

    static constexpr std::size_t kLinearLimit = 8;

    std::vector<Entry> _entries;
    std::unordered_map<std::string, std::size_t> _byIdentity;  // used above kLinearLimit entries
    bool _onlyTextKeys = true;
};

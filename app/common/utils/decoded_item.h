#pragma once

// One value read by the CBOR or MessagePack reader, with the kind it had in
// the data. The value is already in its JSON form except for byte strings,
// which stay binary until PayloadDecoding::toJsonCompatible: big integers
// are decimal texts and date-times ISO-8601 texts in UTC. The kind is kept
// because map keys of different kinds are different keys even where their
// texts agree.

#include "app/common/utils/json_qt.h"

#include <optional>
#include <string>

struct DecodedItem {
    enum class Kind { null, boolean, integer, bigInteger, floating, text, bytes, dateTime, list, map, breakMarker };

    ordered_json value;
    Kind kind = Kind::null;
    // A list or map that holds, at any depth, a member named by a list or
    // map key: its text as a key (see DecodedKeyText), built once while it
    // was read. None for every other item, whose text the value gives.
    std::optional<std::string> keyText;
};

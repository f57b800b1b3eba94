#pragma once

// Reads one MessagePack value that fills the whole input. Recursive with
// nesting limited to kMaxDepth; a declared count of items is checked
// against the bytes left before anything is read or allocated. Every
// failure is a FormatException naming the byte offset.
//
// Values: integers (unsigned 64-bit values from 2^63 as decimal texts),
// floating-point numbers, texts, byte strings (binary), booleans, null,
// arrays, maps (see DecodedMapBuilder); the timestamp extension (-1)
// becomes an ISO-8601 date-time text in UTC, any other extension the map
// {"ext": type, "data": bytes}.

#include "app/common/utils/byte_reader.h"
#include "app/common/utils/decoded_item.h"

#include <string_view>

class MessagePackReader {
public:
    static constexpr int kMaxDepth = 200;

    static ordered_json read(std::string_view data);

private:
    explicit MessagePackReader(std::string_view data) : _in(data) {}

    DecodedItem readItem(int depth);
    DecodedItem readArray(std::uint64_t count, int depth);
    DecodedItem readMap(std::uint64_t count, int depth);
    DecodedItem readExtension(std::uint64_t length);

    ByteReader _in;
};

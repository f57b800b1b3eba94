#pragma once

// Reads one CBOR data item (RFC 8949) that fills the whole input. The
// reader is recursive; nesting is limited to kMaxDepth so that hostile data
// cannot exhaust the stack, and nothing is allocated ahead of the bytes
// actually present: arrays and maps grow item by item. Every failure is a
// FormatException that names the byte offset where the data went wrong.
//
// Values: integers (beyond 64 bits as decimal texts), floating-point
// numbers, texts, byte strings (binary), booleans, null (also for
// undefined), "simple(n)" texts for other simple values, arrays, and maps
// (see DecodedMapBuilder). Tag 1 turns a number into an ISO-8601 date-time
// text, tags 2 and 3 turn a byte string into a big integer's decimal text;
// other tags are dropped.

#include "app/common/utils/byte_reader.h"
#include "app/common/utils/decoded_item.h"

#include <string_view>

class CborReader {
public:
    static constexpr int kMaxDepth = 200;

    static ordered_json read(std::string_view data);

private:
    explicit CborReader(std::string_view data) : _in(data) {}

    DecodedItem readItem(int depth);
    DecodedItem readStringChunks(int majorType, int depth);
    DecodedItem readArray(std::uint64_t count, bool indefinite, int depth);
    DecodedItem readMap(std::uint64_t count, bool indefinite, int depth);
    static DecodedItem applyTag(std::uint64_t tag, bool bigTag, DecodedItem&& item);
    [[noreturn]] static void fail(const char* message, std::size_t position);

    ByteReader _in;
};

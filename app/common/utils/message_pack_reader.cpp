/*
 * Decodes one MessagePack value into ordered_json by recursive descent over a single reader,
 * `_in`. `readItem` takes the type byte and either decodes a scalar or hands over to the array,
 * map or extension method; arrays and maps call it back one level deeper. Each result travels with
 * its kind to the list and map builders, and `read` returns just the bare value of the top item.
 * Malformed structure is reported by FormatException.
 */
#include "app/common/utils/message_pack_reader.h"

#include "app/common/utils/big_integer_text.h"
#include "app/common/utils/date_time.h"
#include "app/common/utils/decoded_list_builder.h"
#include "app/common/utils/decoded_map_builder.h"
#include "vlm_kit/src/service/errors.h"

#include <limits>

namespace {

using Kind = DecodedItem::Kind;

DecodedItem packItem(ordered_json value, Kind kind) { return DecodedItem{std::move(value), kind, std::nullopt}; }

// Copies the bytes, so the value does not depend on the input staying alive.
ordered_json binary(std::string_view run) {
    return ordered_json::binary(std::vector<std::uint8_t>(run.begin(), run.end()));
}

// Nanoseconds are cut, not rounded, to microseconds: 1999 gives 1. They count forward even before
// the epoch: -1 s with 500000000 ns is -500000 microseconds. The caller must keep `seconds` small
// enough for the product to fit 64 bits.
DecodedItem dateTime(std::int64_t seconds, std::uint64_t nanoseconds) {
    const DateTime t = DateTime::fromMicrosecondsSinceEpoch(seconds * 1000000 + std::int64_t(nanoseconds / 1000), true);
    return packItem(t.toIso8601String().toStdString(), Kind::dateTime);
}

}  // namespace

ordered_json MessagePackReader::read(std::string_view data) {
    MessagePackReader reader(data);
    DecodedItem top = reader.readItem(0);
    if (!reader._in.atEnd()) {
        throw FormatException(QStringLiteral("%1 bytes follow the end of the data at byte %2")
                                  .arg(qulonglong(reader._in.remaining()))
                                  .arg(qulonglong(reader._in.position())));
    }
    // A member of a local is not moved by a plain return; without the move the whole tree would be
    // copied.
    return std::move(top.value);
}

DecodedItem MessagePackReader::readItem(int depth) {
    // Tested before a byte is read, which bounds the recursion on hostile nesting; an item at
    // exactly `kMaxDepth` is still read.
    if (depth > kMaxDepth) throw FormatException(QStringLiteral("The data is nested too deep"));
    // Kept from before the type byte, so that the error for an unknown type points at that byte.
    const std::size_t p = _in.position();
    const std::uint8_t t = _in.readUint8();
    if (t <= 0x7F) return packItem(std::int64_t(t), Kind::integer);
    // The tests run upwards, so each needs just its upper bound. The low bits hold the size: 0x82
    // is a map of 2 entries, 0x93 an array of 3 items, 0xA5 a text of 5 bytes.
    if (t <= 0x8F) return readMap(t & 0x0F, depth);
    if (t <= 0x9F) return readArray(t & 0x0F, depth);
    if (t <= 0xBF) return packItem(_in.readUtf8(t & 0x1F), Kind::text);
    // Small negative numbers in one byte: 0xFF gives 255 - 256 = -1, 0xE0 gives -32.
    if (t >= 0xE0) return packItem(std::int64_t(t) - 256, Kind::integer);
    switch (t) {
    case 0xC0: return packItem(nullptr, Kind::null);
    case 0xC2: return packItem(false, Kind::boolean);
    case 0xC3: return packItem(true, Kind::boolean);
    // The inner call reads the length first, which leaves the reader at the first content byte.
    case 0xC4: return packItem(binary(_in.readBytes(_in.readUint8())), Kind::bytes);
    case 0xC5: return packItem(binary(_in.readBytes(_in.readUint16())), Kind::bytes);
    case 0xC6: return packItem(binary(_in.readBytes(_in.readUint32())), Kind::bytes);
    // The length does not count the extension's type byte, which `readExtension` reads next.
    case 0xC7: return readExtension(_in.readUint8());
    case 0xC8: return readExtension(_in.readUint16());
    case 0xC9: return readExtension(_in.readUint32());
    case 0xCA: return packItem(double(_in.readFloat32()), Kind::floating);
    case 0xCB: return packItem(_in.readFloat64(), Kind::floating);
    case 0xCC: return packItem(std::int64_t(_in.readUint8()), Kind::integer);
    case 0xCD: return packItem(std::int64_t(_in.readUint16()), Kind::integer);
    case 0xCE: return packItem(std::int64_t(_in.readUint32()), Kind::integer);
    case 0xCF: {
        const std::uint64_t v = _in.readUint64();
        // Up to 9223372036854775807 the value stays an ordinary integer; from the next number on
        // it would turn negative in the cast, so it becomes a big integer.
        if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return packItem(BigIntegerText::fromUint64(v), Kind::bigInteger);
        return packItem(std::int64_t(v), Kind::integer);
    }
    case 0xD0: return packItem(std::int64_t(_in.readInt8()), Kind::integer);
    case 0xD1: return packItem(std::int64_t(_in.readInt16()), Kind::integer);
    case 0xD2: return packItem(std::int64_t(_in.readInt32()), Kind::integer);
    case 0xD3: return packItem(_in.readInt64(), Kind::integer);
    case 0xD4: return readExtension(1);
    case 0xD5: return readExtension(2);
    case 0xD6: return readExtension(4);
    case 0xD7: return readExtension(8);
    case 0xD8: return readExtension(16);
    case 0xD9: return packItem(_in.readUtf8(_in.readUint8()), Kind::text);
    case 0xDA: return packItem(_in.readUtf8(_in.readUint16()), Kind::text);
    case 0xDB: return packItem(_in.readUtf8(_in.readUint32()), Kind::text);
    case 0xDC: return readArray(_in.readUint16(), depth);
    case 0xDD: return readArray(_in.readUint32(), depth);
    case 0xDE: return readMap(_in.readUint16(), depth);
    case 0xDF: return readMap(_in.readUint32(), depth);
    default:  // 0xC1
        throw FormatException(QStringLiteral("Unknown MessagePack type 0x%1 at byte %2")
                                  .arg(QString::number(t, 16))
                                  .arg(qulonglong(p)));
    }
}

DecodedItem MessagePackReader::readArray(std::uint64_t count, int depth) {
    _in.need(count);  // every item takes at least one byte; grown item by item all the same
    DecodedListBuilder list;
    for (std::uint64_t i = 0; i < count; ++i) list.add(readItem(depth + 1));
    return list.finish();
}

DecodedItem MessagePackReader::readMap(std::uint64_t count, int depth) {
    // A key and a value take at least one byte each. `count` comes from at most 32 bits, so
    // doubling it cannot overflow.
    _in.need(2 * count);
    DecodedMapBuilder map;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Key and value are read in separate statements because C++ does not fix the order in
        // which call arguments are evaluated.
        DecodedItem key = readItem(depth + 1);
        DecodedItem value = readItem(depth + 1);
        map.add(std::move(key), std::move(value));
    }
    return map.finish();
}

// The payload is taken from `_in` in full before it is interpreted, so the next item starts at the
// right byte whatever the extension holds.
DecodedItem MessagePackReader::readExtension(std::uint64_t length) {
    const std::int8_t type = _in.readInt8();
    const std::string_view data = _in.readBytes(length);
    if (type == -1) {
        ByteReader ts(data);
        if (length == 4) return dateTime(std::int64_t(ts.readUint32()), 0);
        if (length == 8) {
            const std::uint32_t first = ts.readUint32();
            const std::uint32_t second = ts.readUint32();
            // The low 2 bits of the first word are the top of a 34-bit second count, its upper 30
            // bits the nanoseconds. A first word of 5 gives 1 nanosecond and 4294967296 seconds
            // plus the second word.
            const std::int64_t seconds = (std::int64_t(first & 0x3) << 32) | second;
            return dateTime(seconds, first >> 2);
        }
        if (length == 12) {
            const std::uint32_t nanoseconds = ts.readUint32();
            const std::int64_t seconds = ts.readInt64();
            // Within these bounds the microseconds stay below 2^63 in size. A time outside them is
            // kept as a raw extension below.
            if (seconds >= -8640000000000LL && seconds <= 8640000000000LL) return dateTime(seconds, nanoseconds);
        }
    }
    // Other types, and type -1 with another length or an out-of-range time, keep their type number
    // and bytes instead of failing.
    ordered_json ext(ordered_json::value_t::object);
    ext["ext"] = std::int64_t(type);
    ext["data"] = binary(data);
    return packItem(std::move(ext), Kind::map);
}

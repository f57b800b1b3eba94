/*
 * Decodes CBOR by recursive descent over one shared cursor: readItem takes an item's initial byte
 * and argument, then returns a scalar or hands over to the string, array, map or tag code, which
 * calls it again one level deeper. Each result carries a kind beside its value, because
 * date-times, big integers and plain texts are all JSON strings and the tag and chunk checks must
 * tell them apart. A break byte is returned the same way, as a kind that each caller accepts or
 * rejects.
 */
#include "app/common/utils/cbor_reader.h"

#include "app/common/utils/big_integer_text.h"
#include "app/common/utils/date_time.h"
#include "app/common/utils/decoded_list_builder.h"
#include "app/common/utils/decoded_map_builder.h"
#include "vlm_kit/src/service/errors.h"

#include <cmath>
#include <limits>

namespace {

using Kind = DecodedItem::Kind;

// The largest argument that fits a signed 64-bit integer. Integers above it become decimal texts.
constexpr std::uint64_t kInt64Max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
// In microseconds this is 8.64e18, still below the signed 64-bit limit of about 9.22e18, so the
// conversions in applyTag cannot overflow.
constexpr double kMaxEpochSeconds = 8640000000000.0;

DecodedItem item(ordered_json value, Kind kind) { return DecodedItem{std::move(value), kind, std::nullopt}; }

// Splits the 16 bits into a sign, 5 exponent bits and 10 mantissa bits. 0x3C00 has exponent 15 and
// mantissa 0, which gives 1024 * 2^-10 = 1.
double halfToDouble(std::uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    double value;
    if (exponent == 0) {
        // Zero and subnormal numbers have no implied leading bit: 0x0001 is 2^-24.
        value = std::ldexp(mantissa, -24);
    } else if (exponent == 31) {
        value = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    } else {
        value = std::ldexp(1024 + mantissa, exponent - 25);
    }
    return (half & 0x8000) ? -value : value;
}

ordered_json simpleText(unsigned value) {
    std::string text("simple(");
    text += std::to_string(value);
    text.push_back(')');
    return text;
}

std::string negated(std::string digits) {
    digits.insert(digits.begin(), '-');
    return digits;
}

}  // namespace

void CborReader::fail(const char* message, std::size_t position) {
    throw FormatException(QString::fromLatin1(message).arg(qulonglong(position)));
}

ordered_json CborReader::read(std::string_view data) {
    CborReader reader(data);
    DecodedItem top = reader.readItem(0);
    // A break returned here was the very first byte, hence offset 0.
    if (top.kind == Kind::breakMarker) fail("Unexpected break at byte %1", 0);
    if (!reader._in.atEnd()) {
        throw FormatException(QStringLiteral("%1 bytes follow the end of the data at byte %2")
                                  .arg(qulonglong(reader._in.remaining()))
                                  .arg(qulonglong(reader._in.position())));
    }
    return std::move(top.value);
}

DecodedItem CborReader::readItem(int depth) {
    // The top item has depth 0 and each array, map, tag or string chunk adds one, so an item
    // within 200 enclosing levels is still read and one deeper fails.
    if (depth > kMaxDepth) throw FormatException(QStringLiteral("The data is nested too deep"));
    const std::size_t p = _in.position();
    const std::uint8_t initial = _in.readUint8();
    // The upper three bits select the type and the lower five its argument: 0x82 gives major 4 and
    // info 2, an array of two items.
    const int major = initial >> 5;
    const int info = initial & 0x1F;

    // Every case returns or throws, so the argument code below sees major types 0 to 6 only.
    if (major == 7) {
        switch (info) {
        case 20: return item(false, Kind::boolean);
        case 21: return item(true, Kind::boolean);
        case 22:
        case 23: return item(nullptr, Kind::null);
        case 24: return item(simpleText(_in.readUint8()), Kind::text);
        case 25: return item(halfToDouble(_in.readUint16()), Kind::floating);
        case 26: return item(double(_in.readFloat32()), Kind::floating);
        case 27: return item(_in.readFloat64(), Kind::floating);
        // Not an error yet: only the caller knows whether a break may stand here.
        case 31: return item(ordered_json(p), Kind::breakMarker);
        default:
            if (info < 20) return item(simpleText(unsigned(info)), Kind::text);
            fail("Invalid CBOR item at byte %1", p);
        }
    }

    const bool indefinite = info == 31;
    // Only strings, arrays and maps may have an open length. An integer or a tag with info 31,
    // such as 0x1F, is refused.
    if (indefinite && (major < 2 || major > 5)) fail("Invalid CBOR item at byte %1", p);
    std::uint64_t argument = 0;
    // Values below 24 sit in the initial byte itself; 24 to 27 announce 1, 2, 4 or 8 further
    // bytes. The bytes 19 01 F4 give info 25 and the argument 500.
    if (info < 24) {
        argument = std::uint64_t(info);
    } else if (info == 24) {
        argument = _in.readUint8();
    } else if (info == 25) {
        argument = _in.readUint16();
    } else if (info == 26) {
        argument = _in.readUint32();
    } else if (info == 27) {
        argument = _in.readUint64();
    } else if (!indefinite) {
        fail("Invalid CBOR item at byte %1", p);
    }
    const bool bigArgument = argument > kInt64Max;
    // No input can hold that many bytes or items, so this fails before any of them is read.
    if (bigArgument && major >= 2 && major <= 5) _in.failEndsEarly();

    switch (major) {
    case 0:
        if (bigArgument) return item(BigIntegerText::fromUint64(argument), Kind::bigInteger);
        return item(std::int64_t(argument), Kind::integer);
    case 1:
        // The value is -1 - argument. The one is passed separately because argument + 1 would wrap
        // to 0 at the largest 64-bit value.
        if (bigArgument) return item(negated(BigIntegerText::fromUint64(argument, 1)), Kind::bigInteger);
        // Cannot overflow: the largest argument left here gives exactly the smallest signed 64-bit
        // integer.
        return item(-1 - std::int64_t(argument), Kind::integer);
    case 2:
        if (indefinite) return readStringChunks(2, depth);
        {
            const std::string_view run = _in.readBytes(argument);
            return item(ordered_json::binary(std::vector<std::uint8_t>(run.begin(), run.end())), Kind::bytes);
        }
    case 3:
        if (indefinite) return readStringChunks(3, depth);
        return item(_in.readUtf8(argument), Kind::text);
    case 4: return readArray(argument, indefinite, depth);
    case 5: return readMap(argument, indefinite, depth);
    default: {  // 6: a tag
        const std::size_t b = _in.position();
        // Tags count as nesting too, so a long chain of them also ends at the depth limit.
        DecodedItem tagged = readItem(depth + 1);
        if (tagged.kind == Kind::breakMarker) fail("Unexpected break at byte %1", b);
        return applyTag(argument, bigArgument, std::move(tagged));
    }
    }
}

// Chunks until the break marker, each a string of the same major type.
DecodedItem CborReader::readStringChunks(int majorType, int depth) {
    std::string joined;
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const std::size_t c = _in.position();
        DecodedItem chunk = readItem(depth + 1);
        if (chunk.kind == Kind::breakMarker) break;
        if (majorType == 2 && chunk.kind == Kind::bytes) {
            const auto& b = chunk.value.get_binary();
            bytes.insert(bytes.end(), b.begin(), b.end());
        } else if (majorType == 3 && chunk.kind == Kind::text) {
            // Each chunk was checked as UTF-8 by itself, so a character split across two chunks
            // has already failed.
            joined += chunk.value.get_ref<const std::string&>();
        } else {
            fail("Invalid chunk of an indefinite length string at byte %1", c);
        }
    }
    if (majorType == 2) return item(ordered_json::binary(std::move(bytes)), Kind::bytes);
    return item(std::move(joined), Kind::text);
}

DecodedItem CborReader::readArray(std::uint64_t count, bool indefinite, int depth) {
    DecodedListBuilder list;
    // With an indefinite length the count is ignored, and only a break or an exception ends the
    // loop.
    for (std::uint64_t i = 0; indefinite || i < count; ++i) {
        const std::size_t b = _in.position();
        DecodedItem element = readItem(depth + 1);
        if (element.kind == Kind::breakMarker) {
            if (indefinite) break;
            fail("Unexpected break at byte %1", b);
        }
        list.add(std::move(element));
    }
    return list.finish();
}

DecodedItem CborReader::readMap(std::uint64_t count, bool indefinite, int depth) {
    DecodedMapBuilder map;
    for (std::uint64_t i = 0; indefinite || i < count; ++i) {
        const std::size_t keyPosition = _in.position();
        DecodedItem key = readItem(depth + 1);
        if (key.kind == Kind::breakMarker) {
            // A break may end the map only where a key would start. After a key it is an error,
            // even in an indefinite map.
            if (indefinite) break;
            fail("Unexpected break at byte %1", keyPosition);
        }
        const std::size_t valuePosition = _in.position();
        DecodedItem value = readItem(depth + 1);
        if (value.kind == Kind::breakMarker) fail("A map entry has no value at byte %1", valuePosition);
        map.add(std::move(key), std::move(value));
    }
    return map.finish();
}

// Runs after the content is read, so nested tags apply from the inside out. A number already
// turned into a date-time has a new kind and passes through an outer tag 1 unchanged.
DecodedItem CborReader::applyTag(std::uint64_t tag, bool bigTag, DecodedItem&& tagged) {
    // The tags handled below are all small, so a number beyond the signed range is simply dropped.
    if (bigTag) return std::move(tagged);
    if (tag == 1 && (tagged.kind == Kind::integer || tagged.kind == Kind::floating)) {
        if (tagged.kind == Kind::integer) {
            const std::int64_t seconds = tagged.value.get<std::int64_t>();
            if (seconds >= -8640000000000LL && seconds <= 8640000000000LL) {
                const DateTime t = DateTime::fromMicrosecondsSinceEpoch(seconds * 1000000, true);
                return item(t.toIso8601String().toStdString(), Kind::dateTime);
            }
        } else {
            const double seconds = tagged.value.get<double>();
            // NaN, infinities and times out of range stay plain numbers instead of failing the
            // whole read.
            if (std::isfinite(seconds) && std::fabs(seconds) <= kMaxEpochSeconds) {
                // Rounds to the nearest microsecond: 1.5 seconds become 1500000.
                const auto micros = static_cast<qint64>(std::llround(seconds * 1e6));
                const DateTime t = DateTime::fromMicrosecondsSinceEpoch(micros, true);
                return item(t.toIso8601String().toStdString(), Kind::dateTime);
            }
        }
        return std::move(tagged);
    }
    if ((tag == 2 || tag == 3) && tagged.kind == Kind::bytes) {
        const auto& raw = tagged.value.get_binary();
        const std::string_view bytes(reinterpret_cast<const char*>(raw.data()), raw.size());
        // Very long magnitudes stay byte strings: their decimal text would
        // take time quadratic in their length.
        std::size_t significant = bytes.size();
        // Leading zero bytes add nothing to the magnitude, so they do not count towards the limit.
        for (std::size_t k = 0; k < bytes.size() && bytes[k] == 0; ++k) --significant;
        if (significant > BigIntegerText::kMaxMagnitudeBytes) return std::move(tagged);
        std::string digits = BigIntegerText::fromBigEndian(bytes);
        // Tag 3 means -1 - n: the bytes 01 00 give 256, then 257, then "-257".
        if (tag == 3) digits = negated(BigIntegerText::plusOne(std::move(digits)));
        return item(std::move(digits), Kind::bigInteger);
    }
    return std::move(tagged);
}

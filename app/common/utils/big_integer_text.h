#pragma once

// Decimal text of integers wider than 64 bits, as CBOR and MessagePack
// carry them.

#include <cstdint>
#include <string>
#include <string_view>

class BigIntegerText {
public:
    // Longest big-endian magnitude converted; longer ones are left to the
    // caller (conversion time grows with the square of the length).
    static constexpr std::size_t kMaxMagnitudeBytes = 1024;

    // The decimal digits of the unsigned big-endian number in `bytes`
    // ("0" for no bytes or only zeros).
    static std::string fromBigEndian(std::string_view bytes);

    // The decimal digits of `magnitude` + `addend` (addend 0 or 1).
    static std::string fromUint64(std::uint64_t magnitude, unsigned addend = 0);

    // The decimal digits of `digits` + 1, where `digits` is a decimal text.
    static std::string plusOne(std::string digits);
};

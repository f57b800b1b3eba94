#pragma once

#include <QByteArrayView>
#include <cstdint>

// The CRC-32 of zlib and IEEE 802.3 (reflected polynomial 0xEDB88320).
class Crc32 {
public:
    static constexpr std::uint32_t kStart = 0xFFFFFFFFu;

    // Folds `bytes` into the register `crc`. With `finish` the result is the
    // checksum (the register inverted); without, it is the register itself,
    // to be passed on as `crc` of a following call.
    static std::uint32_t of(QByteArrayView bytes, std::uint32_t crc = kStart, bool finish = true);
};

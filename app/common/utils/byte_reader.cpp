/*
 * Decodes big-endian numbers, byte runs and UTF-8 text from a view that must outlive the reader.
 * Each read checks the bytes left before it moves the position, so a read that would end early
 * throws with the position unchanged.
 */
#include "app/common/utils/byte_reader.h"

#include "app/common/utils/utf8_text.h"
#include "vlm_kit/src/service/errors.h"

#include <bit>
#include <cstring>

void ByteReader::failEndsEarly() const {
    throw FormatException(QStringLiteral("The data ends early at byte %1").arg(qulonglong(_data.size())));
}

void ByteReader::need(std::uint64_t n) const {
    // Comparing with the bytes left, rather than adding n to the position, cannot overflow for a
    // 64-bit length taken from the data.
    if (n > remaining()) failEndsEarly();
}

std::uint8_t ByteReader::readUint8() {
    need(1);
    return static_cast<std::uint8_t>(_data[_pos++]);
}

std::uint16_t ByteReader::readUint16() {
    need(2);
    const auto* p = reinterpret_cast<const unsigned char*>(_data.data() + _pos);
    _pos += 2;
    return std::uint16_t((p[0] << 8) | p[1]);
}

std::uint32_t ByteReader::readUint32() {
    need(4);
    const auto* p = reinterpret_cast<const unsigned char*>(_data.data() + _pos);
    _pos += 4;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint64_t ByteReader::readUint64() {
    // Checks all 8 bytes up front, so that a short input is not half consumed by the first
    // readUint32.
    need(8);
    // A statement of its own, because the operands of | have no fixed order of evaluation.
    const std::uint64_t high = readUint32();
    return (high << 32) | readUint32();
}

float ByteReader::readFloat32() { return std::bit_cast<float>(readUint32()); }

double ByteReader::readFloat64() { return std::bit_cast<double>(readUint64()); }

std::string_view ByteReader::readBytes(std::uint64_t n) {
    need(n);
    const std::string_view run = _data.substr(_pos, std::size_t(n));
    _pos += std::size_t(n);
    return run;
}

std::string ByteReader::readUtf8(std::uint64_t n) {
    const std::string_view run = readBytes(n);
    if (!Utf8Text::isValid(run)) {
        throw FormatException(QStringLiteral("A text is no valid UTF-8 before byte %1").arg(qulonglong(_pos)));
    }
    return std::string(run);
}

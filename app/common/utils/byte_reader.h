#pragma once

// A cursor over bytes for the binary payload readers. Reads are big-endian
// and checked: a read past the end throws FormatException "The data ends
// early at byte <length of the data>".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ByteReader {
public:
    explicit ByteReader(std::string_view data) : _data(data) {}

    std::size_t position() const { return _pos; }
    std::size_t length() const { return _data.size(); }
    std::size_t remaining() const { return _data.size() - _pos; }
    bool atEnd() const { return _pos >= _data.size(); }

    std::uint8_t readUint8();
    std::uint16_t readUint16();
    std::uint32_t readUint32();
    // The caller tells an ordinary integer (top bit clear) from a big one.
    std::uint64_t readUint64();
    std::int8_t readInt8() { return std::int8_t(readUint8()); }
    std::int16_t readInt16() { return std::int16_t(readUint16()); }
    std::int32_t readInt32() { return std::int32_t(readUint32()); }
    std::int64_t readInt64() { return std::int64_t(readUint64()); }
    float readFloat32();
    double readFloat64();

    // A view on the next n bytes of the input (no copy).
    std::string_view readBytes(std::uint64_t n);
    // The next n bytes as UTF-8 text; FormatException "A text is no valid
    // UTF-8 before byte <position after the text>" when they are not.
    std::string readUtf8(std::uint64_t n);

    // Throws the "ends early" error unless n more bytes are left.
    void need(std::uint64_t n) const;
    [[noreturn]] void failEndsEarly() const;

private:
    std::string_view _data;
    std::size_t _pos = 0;
};

#pragma once

// UTF-8 checks and conversions on raw bytes. Payloads come from any broker,
// so every function here accepts arbitrary bytes and runs in linear time.

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class Utf8Text {
public:
    // True when the bytes are well-formed UTF-8 (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    static bool isValid(std::string_view bytes);
    static bool isValid(QByteArrayView bytes) { return isValid(view(bytes)); }

    // The bytes as text; each maximal ill-formed subsequence becomes one
    // U+FFFD. A byte-order mark is kept as a character.
    static QString decodeLenient(std::string_view bytes);
    static QString decodeLenient(QByteArrayView bytes) { return decodeLenient(view(bytes)); }

    // The bytes as text when they are well-formed UTF-8, otherwise none:
    // malformed input is reported, never repaired.
    static std::optional<QString> decodeStrict(std::string_view bytes);
    static std::optional<QString> decodeStrict(QByteArrayView bytes) { return decodeStrict(view(bytes)); }

    // The same replacement, kept as UTF-8 bytes; valid input is returned as is.
    static std::string toValidUtf8(std::string_view bytes);

    // White space as text trimming knows it: the Unicode White_Space
    // characters plus the byte-order mark U+FEFF.
    static bool isWhitespace(char32_t c);

    // Index of the first byte that does not start a white-space character.
    static std::size_t skipLeadingWhitespace(std::string_view bytes, std::size_t from = 0);
    // Length of the bytes once trailing white-space characters are cut off.
    static std::size_t lengthWithoutTrailingWhitespace(std::string_view bytes);
    // Both of the above.
    static std::string_view trimmed(std::string_view bytes);

    // Reads one character at `pos`. Returns its length in bytes and sets
    // `c`; for an ill-formed sequence returns the length of its maximal
    // subpart (at least 1) and sets `c` to U+FFFD and `valid` to false.
    static std::size_t decodeOne(std::string_view bytes, std::size_t pos, char32_t& c, bool& valid);

    // Appends `c` encoded as UTF-8.
    static void append(std::string& out, char32_t c);

    static std::string_view view(QByteArrayView bytes) {
        return std::string_view(bytes.data(), std::size_t(bytes.size()));
    }
};

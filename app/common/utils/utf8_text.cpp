/*
 * Checks, repairs, trims and converts UTF-8 without trusting its input. Nearly everything rests on
 * decodeOne, which reads one character or one malformed piece and says how many bytes it took; the
 * callers advance by that length. White space is judged on the decoded character, so trimming
 * handles multi-byte blanks too.
 */
#include "app/common/utils/utf8_text.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// True when the eight bytes at `p` are all ASCII.
inline bool asciiWord(const unsigned char* p) {
    std::uint64_t w;
    // Copying avoids an unaligned read. The mask then tests the top bit of every byte, so byte
    // order does not matter.
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

// The caller must pass a position inside the bytes. At least one byte is always reported as used,
// even for malformed input, so loops that add the result make progress.
std::size_t Utf8Text::decodeOne(std::string_view bytes, std::size_t pos, char32_t& c, bool& valid) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const unsigned char b0 = s[pos];
    valid = true;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // After 0xE0 a lower second byte would be overlong; after 0xED a higher one would encode a
        // surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // Likewise, 0xF0 excludes overlong forms and 0xF4 excludes values above U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        valid = false;
        c = kReplacement;
        return 1;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        const unsigned char lower = k == 0 ? lo : 0x80;
        const unsigned char upper = k == 0 ? hi : 0xBF;
        // The offending byte is not consumed: in E2 82 41 the first two bytes form one malformed
        // piece and 41 is read next as "A".
        if (i >= n || s[i] < lower || s[i] > upper) {
            valid = false;
            c = kReplacement;
            return i - pos;  // the maximal subpart ends before this byte
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    c = cp;
    return i - pos;
}

bool Utf8Text::isValid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Skips eight ASCII bytes at a time while that many are left.
        if (i + 8 <= n && asciiWord(s + i)) {
            i += 8;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        bool valid;
        i += decodeOne(bytes, i, c, valid);
        if (!valid) return false;
    }
    return true;
}

QString Utf8Text::decodeLenient(std::string_view bytes) {
    std::string repaired;
    if (!isValid(bytes)) {
        repaired = toValidUtf8(bytes);
        bytes = repaired;
    }
    // QString::fromUtf8 would drop a leading byte-order mark; keep it.
    if (bytes.size() < 3 || bytes.substr(0, 3) != "\xEF\xBB\xBF") return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string Utf8Text::toValidUtf8(std::string_view bytes) {
    if (isValid(bytes)) return std::string(bytes);
    std::string out;
    // The text can grow, since U+FFFD takes three bytes and may replace a single one.
    out.reserve(bytes.size() + 16);
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c;
        bool valid;
        const std::size_t len = decodeOne(bytes, i, c, valid);
        if (valid) {
            out.append(bytes.data() + i, len);
        } else {
            append(out, kReplacement);
        }
        i += len;
    }
    return out;
}

bool Utf8Text::isWhitespace(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::size_t Utf8Text::skipLeadingWhitespace(std::string_view bytes, std::size_t from) {
    std::size_t i = from;
    while (i < bytes.size()) {
        char32_t c;
        bool valid;
        const std::size_t len = decodeOne(bytes, i, c, valid);
        // A malformed piece is not white space, so it ends the skipping and stays in the text.
        if (!valid || !isWhitespace(c)) break;
        i += len;
    }
    return i;
}

std::size_t Utf8Text::lengthWithoutTrailingWhitespace(std::string_view bytes) {
    std::size_t end = bytes.size();
    while (end > 0) {
        // Step back to the start of the last character (at most 4 bytes).
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) --start;
        char32_t c;
        bool valid;
        const std::size_t len = decodeOne(bytes, start, c, valid);
        // The character must end exactly at the current end. In 20 80 the step back lands on the
        // blank, whose length of 1 does not reach the end, so the stray 80 is kept.
        if (!valid || start + len != end || !isWhitespace(c)) break;
        end = start;
    }
    return end;
}

std::string_view Utf8Text::trimmed(std::string_view bytes) {
    const std::size_t start = skipLeadingWhitespace(bytes);
    const std::size_t end = lengthWithoutTrailingWhitespace(bytes);
    // For text of white space only, start is the full size and end is 0.
    if (end <= start) return std::string_view();
    return bytes.substr(start, end - start);
}

void Utf8Text::append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: the upper bits go into the lead byte, the low six into the next.
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::optional<QString> Utf8Text::decodeStrict(std::string_view bytes) {
    if (!isValid(bytes)) return std::nullopt;
    // Unlike decodeLenient, this takes no special step to keep a leading byte-order mark.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

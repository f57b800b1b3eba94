/*
 * Turns raw payload bytes into a DecodedPayload for a chosen decoder. The byte-oriented decoders
 * produce new bytes, which are then probed for JSON, while CBOR and MessagePack produce a value
 * directly, whose byte strings are rewritten as hex text. The single steps report bad input by
 * throwing; decode catches this and returns the original payload with an error text instead. No
 * state is kept between calls.
 */
#include "app/common/utils/payload_decoding.h"

#include "app/common/utils/cbor_reader.h"
#include "app/common/utils/compact_json.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/message_pack_reader.h"
#include "app/common/utils/utf8_text.h"
#include "vlm_kit/src/service/errors.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

// Recognition has to read the bytes before they are moved into the result. Bytes that hold no JSON
// are no error: isJson is then false and the bytes are still returned.
DecodedPayload jsonResult(QByteArray bytes) {
    DecodedPayload result;
    result.json = PayloadDecoding::recognizeJson(bytes);
    result.isJson = result.json.has_value();
    result.bytes = std::move(bytes);
    return result;
}

// Standard and URL-safe alphabets; -1 for anything else.
int base64Value(char c) {
    // Each range continues where the one before ended: "A" is 0, "a" is 26, "0" is 52, and the two
    // last values have two spellings each.
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

[[noreturn]] void failNoBase64() { throw FormatException(QStringLiteral("The payload is no Base64 text")); }

struct InflateStream {
    // Zero-initialised, so zlib finds null allocator hooks and uses its default ones. The flag is
    // set only once inflateInit2 has succeeded; from then on the destructor frees zlib's state on
    // return and on every throw.
    z_stream zs{};
    bool open = false;
    ~InflateStream() {
        if (open) inflateEnd(&zs);
    }
};

[[noreturn]] void failDamaged() { throw FormatException(QStringLiteral("The compressed data is damaged")); }
[[noreturn]] void failIncomplete() {
    throw FormatException(QStringLiteral("The compressed data is damaged or incomplete"));
}

}  // namespace

DecodedPayload PayloadDecoding::decode(const QByteArray& payload, PayloadDecoder decoder) {
    try {
        switch (decoder) {
        case PayloadDecoder::automatic:
        case PayloadDecoder::text:
        case PayloadDecoder::hex:
            // These three choices leave the bytes unchanged and give the same result here.
            return jsonResult(payload);
        case PayloadDecoder::base64:
            return jsonResult(decodeBase64(payload));
        case PayloadDecoder::gzip:
            return jsonResult(gunzip(payload));
        case PayloadDecoder::messagePack:
        case PayloadDecoder::cbor: {
            DecodedPayload result;
            // The result keeps the encoded payload as its bytes; only the JSON value is decoded.
            result.bytes = payload;
            result.json = toJsonCompatible(decoder == PayloadDecoder::cbor ? decodeCbor(payload)
                                                                           : decodeMessagePack(payload));
            result.isJson = true;
            return result;
        }
        }
        // Reached only by a value outside the enumeration, since every case above returns.
        throw StateError(QStringLiteral("unknown decoder"));
    } catch (const FormatException& e) {
        // A format error's message is passed on as it stands, while the handlers below put a
        // general prefix before theirs.
        DecodedPayload result;
        result.bytes = payload;
        result.error = e.message();
        return result;
    } catch (const VlmError& e) {
        DecodedPayload result;
        result.bytes = payload;
        result.error = QStringLiteral("The payload can't be decoded: ") + e.message();
        return result;
    } catch (const std::exception& e) {
        DecodedPayload result;
        result.bytes = payload;
        result.error = QStringLiteral("The payload can't be decoded: ") + QString::fromLocal8Bit(e.what());
        return result;
    }
}

// O(n): one pass over the text, one over the cleaned characters.
QByteArray PayloadDecoding::decodeBase64(const QByteArray& payload) {
    const std::string_view bytes = Utf8Text::view(payload);
    std::string text;
    text.reserve(bytes.size());
    bool foreign = false;  // a character outside ASCII that is not white space
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (!Utf8Text::isWhitespace(b)) text.push_back(char(b));
            ++i;
            continue;
        }
        // Characters beyond ASCII are decoded in full because Unicode white space, such as U+00A0,
        // is skipped like a blank.
        char32_t c;
        bool valid;
        i += Utf8Text::decodeOne(bytes, i, c, valid);
        if (!valid || !Utf8Text::isWhitespace(c)) foreign = true;
    }
    // Input of nothing but white space counts as empty. The second condition keeps a payload made
    // only of foreign characters out of this case, so that it is reported as no Base64.
    if (text.empty() && !foreign) throw FormatException(QStringLiteral("The payload is empty"));
    if (foreign) failNoBase64();

    // Complete the padding, then decode groups of four; "=" may only end
    // the last group.
    if (text.size() % 4 == 1) failNoBase64();
    // The outer remainder turns 4 into 0 for complete text: 8 characters get no "=", 7 get one and
    // 6 get two.
    text.append((4 - text.size() % 4) % 4, '=');
    QByteArray out;
    out.reserve(qsizetype(text.size() / 4 * 3));
    for (std::size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[g + std::size_t(k)];
            if (c == '=') {
                // A group needs two real characters to hold one byte, so "=" may stand only in its
                // third or fourth place.
                if (!last || k < 2) failNoBase64();
                v[k] = 0;
                ++padding;
            } else {
                // Refuses a character after padding, as in "QQ=Q".
                if (padding > 0) failNoBase64();
                v[k] = base64Value(c);
                if (v[k] < 0) failNoBase64();
            }
        }
        // Packs four 6-bit values into 24 bits. "TWE=" gives 19, 22, 4 and 0, so n is 0x4D6100;
        // with one padding sign the bytes 0x4D and 0x61 are written and the third is left out.
        const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                                std::uint32_t(v[3]);
        out.append(char(n >> 16));
        if (padding < 2) out.append(char((n >> 8) & 0xFF));
        if (padding < 1) out.append(char(n & 0xFF));
    }
    return out;
}

// Time linear in input and output; the output is capped at
// kMaxDecompressedSize so that a small bomb cannot exhaust memory.
QByteArray PayloadDecoding::gunzip(const QByteArray& payload) {
    const auto* in = reinterpret_cast<const unsigned char*>(payload.constData());
    const std::size_t n = std::size_t(payload.size());
    const bool gzip = n >= 2 && in[0] == 0x1F && in[1] == 0x8B;
    // A zlib header names method 8 in its low four bits, and its two bytes read as a big-endian
    // number are a multiple of 31: 0x78 0x9C is 30876, or 31 * 996.
    const bool zlib = !gzip && n >= 2 && (in[0] & 0x0F) == 8 && ((unsigned(in[0]) << 8) | in[1]) % 31 == 0;
    if (!gzip && !zlib) throw FormatException(QStringLiteral("The payload is no gzip or zlib data"));

    InflateStream stream;
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of zlib
    // ones.
    if (inflateInit2(&stream.zs, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) failDamaged();
    stream.open = true;
    z_stream& zs = stream.zs;

    QByteArray out;
    std::vector<unsigned char> buffer(64 * 1024);
    std::size_t consumed = 0;  // input handed to zlib so far
    auto feed = [&] {
        // Hands over more input only when zlib has used up the last chunk. Chunks stay at 1 GiB or
        // less because avail_in is a uInt, which may be narrower than size_t.
        if (zs.avail_in == 0 && consumed < n) {
            const std::size_t chunk = std::min<std::size_t>(n - consumed, 1u << 30);
            zs.next_in = const_cast<Bytef*>(in + consumed);
            zs.avail_in = uInt(chunk);
            consumed += chunk;
        }
    };
    // zlib checks each stream's own trailer when it reaches its end: a gzip
    // member's CRC-32 and length against that member's output, a zlib
    // stream's Adler-32. Several gzip members in a row (as `cat a.gz b.gz`
    // gives) are one file whose output is their outputs in order.
    for (;;) {
        feed();
        zs.next_out = buffer.data();
        zs.avail_out = uInt(buffer.size());
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - zs.avail_out;
        if (produced > 0) {
            // Checked before appending, so the output never grows past the limit; exactly the
            // limit is still accepted.
            if (out.size() + qsizetype(produced) > kMaxDecompressedSize) {
                throw FormatException(QStringLiteral("The decompressed data is larger than 64 MiB"));
            }
            out.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(produced));
        }
        if (ret == Z_STREAM_END) {
            // Input handed over but not used belongs to what follows this stream: with 100 bytes
            // consumed and 40 still available, the next member would start at offset 60.
            const std::size_t next = consumed - zs.avail_in;
            if (next == n) break;
            // Another gzip member follows; anything else after the end is refused.
            if (!gzip || n - next < 2 || in[next] != 0x1F || in[next + 1] != 0x8B) failIncomplete();
            // The reset keeps next_in and avail_in, so decoding goes on at the next member's first
            // byte, and the output collected so far stays.
            if (inflateReset(&zs) != Z_OK) failDamaged();
            continue;
        }
        if (ret == Z_DATA_ERROR) {
            const char* message = zs.msg ? zs.msg : "invalid compressed data";
            // These two messages mean that a trailer did not match the output. They get the same
            // text as truncated input; other data errors carry zlib's own wording.
            if (std::strcmp(message, "incorrect data check") == 0 || std::strcmp(message, "incorrect length check") == 0) {
                failIncomplete();
            }
            throw FormatException(QString::fromLatin1(message));
        }
        // The output buffer is empty at the start of each round, so a lack of progress can only
        // come from a lack of input.
        if (ret == Z_BUF_ERROR || (ret == Z_OK && produced == 0 && zs.avail_in == 0 && consumed == n)) {
            failIncomplete();  // the input ends before the stream does
        }
        // Covers the remaining codes, such as a zlib stream that asks for a preset dictionary.
        if (ret != Z_OK) failDamaged();
    }
    return out;
}

ordered_json PayloadDecoding::decodeCbor(const QByteArray& payload) { return CborReader::read(Utf8Text::view(payload)); }

ordered_json PayloadDecoding::decodeMessagePack(const QByteArray& payload) {
    return MessagePackReader::read(Utf8Text::view(payload));
}

// Iterative walk over the value, O(n).
ordered_json PayloadDecoding::toJsonCompatible(ordered_json value) {
    // An explicit stack replaces recursion. The stored pointers stay valid because the walk adds
    // and removes no members; it only overwrites byte strings, which have no children.
    std::vector<ordered_json*> pending{&value};
    while (!pending.empty()) {
        ordered_json* v = pending.back();
        pending.pop_back();
        if (v->is_binary()) {
            *v = CompactJson::hexText(v->get_binary());
        } else if (v->is_object()) {
            for (auto& member : v->get_ref<ordered_json::object_t&>()) pending.push_back(&member.second);
        } else if (v->is_array()) {
            for (auto& element : v->get_ref<ordered_json::array_t&>()) pending.push_back(&element);
        }
    }
    return value;
}

// O(min(n, 64 KiB)).
QString PayloadDecoding::hexDump(const QByteArray& bytes, int bytesPerLine) {
    // Must come first, since the width is a divisor below.
    if (bytesPerLine < 1) throw ArgumentError(QStringLiteral("bytesPerLine must be at least 1"));
    static constexpr char hex[] = "0123456789abcdef";
    const qsizetype n = std::min(bytes.size(), kMaxHexDumpBytes);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int half = bytesPerLine / 2;
    QByteArray out;
    // Rounds up, so 17 bytes at 16 per line take two lines.
    const qsizetype lines = (n + bytesPerLine - 1) / bytesPerLine;
    out.reserve(lines * (14 + qsizetype(bytesPerLine) * 4));
    for (qsizetype start = 0; start < n; start += bytesPerLine) {
        if (start > 0) out.append('\n');
        char offset[9];
        // Writes the offset from its highest hex digit to its lowest; 16 becomes "00000010".
        for (int k = 7; k >= 0; --k) offset[7 - k] = hex[(std::uint64_t(start) >> (4 * k)) & 0xF];
        out.append(offset, 8);
        out.append("  ", 2);
        for (int col = 0; col < bytesPerLine; ++col) {
            const qsizetype i = start + col;
            // A short last line is filled with blanks so that its text column lines up with those
            // above.
            if (i < n) {
                out.append(hex[s[i] >> 4]);
                out.append(hex[s[i] & 0xF]);
            } else {
                out.append("  ", 2);
            }
            out.append(' ');
            // Leaves a wider gap in the middle; at a width of 1, half is 0 and there is no gap.
            if (col + 1 == half) out.append(' ');
        }
        out.append(" |", 2);
        const qsizetype end = std::min(n, start + bytesPerLine);
        // Everything outside printable ASCII becomes a dot, which keeps a byte such as a newline
        // from breaking the layout.
        for (qsizetype i = start; i < end; ++i) out.append(s[i] >= 32 && s[i] <= 126 ? char(s[i]) : '.');
        out.append('|');
    }
    return QString::fromLatin1(out);
}

bool PayloadDecoding::isUtf8(const QByteArray& bytes) { return Utf8Text::isValid(Utf8Text::view(bytes)); }

std::optional<ordered_json> PayloadDecoding::recognizeJson(const QByteArray& bytes) {
    const std::string_view text = Utf8Text::view(bytes);
    if (!Utf8Text::isValid(text)) return std::nullopt;
    const std::size_t start = Utf8Text::skipLeadingWhitespace(text);
    // Bare scalars such as 42 are valid JSON but are deliberately not recognized, so plain text
    // and numbers stay plain.
    if (start == text.size() || (text[start] != '{' && text[start] != '[')) return std::nullopt;
    return JsonTextParser::parse(text.substr(start));
}

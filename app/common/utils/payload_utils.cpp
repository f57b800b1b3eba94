/*
 * Classifies a payload by trying one reading after another, and turns bytes into displayable text.
 * Text tests work on a repaired UTF-8 copy where needed, signature tests on the original bytes.
 * The order of the tests decides when several would match.
 */
#include "app/common/utils/payload_utils.h"

#include "app/common/utils/double_text.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"

#include <cmath>
#include <string>

PayloadType PayloadUtils::detectPayloadType(const QByteArray& payload) {
    const std::string_view bytes = Utf8Text::view(payload);
    std::string repaired;
    std::string_view text = bytes;
    if (!Utf8Text::isValid(bytes)) {
        repaired = Utf8Text::toValidUtf8(bytes);
        // The view points into repaired, which therefore has to live as long as text is used.
        text = repaired;
    }
    if (DoubleText::parse(text)) return PayloadType::Number;

    const std::size_t start = Utf8Text::skipLeadingWhitespace(text);
    if (start < text.size() && text[start] == '{' && JsonTextParser::parse(text)) return PayloadType::Json;

    // Uses the original bytes because 0x89 and 0xFF are malformed as UTF-8 and would have been
    // replaced in the repaired text.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return PayloadType::Image;
    if (bytes.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PayloadType::Image;

    if (tryParseCoordinates(text)) return PayloadType::GnssCoordinates;
    return PayloadType::Text;
}

std::optional<MapPosition> PayloadUtils::tryParseCoordinates(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return tryParseCoordinates(Utf8Text::view(utf8));
}

std::optional<MapPosition> PayloadUtils::tryParseCoordinates(std::string_view utf8) {
    const std::size_t comma = utf8.find(',');
    // A second comma rules the text out, so decimal commas as in "48,1,11,5" are not accepted.
    if (comma == std::string_view::npos || utf8.find(',', comma + 1) != std::string_view::npos) return std::nullopt;
    const auto latitude = DoubleText::parse(utf8.substr(0, comma));
    const auto longitude = DoubleText::parse(utf8.substr(comma + 1));
    // NaN needs its own test because it would pass the range comparisons below; infinities fail
    // them.
    if (!latitude || !longitude || std::isnan(*latitude) || std::isnan(*longitude)) return std::nullopt;
    if (std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
    return MapPosition{*latitude, *longitude};
}

QString PayloadUtils::safePayloadToString(const QByteArray& bytes) { return Utf8Text::decodeLenient(bytes); }

QString PayloadUtils::toUtf8OrHex(const QByteArray& bytes) {
    if (Utf8Text::isValid(bytes)) return Utf8Text::decodeLenient(bytes);
    static constexpr char hex[] = "0123456789abcdef";
    QByteArray out;
    // Two digits and a blank for each byte; the first byte has no blank before it.
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i > 0) out.append(' ');
        out.append(hex[b >> 4]);
        out.append(hex[b & 0xF]);
    }
    return QString::fromLatin1(out);
}

#pragma once

// Classification of payloads and lenient conversions of payload bytes to
// text. None of these fail on any bytes.

#include "app/common/utils/map_position.h"
#include "app/common/utils/payload_type.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

class PayloadUtils {
public:
    // The first that holds: Number, Json (an object only), Image (PNG or
    // JPEG signature), GnssCoordinates ("lat,lon"), Text.
    static PayloadType detectPayloadType(const QByteArray& payload);

    // "48.1,11.5": exactly two numbers separated by a comma, latitude within
    // ±90 and longitude within ±180; white space around each is allowed.
    static std::optional<MapPosition> tryParseCoordinates(const QString& text);
    static std::optional<MapPosition> tryParseCoordinates(std::string_view utf8);

    // The bytes as UTF-8 text, malformed sequences replaced by U+FFFD.
    static QString safePayloadToString(const QByteArray& bytes);

    // The bytes as text when they are UTF-8; otherwise lower-case hex
    // pairs separated by blanks ("00 ff 10").
    static QString toUtf8OrHex(const QByteArray& bytes);
};

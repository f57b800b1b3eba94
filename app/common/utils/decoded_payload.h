#pragma once

#include "app/common/utils/json_qt.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The result of decoding a payload.
struct DecodedPayload {
    // The bytes the result describes: decoded or decompressed bytes for
    // Base64 and gzip, otherwise (and after a failure) the payload itself.
    QByteArray bytes;
    // The decoded JSON value, when there is one (it may be JSON null).
    std::optional<ordered_json> json;
    bool isJson = false;
    // Why decoding failed; none when it did not.
    std::optional<QString> error;

    // What comparisons look at: the JSON value, or else the bytes as text
    // (malformed UTF-8 replaced by U+FFFD) as a JSON string.
    ordered_json comparable() const;
};

#pragma once

#include "app/common/utils/json_qt.h"
#include "app/common/utils/payload_memo.h"

#include <QByteArray>
#include <QString>
#include <memory>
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
    // What protocol readers made of `bytes`, kept by whoever keeps this
    // result (the viewer, per message and decoder); null when nobody does.
    std::shared_ptr<PayloadMemo> memo;

    // What comparisons look at: the JSON value, or else the bytes as text
    // (malformed UTF-8 replaced by U+FFFD) as a JSON string.
    ordered_json comparable() const;
};

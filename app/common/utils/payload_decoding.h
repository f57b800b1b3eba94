#pragma once

// The byte-level payload decoders of the message viewer: JSON recognition,
// Base64, gzip and zlib, CBOR and MessagePack, plus the hex dump and a
// UTF-8 test. All are pure functions of their input and are safe on any
// bytes: bounded depth, bounded output, time linear in the input.

#include "app/common/utils/decoded_payload.h"
#include "app/common/utils/json_qt.h"
#include "app/common/utils/payload_decoder.h"

#include <QByteArray>
#include <QString>

class PayloadDecoding {
public:
    // Largest output that gunzip produces before it gives up.
    static constexpr qsizetype kMaxDecompressedSize = qsizetype(64) * 1024 * 1024;
    // Bytes of a payload that the hex dump shows at most.
    static constexpr qsizetype kMaxHexDumpBytes = 65536;

    // Decodes `payload` as `decoder` says; never throws.
    static DecodedPayload decode(const QByteArray& payload, PayloadDecoder decoder);

    // Each throws FormatException with an English message.
    static QByteArray decodeBase64(const QByteArray& payload);
    static QByteArray gunzip(const QByteArray& payload);
    static ordered_json decodeCbor(const QByteArray& payload);
    static ordered_json decodeMessagePack(const QByteArray& payload);

    // A value that JSON can hold: byte strings become "0x" + lower-case hex
    // digits; everything else is kept.
    static ordered_json toJsonCompatible(ordered_json value);

    // Offset, hex columns and printable characters, one line per
    // bytesPerLine bytes of at most the first 64 KiB; lines joined by "\n".
    static QString hexDump(const QByteArray& bytes, int bytesPerLine = 16);

    static bool isUtf8(const QByteArray& bytes);

    // The JSON value of UTF-8 text that, after leading white space, starts
    // with "{" or "["; none for anything else.
    static std::optional<ordered_json> recognizeJson(const QByteArray& bytes);
};

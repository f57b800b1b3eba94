#pragma once

#include "app/common/utils/json_qt.h"
#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_marker.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// The bytes of a recording file: the start block, the framed and checksummed
// records (type, 32-bit body length, body, CRC-32 of type, length and body)
// and the trailer that points to the footer record. Integers are
// little-endian.
class RecordCodec {
public:
    static constexpr int kPrefixSize = 10;
    static constexpr int kFrameHead = 5;
    static constexpr int kFrameOverhead = 9;
    static constexpr int kTrailerSize = 13;
    static constexpr qint64 kMaxBodyLength = 67'108'864;  // 64 MiB
    static constexpr int kMessageHead = 21;              // message body before the payload

    enum RecordType : std::uint8_t { topicRecord = 1, messageRecord = 2, markerRecord = 3, footerRecord = 9 };

    enum MessageFlags : std::uint8_t {
        qosMask = 0x03,
        retainFlag = 0x04,
        snapshotFlag = 0x08,
        propertiesFlag = 0x10,
        truncatedFlag = 0x20,
    };

    // "MQREC", version 1, the header's length, the header's JSON.
    static QByteArray encodeStart(const ordered_json& header);
    // The header JSON's length from a file's first 10 bytes; none when they
    // are fewer, the magic differs or the version is not 1.
    static std::optional<std::uint32_t> decodePrefix(QByteArrayView bytes);

    static QByteArray encodeTopic(std::uint32_t index, const QString& topic);
    // The index and the name of a topic body; none when the body is shorter
    // than its index.
    static std::optional<std::pair<std::uint32_t, QString>> decodeTopic(QByteArrayView body);

    // A framed message record; `properties` is the RecordedProperties JSON
    // object or none.
    static QByteArray encodeMessage(const RecordedMessage& message, std::uint32_t topicIndex,
                                    const ordered_json* properties = nullptr);
    // The same, added to the end of `out` without a record of its own.
    static void appendMessage(QByteArray& out, const RecordedMessage& message, std::uint32_t topicIndex,
                              const QByteArray& propertiesJson = {});
    // The message of a message body. `topicOf` gives the name of a topic
    // index, or nullptr when the index names no topic. None for a body that
    // does not hold a whole message or names an unknown topic. The payload
    // is a copy; with `copyPayload` false it refers to the body's bytes and
    // is good only as long as they are (for passes that keep no message).
    static std::optional<RecordedMessage> decodeMessage(QByteArrayView body,
                                                        const std::function<const QString*(std::uint32_t)>& topicOf,
                                                        bool copyPayload = true);

    static QByteArray encodeMarker(const RecordingMarker& marker);
    // None for a body without an offset and a JSON object with a "kind" text.
    static std::optional<RecordingMarker> decodeMarker(QByteArrayView body);

    static QByteArray encodeFooter(const ordered_json& footer);
    // The footer's position and "MQEND".
    static QByteArray encodeTrailer(qint64 footerPosition);
    // The footer's position; none unless the bytes are exactly 13 and end in
    // "MQEND".
    static std::optional<qint64> decodeTrailer(QByteArrayView bytes);

    // The JSON object in UTF-8 bytes, read in linear time however many
    // members its objects have. Throws FormatException for malformed UTF-8,
    // malformed JSON, nesting deeper than JsonTextParser::kMaxDepth or a
    // value that is no object.
    static ordered_json decodeJson(QByteArrayView bytes);
    // Compact UTF-8 JSON text.
    static QByteArray encodeJson(const ordered_json& json);

    // The checksum of a record: over the 5 frame bytes, then the body.
    static std::uint32_t crcOf(QByteArrayView head, QByteArrayView body);

    // Little-endian integers in a byte buffer.
    static std::uint32_t readU32(const char* p);
    // A 64-bit field; none above the largest signed 64-bit value.
    static std::optional<qint64> readU64(const char* p);
    static void appendU32(QByteArray& out, std::uint32_t value);
    static void appendU64(QByteArray& out, qint64 value);
};

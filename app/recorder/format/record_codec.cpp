/*
 * Turns the parts of a recording into bytes and back. A record is written in a fixed order,
 * openRecord, then the body, then closeRecord, because its length and checksum are known only when
 * the body is complete. The decoders for topics, messages and markers take a body without its
 * frame, and crcOf computes the matching checksum separately. Malformed bodies give none;
 * decodeJson throws instead, and the message and marker decoders turn its errors into none.
 */
#include "app/recorder/format/record_codec.h"

#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/recorder/format/crc32.h"
#include "app/recorder/format/recorded_properties.h"
#include "vlm_kit/src/service/errors.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

constexpr char kStartMagic[] = "MQREC";
constexpr char kEndMagic[] = "MQEND";
constexpr std::uint8_t kVersion = 1;

// Opens a record in `out`: type and a body length filled in by closeRecord.
qsizetype openRecord(QByteArray& out, std::uint8_t type) {
    // The start is kept as an index because later appends may reallocate the buffer, which would
    // leave a pointer dangling.
    const qsizetype start = out.size();
    out.append(char(type));
    RecordCodec::appendU32(out, 0);
    return start;
}

void closeRecord(QByteArray& out, qsizetype start) {
    // For a topic record with a four-byte name, 13 bytes follow the start at this moment, and 13 -
    // 5 gives a body length of 8.
    const qsizetype bodyLength = out.size() - start - RecordCodec::kFrameHead;
    qToLittleEndian<std::uint32_t>(std::uint32_t(bodyLength), out.data() + start + 1);
    // The length has to be in place before this line, since the checksum covers it. The checksum's
    // own four bytes are appended afterwards and so stay outside it.
    const std::uint32_t crc = Crc32::of(QByteArrayView(out.constData() + start, out.size() - start));
    RecordCodec::appendU32(out, crc);
}

QByteArray frame(std::uint8_t type, QByteArrayView body) {
    QByteArray out;
    out.reserve(body.size() + RecordCodec::kFrameOverhead);
    const qsizetype start = openRecord(out, type);
    out.append(body);
    closeRecord(out, start);
    return out;
}

}  // namespace

std::uint32_t RecordCodec::readU32(const char* p) { return qFromLittleEndian<std::uint32_t>(p); }

std::optional<qint64> RecordCodec::readU64(const char* p) {
    const std::uint64_t low = readU32(p);
    const std::uint64_t high = readU32(p + 4);
    // A high half above this would set the sign bit of the result. With a low half of 2 and a high
    // half of 1 the value is 4,294,967,298.
    if (high > 0x7FFFFFFFu) return std::nullopt;
    return qint64(low + (high << 32));
}

void RecordCodec::appendU32(QByteArray& out, std::uint32_t value) {
    char b[4];
    qToLittleEndian<std::uint32_t>(value, b);
    out.append(b, 4);
}

void RecordCodec::appendU64(QByteArray& out, qint64 value) {
    // The cast keeps the bit pattern of a negative value, and readU64 refuses such a pattern, so
    // only values from zero up can be read back.
    const std::uint64_t v = std::uint64_t(value);
    appendU32(out, std::uint32_t(v & 0xFFFFFFFFu));
    appendU32(out, std::uint32_t(v >> 32));
}

QByteArray RecordCodec::encodeJson(const ordered_json& json) {
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default
    // handler would throw. Text outside ASCII stays as UTF-8 and is not escaped.
    const std::string text = json.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

ordered_json RecordCodec::decodeJson(QByteArrayView bytes) {
    const std::string_view text(bytes.data(), size_t(bytes.size()));
    if (!Utf8Text::isValid(text)) throw FormatException(QStringLiteral("The JSON text is not valid UTF-8"));
    // A footer's per-topic summary is one object with a member per topic:
    // read in linear time, however many topics.
    std::optional<ordered_json> json = JsonTextParser::parse(text);
    if (!json) {
        // Only the refused text is read again, for the reader's own words on
        // what is wrong with it (a plain json keeps no member order and looks
        // its keys up in a tree, so this pass is not quadratic either).
        try {
            [[maybe_unused]] const nlohmann::json ignored = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            throw FormatException(QStringLiteral("The JSON text is malformed: %1").arg(QString::fromUtf8(e.what())));
        }
        // Reached only when the plain parser accepts the text, which leaves the nesting limit as
        // the reason for the refusal.
        throw FormatException(
            QStringLiteral("The JSON text is nested deeper than %1 levels").arg(qulonglong(JsonTextParser::kMaxDepth)));
    }
    if (!json->is_object()) throw FormatException(QStringLiteral("The JSON text is no object"));
    return std::move(*json);
}

std::uint32_t RecordCodec::crcOf(QByteArrayView head, QByteArrayView body) {
    // The first call returns the raw register and the second continues from it, so the result
    // equals one checksum over both spans joined, without copying them together.
    return Crc32::of(body, Crc32::of(head, Crc32::kStart, false));
}

QByteArray RecordCodec::encodeStart(const ordered_json& header) {
    const QByteArray json = encodeJson(header);
    QByteArray out;
    out.reserve(kPrefixSize + json.size());
    // The array also holds a terminating zero; the explicit 5 keeps it out of the file. The
    // version then sits at byte 5 and the length at bytes 6 to 9, where decodePrefix looks for
    // them.
    out.append(kStartMagic, 5);
    out.append(char(kVersion));
    appendU32(out, std::uint32_t(json.size()));
    out.append(json);
    return out;
}

std::optional<std::uint32_t> RecordCodec::decodePrefix(QByteArrayView bytes) {
    // The size test comes first so that the comparisons after it stay inside the buffer.
    if (bytes.size() < kPrefixSize || std::memcmp(bytes.data(), kStartMagic, 5) != 0 || std::uint8_t(bytes[5]) != kVersion) {
        return std::nullopt;
    }
    return readU32(bytes.data() + 6);
}

QByteArray RecordCodec::encodeTopic(std::uint32_t index, const QString& topic) {
    const QByteArray name = topic.toUtf8();
    QByteArray out;
    out.reserve(name.size() + 4 + kFrameOverhead);
    const qsizetype start = openRecord(out, topicRecord);
    appendU32(out, index);
    out.append(name);
    closeRecord(out, start);
    return out;
}

std::optional<std::pair<std::uint32_t, QString>> RecordCodec::decodeTopic(QByteArrayView body) {
    if (body.size() < 4) return std::nullopt;
    // The name has no length field of its own: it is whatever follows the four index bytes, and
    // may be empty.
    return std::pair{readU32(body.data()), QString::fromUtf8(body.data() + 4, body.size() - 4)};
}

QByteArray RecordCodec::encodeMessage(const RecordedMessage& message, std::uint32_t topicIndex,
                                      const ordered_json* properties) {
    QByteArray out;
    appendMessage(out, message, topicIndex, properties ? encodeJson(*properties) : QByteArray());
    return out;
}

void RecordCodec::appendMessage(QByteArray& out, const RecordedMessage& message, std::uint32_t topicIndex,
                                const QByteArray& propertiesJson) {
    // Null, not empty, means that there are no properties. The text from encodeJson is never null,
    // because even an empty object takes two bytes.
    const bool withProperties = !propertiesJson.isNull();
    std::uint8_t flags = std::uint8_t(mqttQosLevel(message.qos) & qosMask);
    if (message.retain) flags |= retainFlag;
    if (message.snapshot) flags |= snapshotFlag;
    if (withProperties) flags |= propertiesFlag;
    if (message.truncated) flags |= truncatedFlag;

    // Bytes already in the buffer are counted too, since reserve takes a total capacity. A
    // 100-byte payload without properties adds 9 + 21 + 100 = 130.
    const qsizetype needed =
        out.size() + kFrameOverhead + kMessageHead + message.payload.size() + (withProperties ? 4 + propertiesJson.size() : 0);
    // Grown by half again at least: reserving the exact size would copy the
    // whole buffer for every message once it is full.
    if (needed > out.capacity()) out.reserve(std::max(needed, out.capacity() + out.capacity() / 2));
    const qsizetype start = openRecord(out, messageRecord);
    // The order of these fields fixes the offsets that decodeMessage reads: time at 0, topic index
    // at 8, flags at 12, received length at 13, stored length at 17, payload at 21.
    appendU64(out, message.offsetMicros);
    appendU32(out, topicIndex);
    out.append(char(flags));
    // The field has 32 bits: a plain cast would turn a length of 4,294,967,296 into 0, while the
    // clamp stores 4,294,967,295.
    appendU32(out, std::uint32_t(std::clamp<qint64>(message.payloadLength, 0, 0xFFFFFFFFll)));
    appendU32(out, std::uint32_t(message.payload.size()));
    out.append(message.payload);
    if (withProperties) {
        appendU32(out, std::uint32_t(propertiesJson.size()));
        out.append(propertiesJson);
    }
    closeRecord(out, start);
}

std::optional<RecordedMessage> RecordCodec::decodeMessage(QByteArrayView body,
                                                          const std::function<const QString*(std::uint32_t)>& topicOf,
                                                          bool copyPayload) {
    if (body.size() < kMessageHead) return std::nullopt;
    const char* p = body.data();
    const std::optional<qint64> offset = readU64(p);
    if (!offset) return std::nullopt;
    const QString* topic = topicOf(readU32(p + 8));
    if (!topic) return std::nullopt;
    const std::uint8_t flags = std::uint8_t(p[12]);
    // Held in 64 bits and compared with what is left after the head, so a length that runs past
    // the body is refused before the payload is touched. A 30-byte body can store at most 9
    // payload bytes.
    const qint64 storedLength = readU32(p + 17);
    if (storedLength > body.size() - kMessageHead) return std::nullopt;

    RecordedMessage m;
    m.offsetMicros = *offset;
    m.topic = *topic;
    m.payload = copyPayload ? QByteArray(p + kMessageHead, storedLength)
                            : QByteArray::fromRawData(p + kMessageHead, storedLength);
    m.payloadLength = readU32(p + 13);
    m.qos = MqttQos(flags & qosMask);
    m.retain = flags & retainFlag;
    m.snapshot = flags & snapshotFlag;
    m.truncated = flags & truncatedFlag;
    if (flags & propertiesFlag) {
        // The properties follow the stored payload directly: after 7 payload bytes their length is
        // at 28 and their JSON at 32. The first check covers the length field, the second the text
        // it announces.
        const qint64 at = kMessageHead + storedLength;
        if (body.size() - at < 4) return std::nullopt;
        const qint64 jsonLength = readU32(p + at);
        if (jsonLength > body.size() - at - 4) return std::nullopt;
        try {
            m.properties = RecordedProperties::fromJson(decodeJson(body.sliced(at + 4, jsonLength)));
        } catch (const VlmError&) {
            // Unreadable properties reject the whole message; it is not returned without them.
            return std::nullopt;
        }
    }
    return m;
}

QByteArray RecordCodec::encodeMarker(const RecordingMarker& marker) {
    QByteArray out;
    const qsizetype start = openRecord(out, markerRecord);
    appendU64(out, marker.offsetMicros);
    out.append(encodeJson(ordered_json{{"kind", marker.kind}}));
    closeRecord(out, start);
    return out;
}

std::optional<RecordingMarker> RecordCodec::decodeMarker(QByteArrayView body) {
    if (body.size() < 8) return std::nullopt;
    const std::optional<qint64> offset = readU64(body.data());
    if (!offset) return std::nullopt;
    try {
        const ordered_json json = decodeJson(body.sliced(8));
        const auto kind = json.find("kind");
        // Other keys in the object are ignored, so a marker that carries more than its kind still
        // decodes.
        if (kind == json.end() || !kind->is_string()) return std::nullopt;
        return RecordingMarker{*offset, kind->get<QString>()};
    } catch (const VlmError&) {
        return std::nullopt;
    }
}

QByteArray RecordCodec::encodeFooter(const ordered_json& footer) { return frame(footerRecord, encodeJson(footer)); }

QByteArray RecordCodec::encodeTrailer(qint64 footerPosition) {
    QByteArray out;
    out.reserve(kTrailerSize);
    appendU64(out, footerPosition);
    out.append(kEndMagic, 5);
    return out;
}

std::optional<qint64> RecordCodec::decodeTrailer(QByteArrayView bytes) {
    // The exact size matters because the magic is expected at byte 8, right after the position.
    if (bytes.size() != kTrailerSize || std::memcmp(bytes.data() + 8, kEndMagic, 5) != 0) return std::nullopt;
    return readU64(bytes.data());
}

/*
 * Pins the byte layout of single records and the JSON inside them, without any file. Encoded
 * records are compared with fixed bytes, then decoded again, and then damaged one field at a time
 * to see that decoding refuses them. A framed record is a type byte, a four-byte little-endian
 * body length, the body and a four-byte checksum; decodeMessage takes the body alone, so the tests
 * strip 5 bytes in front and 4 behind. The checksum itself is held against zlib, and the property
 * JSON against literal text.
 */
#include "app/recorder/format/crc32.h"
#include "app/recorder/format/record_codec.h"
#include "app/recorder/format/recorded_properties.h"
#include "recording_test_files.h"
#include "test_values.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace record_codec_test {

using namespace recording_test;

using test_support::hex;

// Topic lookup handed to decodeMessage: index 0 is known, and any other index gives null, which
// makes the message undecodable. The string is static so that the returned pointer stays valid
// after the call.
const QString* onlyTopic(std::uint32_t index) {
    static const QString topic = QStringLiteral("a/b");
    return index == 0 ? &topic : nullptr;
}

// The first value is the published check value of CRC-32 for these nine digits. Passing false as
// the third argument returns the running state without the final step, so that a second call can
// go on from it; the two parts must then give the same value as the whole.
TEST(Crc32, CheckValueAndContinuation) {
    EXPECT_EQ(Crc32::of("123456789"), 0xCBF43926u);
    const std::uint32_t partial = Crc32::of("1234", Crc32::kStart, false);
    EXPECT_EQ(Crc32::of("56789", partial), 0xCBF43926u);
    EXPECT_EQ(Crc32::of(""), 0u);
}

// The vector code takes other paths by length and alignment: every one must
// give zlib's value, whole and continued from any split.
TEST(Crc32, SameAsZlibForEveryLengthAndSplit) {
    QByteArray bytes(5000, Qt::Uninitialized);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    std::uint32_t state = 12345;
    for (char& c : bytes) c = char((state = state * 1103515245u + 12345u) >> 24);
    const auto zlibOf = [](QByteArrayView b) {
        return std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(b.data()), z_size_t(b.size())));
    };
    // The offsets shift the start address to vary its alignment. The furthest byte touched is 7 +
    // 300 = 307, well inside the 5000.
    for (qsizetype offset : {0, 1, 3, 7}) {
        for (qsizetype length = 0; length <= 300; ++length) {
            const QByteArrayView part(bytes.constData() + offset, length);
            ASSERT_EQ(Crc32::of(part), zlibOf(part)) << "offset " << offset << " length " << length;
        }
    }
    for (qsizetype length : {1024, 4095, 4096, 4097, 4999}) {
        const QByteArrayView whole(bytes.constData(), length);
        // Includes an empty head and an empty tail. For length 4096 the splits are 0, 1, 1365,
        // 4095 and 4096.
        for (qsizetype split : {qsizetype(0), qsizetype(1), length / 3, length - 1, length}) {
            const std::uint32_t head = Crc32::of(whole.first(split), Crc32::kStart, false);
            ASSERT_EQ(Crc32::of(whole.sliced(split), head), zlibOf(whole)) << length << " split " << split;
        }
    }
}

// Fixes the format byte for byte, so that a change which would make existing files unreadable
// fails here even if encoder and decoder still agree with each other.
TEST(RecordCodec, GoldenRecords) {
    RecordedMessage on = message(1'500'000, QStringLiteral("a/b"), "on");
    on.qos = MqttQos::atLeastOnce;
    on.retain = true;
    struct Case {
        const char* what;
        QByteArray encoded;
        const char* expected;
    };
    // In the message, 17 hex is a body of 23 bytes: offset (8), topic index (4), flags (1),
    // payload length (4), stored length (4) and the two bytes of "on". Its flags 05 are QoS 1 plus
    // 4 for retain. The trailer has no frame: an eight-byte position and "MQEND", 13 bytes in all.
    const Case cases[] = {
        {"topic", RecordCodec::encodeTopic(0, QStringLiteral("a/b")), "01 07 00 00 00 00 00 00 00 61 2F 62 8D 06 FE 31"},
        {"message", RecordCodec::encodeMessage(on, 0),
         "02 17 00 00 00 60 E3 16 00 00 00 00 00 00 00 00 00 05 02 00 00 00 02 00 00 00 6F 6E 4A D9 0D F1"},
        {"marker", RecordCodec::encodeMarker({2'500'000, QStringLiteral("recovered")}),
         "03 1C 00 00 00 A0 25 26 00 00 00 00 00 7B 22 6B 69 6E 64 22 3A 22 72 65 63 6F 76 65 72 65 64 22 7D 35 90 BC B1"},
        {"trailer", RecordCodec::encodeTrailer(0x1234), "34 12 00 00 00 00 00 00 4D 51 45 4E 44"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.encoded.toHex(' '), hex(c.expected).toHex(' ')) << c.what;
}

TEST(RecordCodec, MessageRoundTripsAndItsBodyHasTheDocumentedSize) {
    MqttMessageProperties props;
    props.contentType = QString();
    RecordedMessage withEmptyContentType = message(7, QStringLiteral("a/b"), "x");
    withEmptyContentType.properties = props;
    // This QoS is not kept by the format: it is written as 0, so the value read back differs from
    // the one put in.
    RecordedMessage failureQos = message(8, QStringLiteral("a/b"), "");
    failureQos.qos = MqttQos::failure;
    RecordedMessage cut = message(9, QStringLiteral("a/b"), "abc");
    cut.payloadLength = 10;
    cut.truncated = true;
    cut.snapshot = true;

    struct Case {
        const char* what;
        RecordedMessage in;
        qsizetype bodyLength;
        MqttQos qosRead;
    };
    // The fixed part of a body is 8 + 4 + 1 + 4 + 4 = 21 bytes. The third case adds one payload
    // byte, a four-byte length and the 18 characters of {"contentType":""}; the last adds the
    // three stored bytes, not the ten declared.
    const Case cases[] = {
        {"empty payload, no properties", message(0, QStringLiteral("a/b"), ""), 21, MqttQos::atMostOnce},
        {"failure QoS reads as at most once", failureQos, 21, MqttQos::atMostOnce},
        {"only an empty content type", withEmptyContentType, 21 + 1 + 4 + 18, MqttQos::atMostOnce},
        {"truncated snapshot", cut, 24, MqttQos::atMostOnce},
    };
    for (const Case& c : cases) {
        const ordered_json json = RecordedProperties::toJson(c.in.properties.value_or(MqttMessageProperties{}));
        const bool with = RecordedProperties::hasContent(c.in.properties);
        const QByteArray record = RecordCodec::encodeMessage(c.in, 0, with ? &json : nullptr);
        // Drops the type and length in front (5 bytes) and the checksum behind (4), which together
        // are the 9.
        const QByteArrayView body = QByteArrayView(record).sliced(5, record.size() - 9);
        EXPECT_EQ(body.size(), c.bodyLength) << c.what;
        const auto back = RecordCodec::decodeMessage(body, onlyTopic);
        ASSERT_TRUE(back) << c.what;
        RecordedMessage expected = c.in;
        expected.qos = c.qosRead;
        // Properties without content are not written, so they come back as unset and not as an
        // empty set.
        if (!with) expected.properties.reset();
        EXPECT_EQ(*back, expected) << c.what;
    }
    const ordered_json json = RecordedProperties::toJson(props);
    EXPECT_EQ(json.dump(), R"({"contentType":""})");
}

// Each case changes a single thing in a body that decodes, and the last line shows that the
// unchanged body does.
TEST(RecordCodec, DamagedBodiesDecodeAsNothing) {
    const QByteArray good = RecordCodec::encodeMessage(message(1, QStringLiteral("a/b"), "on"), 0);
    const QByteArray body = good.mid(5, good.size() - 9);
    QByteArray longerPayload = body;
    longerPayload[17] = 3;  // stored length past the body
    QByteArray otherTopic = body;
    // Byte 8 is the low byte of the topic index; index 1 is unknown to onlyTopic.
    otherTopic[8] = 1;
    QByteArray hugeOffset = body;
    // Sets the top bit of the eight-byte little-endian offset, which turns it negative.
    hugeOffset[7] = char(0x80);
    QByteArray withBrokenProperties = body;
    withBrokenProperties[12] = char(withBrokenProperties[12] | 0x10);  // promises properties, has none
    // Twenty bytes are one short of the fixed part.
    const QByteArray cases[] = {body.first(20), longerPayload, otherTopic, hugeOffset, withBrokenProperties};
    for (const QByteArray& c : cases) EXPECT_FALSE(RecordCodec::decodeMessage(c, onlyTopic)) << c.toHex().constData();
    EXPECT_TRUE(RecordCodec::decodeMessage(body, onlyTopic));
}

TEST(RecordCodec, PrefixAndTrailer) {
    // {"id":"x"} is 10 characters long, which is the length decodePrefix returns. The prefix
    // itself also takes 10 bytes: five of magic, one of version and four of length. That is why
    // nine bytes are refused.
    const QByteArray start = RecordCodec::encodeStart(ordered_json{{"id", "x"}});
    EXPECT_EQ(start.first(6), QByteArray("MQREC\x01", 6));
    EXPECT_EQ(RecordCodec::decodePrefix(start.first(10)), std::optional<std::uint32_t>(10));
    EXPECT_FALSE(RecordCodec::decodePrefix(start.first(9)));
    QByteArray version2 = start;
    version2[5] = 2;
    EXPECT_FALSE(RecordCodec::decodePrefix(version2.first(10)));

    const QByteArray trailer = RecordCodec::encodeTrailer(4660);
    EXPECT_EQ(RecordCodec::decodeTrailer(trailer), std::optional<qint64>(4660));
    EXPECT_FALSE(RecordCodec::decodeTrailer(trailer.first(12)));
    EXPECT_FALSE(RecordCodec::decodeTrailer(trailer.first(12) + "X"));
}

// Refuses invalid UTF-8, a top level that is no object, and text that breaks off, each by an
// exception and not by an empty result.
TEST(RecordCodec, DecodeJsonIsStrict) {
    EXPECT_EQ(RecordCodec::decodeJson(R"({"a":"ü"})")["a"], "ü");
    const QByteArray bad[] = {QByteArray("{\"a\":\"\xff\"}"), QByteArray("[1]"), QByteArray("{\"a\":")};
    for (const QByteArray& b : bad) EXPECT_THROW(RecordCodec::decodeJson(b), FormatException) << b.constData();
}

TEST(RecordCodec, DecodeJsonKeepsOrderTakesTheLastOfARepeatedKeyAndNamesItsErrors) {
    // A footer's per-topic summaries: one member per topic, in the order
    // the topics first came.
    ordered_json wide = ordered_json::object();
    // Counts down, so the order of arrival is not the sorted order, and i in each key keeps the
    // keys distinct. The first key has 20000 % 97 = 18.
    for (int i = 20'000; i > 0; --i) wide["site/" + std::to_string(i % 97) + "/dev/" + std::to_string(i)] = i;
    const ordered_json read = RecordCodec::decodeJson(RecordCodec::encodeJson(ordered_json{{"perTopic", wide}}));
    EXPECT_EQ(read["perTopic"], wide);
    EXPECT_EQ(read["perTopic"].begin().key(), "site/18/dev/20000");

    // A repeated key keeps the place of its first appearance and takes the value of its last.
    const ordered_json repeated = RecordCodec::decodeJson(R"({"b":1,"a":2,"b":3})");
    EXPECT_EQ(repeated.dump(), R"({"b":3,"a":2})");

    struct Case {
        const char* what;
        QByteArray text;
        QString message;  // prefix of the error
    };
    // The nested text has matching brackets, so depth is the one reason to refuse it.
    const Case cases[] = {
        {"cut short", R"({"a":[1,2)", QStringLiteral("The JSON text is malformed: [json.exception.parse_error.101]")},
        {"trailing text", R"({"a":1} x)", QStringLiteral("The JSON text is malformed: [json.exception.parse_error.101]")},
        {"nested too deeply", "{\"a\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}",
         QStringLiteral("The JSON text is nested deeper than 200 levels")},
        {"no object", "[1]", QStringLiteral("The JSON text is no object")},
    };
    for (const Case& c : cases) {
        try {
            RecordCodec::decodeJson(c.text);
            ADD_FAILURE() << c.what;
        } catch (const FormatException& e) {
            EXPECT_TRUE(e.message().startsWith(c.message)) << c.what << ": " << e.message().toStdString();
        }
    }
}

TEST(RecordedProperties, JsonFormAndContent) {
    MqttMessageProperties all;
    all.contentType = QStringLiteral("text/plain");
    all.responseTopic = QStringLiteral("r/t");
    // 00 01 FF becomes "AAH/" in Base64.
    all.correlationData = QByteArray("\x00\x01\xff", 3);
    all.messageExpiryInterval = 60;
    all.payloadFormatUtf8 = true;
    all.userProperties = {{QStringLiteral("k"), QStringLiteral("v1")}, {QStringLiteral("k"), QStringLiteral("v2")}};
    all.subscriptionIdentifiers = {5};
    const ordered_json json = RecordedProperties::toJson(all);
    EXPECT_EQ(json.dump(),
              R"({"contentType":"text/plain","responseTopic":"r/t","correlationData":"AAH/","messageExpiryInterval":60,)"
              R"("payloadFormatUtf8":true,"userProperties":[["k","v1"],["k","v2"]]})");
    MqttMessageProperties back = RecordedProperties::fromJson(json);
    // Subscription identifiers are left out of the JSON, so they cannot come back and are cleared
    // before comparing. For the same reason a set with nothing else in it has no content.
    all.subscriptionIdentifiers.clear();
    EXPECT_EQ(back, all);

    MqttMessageProperties onlyIds;
    onlyIds.subscriptionIdentifiers = {1};
    MqttMessageProperties emptyResponse;
    emptyResponse.responseTopic = QString();
    EXPECT_FALSE(RecordedProperties::hasContent(std::nullopt));
    EXPECT_FALSE(RecordedProperties::hasContent(onlyIds));
    EXPECT_TRUE(RecordedProperties::hasContent(emptyResponse));
}

TEST(RecordedMessage, AtSharesThePayload) {
    RecordedMessage m = message(1, QStringLiteral("t"), QByteArray(1000, 'x'));
    const RecordedMessage shifted = m.at(42);
    EXPECT_EQ(shifted.offsetMicros, 42);
    // Equal addresses show that the payload was shared and not copied; constData is used because
    // data() on a shared array would detach it.
    EXPECT_EQ(shifted.payload.constData(), m.payload.constData());
    EXPECT_EQ(shifted.topic, m.topic);
}

}  // namespace record_codec_test

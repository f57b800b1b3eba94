/*
 * Feeds hand-written MessagePack bytes to PayloadDecoding and compares the resulting JSON text,
 * member names or error messages. Successful rows go through decoding, conversion to
 * JSON-compatible values and compact writing, so a failure can come from each of the three.
 * Failing rows compare the message of the FormatException, including the byte offset where it has
 * one. The key test looks at the decoded value before conversion, and the last test fixes the
 * nesting limit at 200 levels.
 */
#include "app/common/utils/compact_json.h"
#include "app/common/utils/payload_decoding.h"

#include "vlm_kit/src/service/errors.h"

#include "qt_print.h"
#include "test_values.h"

#include <gtest/gtest.h>

namespace message_pack_reader_test {

using test_support::hex;

std::string decodedText(const QByteArray& data) {
    return CompactJson::write(PayloadDecoding::toJsonCompatible(PayloadDecoding::decodeMessagePack(data)));
}

// Only FormatException becomes a text; another exception leaves the helper and fails the test. An
// unexpected success shows up as "(no error)" in the comparison.
QString errorOf(const QByteArray& data) {
    try {
        PayloadDecoding::decodeMessagePack(data);
    } catch (const FormatException& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// 0x91 opens a list of one element, so nestedArrays(2) is 91 91 01, which reads as [[1]].
QByteArray nestedArrays(int levels) { return QByteArray(levels, '\x91') + QByteArray(1, '\x01'); }

// One example of each format family of MessagePack.
TEST(MessagePackReader, EveryFormat) {
    struct Case {
        QByteArray data;
        const char* json;
    };
    // An unsigned integer above the signed 64-bit maximum becomes a text: 7fffffffffffffff stays a
    // number, 8000000000000000 turns into "9223372036854775808". Bytes become 0x text, or an empty
    // text when there are none. Keys that are no texts are written as text, and a repeated key
    // keeps its last value. An extension of type -1 that gives no representable time stays an
    // extension object.
    const std::vector<Case> cases = {
        {hex("00"), "0"},
        {hex("7f"), "127"},
        {hex("e0"), "-32"},
        {hex("ff"), "-1"},
        {hex("cc ff"), "255"},
        {hex("cd ffff"), "65535"},
        {hex("ce ffffffff"), "4294967295"},
        {hex("cf 7fffffffffffffff"), "9223372036854775807"},
        {hex("cf 8000000000000000"), "\"9223372036854775808\""},
        {hex("cf ffffffffffffffff"), "\"18446744073709551615\""},
        {hex("d0 80"), "-128"},
        {hex("d1 8000"), "-32768"},
        {hex("d2 80000000"), "-2147483648"},
        {hex("d3 8000000000000000"), "-9223372036854775808"},
        {hex("ca 3fc00000"), "1.5"},
        {hex("cb bff4000000000000"), "-1.25"},
        {hex("c0"), "null"},
        {hex("c2"), "false"},
        {hex("c3"), "true"},
        {hex("a0"), "\"\""},
        {hex("a3 616263"), "\"abc\""},
        {hex("d9 03 e282ac"), "\"\xe2\x82\xac\""},
        {hex("da 0001 61"), "\"a\""},
        {hex("db 00000001 61"), "\"a\""},
        {hex("c4 00"), "\"\""},
        {hex("c4 02 00ff"), "\"0x00ff\""},
        {hex("c5 0001 10"), "\"0x10\""},
        {hex("c6 00000001 10"), "\"0x10\""},
        {hex("90"), "[]"},
        {hex("93 010203"), "[1,2,3]"},
        {hex("dc 0002 c0 c3"), "[null,true]"},
        {hex("dd 00000001 a161"), "[\"a\"]"},
        {hex("80"), "{}"},
        {hex("81 a161 01"), R"({"a":1})"},
        {hex("82 a7636f6d70616374 c3 a6736368656d61 00"), R"({"compact":true,"schema":0})"},
        {hex("de 0001 01 02"), R"({"1":2})"},
        {hex("df 00000001 c0 c2"), R"({"null":false})"},
        {hex("82 a161 01 a161 02"), R"({"a":2})"},
        {hex("d4 05 aa"), R"({"ext":5,"data":"0xaa"})"},
        {hex("d5 fe 0102"), R"({"ext":-2,"data":"0x0102"})"},
        {hex("d6 01 01020304"), R"({"ext":1,"data":"0x01020304"})"},
        {hex("d7 01 0102030405060708"), R"({"ext":1,"data":"0x0102030405060708"})"},
        {hex("d8 01 0102030405060708090a0b0c0d0e0f10"), R"({"ext":1,"data":"0x0102030405060708090a0b0c0d0e0f10"})"},
        {hex("c7 00 07"), R"({"ext":7,"data":""})"},
        {hex("c8 0001 07 ff"), R"({"ext":7,"data":"0xff"})"},
        {hex("c9 00000001 07 ff"), R"({"ext":7,"data":"0xff"})"},
        // Timestamps: 32-bit seconds, 64-bit (30-bit nanoseconds, 34-bit seconds), 96-bit.
        {hex("d6 ff 6553f100"), "\"2023-11-14T22:13:20.000Z\""},
        {hex("d7 ff 77359400 00000001"), "\"1970-01-01T00:00:01.500Z\""},
        {hex("d7 ff 00000ffc 00000001"), "\"1970-01-01T00:00:01.000001Z\""},  // 1023 ns cut to 1 µs
        {hex("c7 0c ff 00000000 ffffffffffffffff"), "\"1969-12-31T23:59:59.000Z\""},
        {hex("c7 0c ff 00000000 000007dba8218001"), R"({"ext":-1,"data":"0x00000000000007dba8218001"})"},
        {hex("d4 ff 01"), R"({"ext":-1,"data":"0x01"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodedText(c.data), c.json) << c.data.toHex().toStdString();
    }
}

// Keys that are lists or maps, as CborReader's tests describe them.
TEST(MessagePackReader, KeysInsideKeysKeepTheirTexts) {
    struct Case {
        QByteArray data;
        const char* key;  // the text of the one member of the decoded map
    };
    // In 81 81 a161 01 02 the outer map has one member whose key is the map {"a":1} and whose
    // value is 2. A map used as a key inside another key stands there unquoted, as in {{"a":1}:2},
    // so its quotes are not escaped again. The row with NaN expects a looser notation, with blanks
    // and b without quotes.
    const std::vector<Case> cases = {
        {hex("81 81 a161 01 02"), R"({"a":1})"},
        {hex("81 92 01 02 03"), "[1,2]"},
        {hex("81 81 81 a161 01 02 03"), R"({{"a":1}:2})"},
        {hex("81 91 81 91 01 02 03"), "[{[1]:2}]"},
        {hex("81 81 81 a2225c 01 02 03"), R"({{"\"\\":1}:2})"},
        {hex("81 81 81 c401ff 01 02 03"), R"({{"0xff":1}:2})"},
        {hex("81 81 d401aa 01 02"), R"({{"ext":1,"data":"0xaa"}:1})"},
        {hex("81 82 81 a161 01 02 a162 cb7ff8000000000000 03"), R"({{"a":1}: 2, b: NaN})"},
    };
    for (const Case& c : cases) {
        const ordered_json v = PayloadDecoding::decodeMessagePack(c.data);
        // These checks end the test on failure, because begin().key() below needs an object with
        // at least one member.
        ASSERT_TRUE(v.is_object()) << c.data.toHex().toStdString();
        ASSERT_EQ(v.size(), 1u) << c.data.toHex().toStdString();
        EXPECT_EQ(v.begin().key(), c.key) << c.data.toHex().toStdString();
    }
}

TEST(MessagePackReader, ErrorsNameTheirOffsets) {
    struct Case {
        QByteArray data;
        const char* message;
    };
    // An early end is reported at the byte where data was missing: dc 0005 01 announces five
    // elements but stops after four bytes, so the offset is 4. Lengths such as ffffffff must fail
    // the same way, however much they announce. A bad text is reported with the offset just behind
    // it, so c3 28 at bytes 2 and 3 gives "before byte 4".
    const std::vector<Case> cases = {
        {QByteArray(), "The data ends early at byte 0"},
        {hex("c1"), "Unknown MessagePack type 0xc1 at byte 0"},
        {hex("92 01 c1"), "Unknown MessagePack type 0xc1 at byte 2"},
        {hex("01 02"), "1 bytes follow the end of the data at byte 1"},
        {hex("dc 0005 01"), "The data ends early at byte 4"},
        {hex("dd ffffffff"), "The data ends early at byte 5"},
        {hex("de 0002 0102"), "The data ends early at byte 5"},
        {hex("df 7fffffff"), "The data ends early at byte 5"},
        {hex("93 01 02"), "The data ends early at byte 3"},
        {hex("a2 61"), "The data ends early at byte 2"},
        {hex("a1 ff"), "A text is no valid UTF-8 before byte 2"},
        {hex("92 a2 c328 01"), "A text is no valid UTF-8 before byte 4"},
        {hex("cd 01"), "The data ends early at byte 2"},
        {hex("c4 05 00"), "The data ends early at byte 3"},
        {hex("c6 ffffffff"), "The data ends early at byte 5"},
        {hex("d8 01 00"), "The data ends early at byte 3"},
        {hex("cb 00"), "The data ends early at byte 2"},
        {QByteArray(1, '\x91') + nestedArrays(200), "The data is nested too deep"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.data), QString::fromLatin1(c.message)) << c.data.toHex().toStdString();
    }
}

TEST(MessagePackReader, NestingOf200PassesAnd201Fails) {
    EXPECT_EQ(decodedText(nestedArrays(200)), std::string(200, '[') + "1" + std::string(200, ']'));
    EXPECT_EQ(errorOf(nestedArrays(201)), QStringLiteral("The data is nested too deep"));
    // 81 a0 opens a map with one member under an empty name, and the next map is its value. Depth
    // must therefore count through map values as well as through lists.
    QByteArray maps;
    for (int i = 0; i < 201; ++i) maps += hex("81 a0");
    maps += hex("01");
    EXPECT_EQ(errorOf(maps), QStringLiteral("The data is nested too deep"));
}

}  // namespace message_pack_reader_test

/*
 * Feeds CBOR bytes, mostly written as hex, to the decoder and checks the result or the error
 * message. Valid input usually passes through decoding, conversion to JSON-compatible values and
 * compact writing, and the final text is compared. Tests about number types, key names and large
 * maps look at the decoded value directly. Malformed input must raise a FormatException whose
 * message is compared in full, including the byte offset where it has one. The tests share no
 * state.
 */
#include "app/common/utils/compact_json.h"
#include "app/common/utils/payload_decoding.h"

#include "vlm_kit/src/service/errors.h"

#include "qt_print.h"
#include "test_values.h"

#include <gtest/gtest.h>

namespace cbor_reader_test {

using test_support::hex;

// Runs three steps in a row, so a mismatch can come from the decoder, the conversion or the
// writer.
std::string decodedText(const char* hexText) {
    return CompactJson::write(PayloadDecoding::toJsonCompatible(PayloadDecoding::decodeCbor(hex(hexText))));
}

// Returns a marker text when nothing is thrown, so that a missing error shows up as an ordinary
// mismatch. Exceptions of another type pass through and fail the test.
QString errorOf(const QByteArray& data) {
    try {
        PayloadDecoding::decodeCbor(data);
    } catch (const FormatException& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// 0x81 opens an array of one element and 0x01 is the integer 1, so two levels give 81 81 01, which
// is [[1]].
QByteArray nestedArrays(int levels) { return QByteArray(levels, '\x81') + QByteArray(1, '\x01'); }

// Every example of RFC 8949 Appendix A, as its JSON-compatible compact text.
TEST(CborReader, Rfc8949AppendixAExamples) {
    struct Case {
        const char* hex;
        const char* json;
    };
    // Values without an exact JSON form become texts: integers outside the 64-bit range, NaN and
    // the infinities, byte strings as 0x and hex digits, and simple values by number. A negative
    // integer is stored as n and means -1 - n, so 3b with eight ff bytes is -1 - (2^64 - 1) =
    // -2^64. An empty byte string gives the same "" as an empty text, and undefined becomes null.
    // Whole floats keep their ".0" so that they stay apart from integers.
    const std::vector<Case> cases = {
        {"00", "0"},
        {"01", "1"},
        {"0a", "10"},
        {"17", "23"},
        {"1818", "24"},
        {"1819", "25"},
        {"1864", "100"},
        {"1903e8", "1000"},
        {"1a000f4240", "1000000"},
        {"1b000000e8d4a51000", "1000000000000"},
        {"1bffffffffffffffff", "\"18446744073709551615\""},
        {"c249010000000000000000", "\"18446744073709551616\""},
        {"3bffffffffffffffff", "\"-18446744073709551616\""},
        {"c349010000000000000000", "\"-18446744073709551617\""},
        {"20", "-1"},
        {"29", "-10"},
        {"3863", "-100"},
        {"3903e7", "-1000"},
        {"f90000", "0.0"},
        {"f98000", "-0.0"},
        {"f93c00", "1.0"},
        {"fb3ff199999999999a", "1.1"},
        {"f93e00", "1.5"},
        {"f97bff", "65504.0"},
        {"fa47c35000", "100000.0"},
        {"fa7f7fffff", "3.4028234663852886e+38"},
        {"fb7e37e43c8800759c", "1e+300"},
        {"f90001", "5.960464477539063e-8"},
        {"f90400", "0.00006103515625"},
        {"f9c400", "-4.0"},
        {"fbc010666666666666", "-4.1"},
        {"f97c00", "\"Infinity\""},
        {"f97e00", "\"NaN\""},
        {"f9fc00", "\"-Infinity\""},
        {"fa7f800000", "\"Infinity\""},
        {"fa7fc00000", "\"NaN\""},
        {"faff800000", "\"-Infinity\""},
        {"fb7ff0000000000000", "\"Infinity\""},
        {"fb7ff8000000000000", "\"NaN\""},
        {"fbfff0000000000000", "\"-Infinity\""},
        {"f4", "false"},
        {"f5", "true"},
        {"f6", "null"},
        {"f7", "null"},
        {"f0", "\"simple(16)\""},
        {"f8ff", "\"simple(255)\""},
        {"c074323031332d30332d32315432303a30343a30305a", "\"2013-03-21T20:04:00Z\""},
        {"c11a514b67b0", "\"2013-03-21T20:04:00.000Z\""},
        {"c1fb41d452d9ec200000", "\"2013-03-21T20:04:00.500Z\""},
        {"d74401020304", "\"0x01020304\""},
        {"d818456449455446", "\"0x6449455446\""},
        {"d82076687474703a2f2f7777772e6578616d706c652e636f6d", "\"http://www.example.com\""},
        {"40", "\"\""},
        {"4401020304", "\"0x01020304\""},
        {"60", "\"\""},
        {"6161", "\"a\""},
        {"6449455446", "\"IETF\""},
        {"62225c", R"("\"\\")"},
        {"62c3bc", "\"\xc3\xbc\""},
        {"63e6b0b4", "\"\xe6\xb0\xb4\""},
        {"64f0908591", "\"\xf0\x90\x85\x91\""},
        {"80", "[]"},
        {"83010203", "[1,2,3]"},
        {"8301820203820405", "[1,[2,3],[4,5]]"},
        {"98190102030405060708090a0b0c0d0e0f101112131415161718181819",
         "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]"},
        {"a0", "{}"},
        {"a201020304", R"({"1":2,"3":4})"},
        {"a26161016162820203", R"({"a":1,"b":[2,3]})"},
        {"826161a161626163", R"(["a",{"b":"c"}])"},
        {"a56161614161626142616361436164614461656145", R"({"a":"A","b":"B","c":"C","d":"D","e":"E"})"},
        {"5f42010243030405ff", "\"0x0102030405\""},
        {"7f657374726561646d696e67ff", "\"streaming\""},
        {"9fff", "[]"},
        {"9f018202039f0405ffff", "[1,[2,3],[4,5]]"},
        {"9f01820203820405ff", "[1,[2,3],[4,5]]"},
        {"83018202039f0405ff", "[1,[2,3],[4,5]]"},
        {"83019f0203ff820405", "[1,[2,3],[4,5]]"},
        {"9f0102030405060708090a0b0c0d0e0f101112131415161718181819ff",
         "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]"},
        {"bf61610161629f0203ffff", R"({"a":1,"b":[2,3]})"},
        {"826161bf61626163ff", R"(["a",{"b":"c"}])"},
        {"bf6346756ef563416d7421ff", R"({"Fun":true,"Amt":-2})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodedText(c.hex), c.json) << c.hex;
    }
}

TEST(CborReader, IntegersStayIntegersAndFloatsStayFloats) {
    const ordered_json v = PayloadDecoding::decodeCbor(hex("82 01 f93c00"));
    // The types are checked because the JSON library treats 1 and 1.0 as equal, so comparing
    // values would not tell them apart.
    EXPECT_TRUE(v[0].is_number_integer());
    EXPECT_TRUE(v[1].is_number_float());
}

TEST(CborReader, TagsOnOtherItemsAreDroppedAndDatesKeepMicroseconds) {
    EXPECT_EQ(decodedText("c11a6553f100"), "\"2023-11-14T22:13:20.000Z\"");  // 1,700,000,000
    // Tag 2 makes a big integer from the bytes, and the result is a text even when the number is
    // small.
    EXPECT_EQ(decodedText("c2 41 05"), "\"5\"");
    // Tag 3 means -1 - n, here -1 - 5.
    EXPECT_EQ(decodedText("c3 41 05"), "\"-6\"");
    // No bytes at all count as zero.
    EXPECT_EQ(decodedText("c2 40"), "\"0\"");
    // The fraction grows to six digits only when the microseconds need it; the date above has
    // three.
    EXPECT_EQ(decodedText("c1 fb 3ff000010c6f7a0b"), "\"1970-01-01T00:00:01.000001Z\"");  // 1.000001 s
    EXPECT_EQ(decodedText("c1 6161"), "\"a\"");               // tag 1 on a text
    EXPECT_EQ(decodedText("c2 01"), "1");                      // tag 2 on an integer
    // One second past the last valid date, the tag is dropped and the plain integer stays.
    EXPECT_EQ(decodedText("c1 1b 000007dba8218001"), "8640000000001");  // beyond the date range
    // The last valid date is 100,000,000 days after 1970; its year needs more than four digits, so
    // it is written with a sign and six digits.
    EXPECT_EQ(decodedText("c1 1b 000007dba8218000"), "\"+275760-09-13T00:00:00.000Z\"");  // 8.64e12 s
}

// Keys are compared by value first and turned into texts afterwards. In the case with 1, "1" and
// 1.0, the integer 1 gets 10 and 1.0 replaces it with 30, while the text "1" holds 20 as a
// separate entry. Both entries then have the name "1", and the later one wins, which leaves 20.
TEST(CborReader, MapKeysBecomeTexts) {
    // Integer, byte-string, boolean, null, float and array keys.
    EXPECT_EQ(decodedText("a6 01 61 61  42 0102 01  f5 02  f6 03  f93e00 04  820102 05"),
              R"({"1":"a","0x0102":1,"true":2,"null":3,"1.5":4,"[1,2]":5})");
    // A byte-string value.
    EXPECT_EQ(decodedText("a1 6161 43 00ff10"), R"({"a":"0x00ff10"})");
    // A repeated key keeps its first place and its last value.
    EXPECT_EQ(decodedText("a3 6161 01 6162 02 6161 03"), R"({"a":3,"b":2})");
    // 1 and 1.0 are the same key; the text "1" is another key with the same text.
    EXPECT_EQ(decodedText("a3 01 0a 6131 14 f93c00 181e"), R"({"1":20})");
    // A NaN key has no JSON text: its plain form.
    EXPECT_EQ(decodedText("a1 f97e00 01"), R"({"NaN":1})");
}

// A map key that is itself a list or map keeps the texts of the list or map
// keys inside it as they are: each text is built once, never escaped again.
TEST(CborReader, KeysInsideKeysKeepTheirTexts) {
    struct Case {
        const char* hex;
        const char* key;  // the text of the one member of the decoded map
    };
    // In the second case the outer key is a map whose own key is {"a":1}. That text goes in
    // unquoted, giving {{"a":1}:2}, which is no valid JSON but stays readable. Quoting it again
    // would add more backslashes at each level. NaN or Infinity inside a key switches it to the
    // plain form, which has a space after each colon and comma and no quotes around texts, yet a
    // key text already built inside it stays unchanged.
    const std::vector<Case> cases = {
        {"a1 a1 6161 01 02", R"({"a":1})"},
        {"a1 a1 a1 6161 01 02 03", R"({{"a":1}:2})"},
        {"a1 a1 a1 a1 6161 01 02 03 04", R"({{{"a":1}:2}:3})"},
        {"a1 81 a1 81 01 02 03", "[{[1]:2}]"},                        // lists and maps mixed
        {"a1 a1 6161 a1 8101 02 03", R"({"a":{[1]:2}})"},             // a key text in a value
        {"a1 a1 a1 62225c 01 02 03", R"({{"\"\\":1}:2})"},         // escapes of the innermost text, once
        {"a1 a1 a1 41ff 01 02 03", R"({{"0xff":1}:2})"},
        {"a1 a2 8101 01 635b315d 02 03", "{[1]:2}"},                  // two keys of one text: the first name
        {"a1 a2 a1 6161 01 02 6162 f97e00 03", R"({{"a":1}: 2, b: NaN})"},  // the plain form quotes nothing
        {"a1 82 a1 8101 02 f97c00 03", "[{[1]: 2}, Infinity]"},
        {"a1 d9d9f7 a1 a1 6161 01 02 03", R"({{"a":1}:2})"},         // a tag in between
        {"a1 9f bf 9f01ff 02 ff ff 03", "[{[1]:2}]"},                  // indefinite lengths
    };
    for (const Case& c : cases) {
        const ordered_json v = PayloadDecoding::decodeCbor(hex(c.hex));
        ASSERT_TRUE(v.is_object()) << c.hex;
        // Stops here on an empty map, since begin() below would then have no member to read.
        ASSERT_EQ(v.size(), 1u) << c.hex;
        EXPECT_EQ(v.begin().key(), c.key) << c.hex;
    }
}

TEST(CborReader, LargeMapsKeepOrderAndLastValues) {
    // b9 announces a pair count in two bytes, and 0x0190 is 400.
    QByteArray data = hex("b90190");  // 400 pairs
    // Each key from 0 to 199 comes twice, with i as its value: key 0 gets 0 and later 200, key 199
    // gets 199 and later 399. The prefix 19 means a two-byte integer, high byte first. It is used
    // for small numbers too, so the reader must accept encodings longer than necessary.
    for (int i = 0; i < 400; ++i) {
        data += hex("19");
        data += char((i % 200) >> 8);
        data += char(i % 200);
        data += hex("19");
        data += char(i >> 8);
        data += char(i & 0xFF);
    }
    const ordered_json v = PayloadDecoding::decodeCbor(data);
    // The 400 pairs collapse to 200, because a repeated key replaces the value and adds no member.
    ASSERT_EQ(v.size(), 200u);
    // Key 0 keeps its first place although its value was replaced halfway through.
    EXPECT_EQ(v.begin().key(), "0");
    EXPECT_EQ(v["0"], 200);
    EXPECT_EQ(v["199"], 399);
}

TEST(CborReader, ErrorsNameTheirOffsets) {
    struct Case {
        QByteArray data;
        const char* message;
    };
    // An invalid item is reported at its first byte, and data that ends early at the length of the
    // input: 1a 0001 lacks two of four bytes and gives 3. A bad text is reported at the position
    // after its bytes: in 82 62 c328 01 the text fills bytes 2 and 3, so the message says 4. Each
    // chunk of an indefinite text must be valid UTF-8 by itself, so c3 and bc fail apart although
    // together they form one character. The last case adds one array around 200 others.
    const std::vector<Case> cases = {
        {QByteArray(), "The data ends early at byte 0"},
        {hex("ff"), "Unexpected break at byte 0"},
        {hex("0102"), "1 bytes follow the end of the data at byte 1"},
        {hex("8101 0203"), "2 bytes follow the end of the data at byte 2"},
        {hex("1c"), "Invalid CBOR item at byte 0"},
        {hex("81 1f"), "Invalid CBOR item at byte 1"},
        {hex("3f"), "Invalid CBOR item at byte 0"},
        {hex("df"), "Invalid CBOR item at byte 0"},
        {hex("82 fc"), "Invalid CBOR item at byte 1"},
        {hex("5c"), "Invalid CBOR item at byte 0"},
        {hex("82 01 ff"), "Unexpected break at byte 2"},
        {hex("a1 ff"), "Unexpected break at byte 1"},
        {hex("a1 01 ff"), "A map entry has no value at byte 2"},
        {hex("bf 01 ff"), "A map entry has no value at byte 2"},
        {hex("5f 01 ff"), "Invalid chunk of an indefinite length string at byte 1"},
        {hex("5f 4101 6161 ff"), "Invalid chunk of an indefinite length string at byte 3"},
        {hex("7f 4100 ff"), "Invalid chunk of an indefinite length string at byte 1"},
        {hex("61 ff"), "A text is no valid UTF-8 before byte 2"},
        {hex("82 62 c328 01"), "A text is no valid UTF-8 before byte 4"},
        {hex("63 eda080"), "A text is no valid UTF-8 before byte 4"},  // a surrogate
        {hex("7f 61c3 61bc ff"), "A text is no valid UTF-8 before byte 3"},  // split character
        {hex("1a 0001"), "The data ends early at byte 3"},
        {hex("45 01"), "The data ends early at byte 2"},
        {hex("5b ffffffffffffffff"), "The data ends early at byte 9"},
        {hex("9b 8000000000000000"), "The data ends early at byte 9"},
        {hex("9a ffffffff 01"), "The data ends early at byte 6"},
        {hex("9f 01"), "The data ends early at byte 2"},
        {hex("f8"), "The data ends early at byte 1"},
        {hex("c1 ff"), "Unexpected break at byte 1"},
        {hex("81") + nestedArrays(200), "The data is nested too deep"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.data), QString::fromLatin1(c.message)) << c.data.toHex().toStdString();
    }
}

TEST(CborReader, NestingOf200PassesAnd201Fails) {
    // The helper takes hex text, so the raw bytes are converted to hex first.
    EXPECT_EQ(decodedText(nestedArrays(200).toHex().constData()), std::string(200, '[') + "1" + std::string(200, ']'));
    EXPECT_EQ(errorOf(nestedArrays(201)), QStringLiteral("The data is nested too deep"));
    // Tags count as levels too.
    EXPECT_EQ(errorOf(QByteArray(201, '\xc6') + QByteArray(1, '\x01')), QStringLiteral("The data is nested too deep"));
    // The 200 tags use up the whole depth allowance but leave no trace in the result.
    EXPECT_EQ(decodedText((QByteArray(200, '\xc6') + QByteArray(1, '\x01')).toHex().constData()), "1");
}

// The headers claim 2^63 - 1 elements, pairs or bytes. Reserving memory for that number would fail
// before the missing data is noticed, so the error must come from reading past the end.
TEST(CborReader, HostileCountsFailWithoutAllocatingAhead) {
    // Four-billion-element array and map with nothing behind them.
    EXPECT_EQ(errorOf(hex("9b 7fffffffffffffff")), QStringLiteral("The data ends early at byte 9"));
    // The key 1 at byte 9 is read, and the data ends where its value should start, hence byte 10.
    EXPECT_EQ(errorOf(hex("bb 7fffffffffffffff 01")), QStringLiteral("The data ends early at byte 10"));
    // A byte string's length must be compared with what is left before copying, and the offset is
    // the end of the nine-byte header.
    EXPECT_EQ(errorOf(hex("5b 7fffffffffffffff")), QStringLiteral("The data ends early at byte 9"));
}

}  // namespace cbor_reader_test

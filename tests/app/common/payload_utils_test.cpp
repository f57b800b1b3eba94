/*
 * Pins how raw payload bytes are classified and turned into text. A table pairs bytes with the
 * expected type, a set of strings is parsed or refused as coordinates, and the two byte-to-text
 * conversions are compared with exact results. The tests share no state, so a case can be added to
 * one without touching the others.
 */
#include "app/common/utils/payload_utils.h"

#include "qt_print.h"

#include <gtest/gtest.h>

namespace payload_utils_test {

TEST(PayloadUtils, DetectPayloadType) {
    struct Case {
        QByteArray payload;
        PayloadType type;
    };
    const std::vector<Case> cases = {
        {"42", PayloadType::Number},
        {" -1.5e3 \n", PayloadType::Number},
        {".5", PayloadType::Number},
        {"NaN", PayloadType::Number},
        {"Infinity", PayloadType::Number},
        {"-Infinity", PayloadType::Number},
        {"1e", PayloadType::Text},
        {"0x10", PayloadType::Text},
        {"{\"a\": 1}", PayloadType::Json},
        {"  {\"a\": [1, {}]}  ", PayloadType::Json},
        {"{\"a\":\"\xff\"}", PayloadType::Json},  // malformed bytes read as U+FFFD
        {"[1, 2]", PayloadType::Text},           // arrays are not recognised here
        {" [1]", PayloadType::Text},
        {"{bad", PayloadType::Text},
        {QByteArray("\x89PNG\r\n\x1a\n", 8), PayloadType::Image},
        {QByteArray("\x89PN", 3), PayloadType::Text},
        {QByteArray("\xff\xd8\xff\xe0", 4), PayloadType::Image},
        {QByteArray("\xff\xd8\xff", 3), PayloadType::Image},
        {"48.1,11.5", PayloadType::GnssCoordinates},
        {"hello", PayloadType::Text},
        {"", PayloadType::Text},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PayloadUtils::detectPayloadType(c.payload), c.type) << c.payload.toStdString();
    }
}

TEST(PayloadUtils, TryParseCoordinates) {
    // The parentheses around the braced position keep its comma from splitting the macro's
    // arguments.
    EXPECT_EQ(PayloadUtils::tryParseCoordinates(QStringLiteral("48.1,11.5")), (MapPosition{48.1, 11.5}));
    EXPECT_EQ(PayloadUtils::tryParseCoordinates(QStringLiteral("-33.9 , 151.2")), (MapPosition{-33.9, 151.2}));
    // Both limits belong to the range: 90 and -180 parse, while 91 and 180.5 below are refused.
    EXPECT_EQ(PayloadUtils::tryParseCoordinates(QStringLiteral("90,-180")), (MapPosition{90, -180}));
    for (const char* text : {"91,0", "0,180.5", "1,2,3", "NaN,NaN", "1", "", "a,b", "Infinity,0", "1,"}) {
        EXPECT_FALSE(PayloadUtils::tryParseCoordinates(QString::fromLatin1(text))) << text;
    }
}

TEST(PayloadUtils, TextConversions) {
    EXPECT_EQ(PayloadUtils::safePayloadToString("gr\xc3\xbc\xc3\x9f"), QStringLiteral("grüß"));
    // One U+FFFD per maximal ill-formed subsequence.
    EXPECT_EQ(PayloadUtils::safePayloadToString("a\xe2\x82" "b"), QStringLiteral("a\uFFFDb"));
    // 0x80 cannot follow 0xF0, so the two bytes are separate errors and give two U+FFFD; the cut
    // sequence above is a valid beginning and gives one.
    EXPECT_EQ(PayloadUtils::safePayloadToString("\xf0\x80x"), QStringLiteral("\uFFFD\uFFFDx"));
    EXPECT_EQ(PayloadUtils::safePayloadToString("\xef\xbb\xbf" "a"), QStringLiteral("\uFEFFa"));

    EXPECT_EQ(PayloadUtils::toUtf8OrHex("gr\xc3\xbc\xc3\x9f"), QStringLiteral("grüß"));
    // The explicit length keeps the leading zero byte from ending the array. One invalid byte,
    // 0xff, turns the whole payload into hex.
    EXPECT_EQ(PayloadUtils::toUtf8OrHex(QByteArray("\x00\xff\x10", 3)), QStringLiteral("00 ff 10"));
    EXPECT_EQ(PayloadUtils::toUtf8OrHex(QByteArray()), QString());
}

}  // namespace payload_utils_test

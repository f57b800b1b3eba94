/*
 * Checks how Qt texts, bytes, optionals and DateTime convert to JSON and back, and that the
 * json_read helpers throw a TypeError for a value of the wrong type or a missing one.
 */
#include "app/common/utils/json_qt.h"
#include "app/common/utils/json_read.h"

#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace json_qt_test {

TEST(JsonQt, TextBytesTimesAndOptionalsRoundTrip) {
    ordered_json j;
    j["text"] = QStringLiteral("Grüße ✓");
    // The length must be given, since the data starts with a zero byte. The three bytes travel as
    // Base64, 00 01 ff giving AAH/.
    j["bytes"] = QByteArray("\x00\x01\xff", 3);
    j["time"] = DateTime::utc(2024, 5, 1, 8, 30, 0, 0, 5);
    j["none"] = std::optional<QString>();
    j["some"] = std::optional<QString>(QStringLiteral("x"));
    EXPECT_EQ(j.dump(), R"({"text":"Grüße ✓","bytes":"AAH/","time":"2024-05-01T08:30:00.000005Z","none":null,"some":"x"})");

    EXPECT_EQ(j["text"].get<QString>(), QStringLiteral("Grüße ✓"));
    EXPECT_EQ(j["bytes"].get<QByteArray>(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(j["time"].get<DateTime>(), DateTime::utc(2024, 5, 1, 8, 30, 0, 0, 5));
    EXPECT_FALSE(j["none"].get<std::optional<QString>>().has_value());
    EXPECT_EQ(j["some"].get<std::optional<QString>>(), QStringLiteral("x"));
}

TEST(JsonRead, NamesTheKeyThatCannotBeRead) {
    const ordered_json j = ordered_json::parse(R"({"n": "7", "b": 1, "s": null})");
    try {
        json_read::requireInteger(j, "n");
        FAIL();
    } catch (const TypeError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("\"n\" must be a number, not string"));
    }
    EXPECT_THROW(json_read::optionalBool(j, "b"), TypeError);
    // A required text may be neither null nor absent, whereas optionalString reads null as no
    // value.
    EXPECT_THROW(json_read::requireString(j, "s"), TypeError);
    EXPECT_THROW(json_read::requireString(j, "absent"), TypeError);
    EXPECT_FALSE(json_read::optionalString(j, "s").has_value());
}

}  // namespace json_qt_test

/*
 * Checks the fixed palette of default colours, the random draw from it and the JSON form of a
 * colour. The reader takes looser input than the writer gives: one non-negative integer is
 * written, while fractions and negative numbers are read too, and a string or a missing number
 * throws.
 */
#include "app/messages/topic_color.h"

#include <gtest/gtest.h>
#include <set>

namespace topic_color_test {

TEST(TopicColor, DefaultPaletteInItsOrder) {
    const std::vector<quint32> expected{0xFF3F51B5, 0xFF2196F3, 0xFFE91E63, 0xFFFFD740, 0xFF673AB7, 0xFFFF9800,
                                        0xFFFF5722, 0xFF795548, 0xFF4CAF50, 0xFF009688, 0xFFCDDC39};
    ASSERT_EQ(TopicColor::defaultColors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(TopicColor::defaultColors[i].color, expected[i]) << i;
}

TEST(TopicColor, RandomDrawsEveryDefaultColourAndNothingElse) {
    std::set<quint32> seen;
    // With eleven colours and an even draw, the chance that 2000 draws miss one is negligible.
    for (int i = 0; i < 2000; ++i) seen.insert(TopicColor::random().color);
    std::set<quint32> palette;
    for (const auto& c : TopicColor::defaultColors) palette.insert(c.color);
    EXPECT_EQ(seen, palette);
}

TEST(TopicColor, JsonIsTheArgbValueAsANonNegativeInteger) {
    EXPECT_EQ(TopicColor(0xFF3F51B5).toJson().dump(), R"({"color":4282339765})");
}

TEST(TopicColor, ReaderTruncatesAnyNumberToItsChannels) {
    struct Case {
        const char* json;
        quint32 expected;
    };
    // The fraction is dropped, and -16777216 wraps modulo 2^32 to 0xFF000000. A zero alpha is
    // kept, so 255 stays 0x000000FF.
    const Case cases[] = {
        {R"({"color":4282339765})", 0xFF3F51B5},
        {R"({"color":4282339765.9})", 0xFF3F51B5},
        {R"({"color":-16777216})", 0xFF000000},  // a signed 32-bit ARGB value
        {R"({"color":255, "other":1})", 0x000000FF},
    };
    for (const auto& c : cases) EXPECT_EQ(TopicColor::fromJson(ordered_json::parse(c.json)).color, c.expected) << c.json;
    EXPECT_ANY_THROW(TopicColor::fromJson(ordered_json::parse(R"({"color":"red"})")));
    EXPECT_ANY_THROW(TopicColor::fromJson(ordered_json::parse(R"({})")));
}

}  // namespace topic_color_test

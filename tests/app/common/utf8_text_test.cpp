#include "app/common/utils/utf8_text.h"

#include <gtest/gtest.h>

namespace utf8_text_test {

TEST(Utf8Text, StrictDecodingReportsMalformedInput) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases{
        {"", true},
        {"plain", true},
        {"\xC3\xA4", true},             // ä
        {"\xF0\x9F\x98\x80", true},     // an emoji, a surrogate pair in UTF-16
        {"\xC3\x28", false},            // a cut sequence
        {"\xC0\xAF", false},            // overlong
        {"\xED\xA0\x80", false},        // an encoded surrogate
        {"\xF4\x90\x80\x80", false},    // above U+10FFFF
        {"ok\xFF", false},
    };
    for (const auto& c : cases) {
        const auto text = Utf8Text::decodeStrict(std::string_view(c.bytes));
        EXPECT_EQ(text.has_value(), c.valid) << c.bytes;
        if (text) {
            EXPECT_EQ(text->toUtf8().toStdString(), c.bytes);
        }
    }
}

}  // namespace utf8_text_test

/*
 * Checks the text form of doubles in both directions. Writing yields the shortest digits that
 * still identify the value and marks it as a floating-point number with a fraction or an exponent;
 * a variant writes smaller whole values as plain integers. Reading accepts looser spellings and
 * returns no value for malformed text.
 */
#include "app/common/utils/double_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace double_text_test {

TEST(DoubleText, ShortestTextWithFractionOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain digits are used from 0.000001 up to below 1e21, with ".0" added to whole values;
    // outside that span an exponent takes over, as 1e-7 and 1e+21 show.
    const std::vector<Case> cases = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {10.0, "10.0"},
        {0.25, "0.25"},
        {-4.1, "-4.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DoubleText::toText(c.value), c.text);
    }
}

TEST(DoubleText, Parse) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A number too large becomes infinity and one too small becomes 0.0, neither being an error. A
    // zero mantissa stays zero however large its exponent is.
    const std::vector<Case> cases = {
        {"42", 42.0},
        {" -1.5e3 ", -1500.0},
        {"+7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E2", 100.0},
        {"1e+2", 100.0},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"0.00000e999999999999", 0.0},
        {"", std::nullopt},
        {" ", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"1 2", std::nullopt},
        {"1,5", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DoubleText::parse(c.text), c.value) << c.text;
    }
    // Tested apart from the table because NaN does not compare equal to itself.
    EXPECT_TRUE(std::isnan(*DoubleText::parse("NaN")));
}

}  // namespace double_text_test

TEST(DoubleText, WholeValuesBelow10To15AsIntegerDigits) {
    // Negative zero loses its sign here, unlike in toText(). The limit applies to the magnitude,
    // so -1e15 follows the general rule as well.
    const std::vector<std::pair<double, std::string>> cases{
        {3.0, "3"},
        {-3.0, "-3"},
        {-0.0, "0"},
        {0.0, "0"},
        {2.5, "2.5"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1000000000000000.0"},  // the general rule from 10^15 on
        {-1e15, "-1000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-7"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(DoubleText::toTextWholeAsInteger(value), text) << value;
}

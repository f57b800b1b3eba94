/*
 * Pins down how JsonPath parses, prints, evaluates and edits, and how NumberValueAccessor turns
 * typed text into numbers and back. The table tests stream the row's text into their assertions,
 * so a failure names its row. A text is parsed into segments, and the resulting path then reads,
 * replaces or removes a value in an ordered_json document. Messages, offsets and printed forms are
 * compared exactly, so a change of wording or quoting shows up here.
 */
#include "app/common/utils/json_path.h"
#include "app/common/utils/json_path_format_exception.h"
#include "app/common/utils/number_value_accessor.h"

#include "qt_print.h"
#include "test_values.h"

#include <gtest/gtest.h>

namespace json_path_test {

using Segments = std::vector<JsonPath::Segment>;

using test_support::json;

// A name prints in dot form where the plain syntax allows it, so $['plain'] becomes $.plain, while
// a.b, the empty name and 0 keep their brackets and quotes. An index is held as a number, so [007]
// prints as [7].
TEST(JsonPath, ParseAndCanonicalText) {
    struct Case {
        const char* text;
        Segments segments;
        const char* canonical;
    };
    const std::vector<Case> cases = {
        {"$", {}, "$"},
        {"  $.a[0].b \t", {std::string("a"), std::size_t(0), std::string("b")}, "$.a[0].b"},
        {"$['a.b'][2]", {std::string("a.b"), std::size_t(2)}, "$['a.b'][2]"},
        {R"($['it\'s'])", {std::string("it's")}, R"($['it\'s'])"},
        {R"($['back\\slash'])", {std::string("back\\slash")}, R"($['back\\slash'])"},
        {"$['']", {std::string()}, "$['']"},
        {"$['plain']", {std::string("plain")}, "$.plain"},
        {"$['0']", {std::string("0")}, "$['0']"},
        {"$.a-b._x9", {std::string("a-b"), std::string("_x9")}, "$.a-b._x9"},
        {"$[007]", {std::size_t(7)}, "$[7]"},
        {"$['gr\xc3\xbc\xc3\x9f'].x", {std::string("gr\xc3\xbc\xc3\x9f"), std::string("x")}, "$['gr\xc3\xbc\xc3\x9f'].x"},
    };
    for (const Case& c : cases) {
        const JsonPath path = JsonPath::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(path.segments(), c.segments) << c.text;
        EXPECT_EQ(path.toString(), QString::fromUtf8(c.canonical)) << c.text;
        // The canonical text must parse back to an equal path, or a path could change its meaning
        // when it is printed and read again.
        EXPECT_EQ(JsonPath::parse(path.toString()), path) << c.text;
    }
}

TEST(JsonPath, ParseErrorsCarryMessageSourceAndOffset) {
    struct Case {
        const char* text;
        const char* message;
        qsizetype offset;
    };
    // The offset marks the start of the segment that failed: in $.a[-1] it is 3, the opening
    // bracket, not the minus sign. It counts without leading blanks, so "  $.a x" reports 1, the
    // dot after $, although source() gives the text back with its blanks.
    const std::vector<Case> cases = {
        {"a.b", "A JSON path starts with $", 0},
        {"", "A JSON path starts with $", 0},
        {"$x", "Unexpected \"x\"", 1},
        {"  $.a x", "Invalid member name \"a x\"", 1},
        {"$.", "Invalid member name \"\"", 1},
        {"$..a", "Invalid member name \"\"", 1},
        {"$.1a", "Invalid member name \"1a\"", 1},
        {"$.a b", "Invalid member name \"a b\"", 1},
        {"$.[0]", "Invalid member name \"\"", 1},
        {"$.a[-1]", "Invalid array index", 3},
        {"$[x]", "Invalid array index", 1},
        {"$[1", "Invalid array index", 1},
        {"$[]", "Invalid array index", 1},
        {"$[99999999999999999999]", "Invalid array index", 1},
        {"$.a['b", "Missing '] after a quoted member name", 3},
        {"$['b'", "Missing '] after a quoted member name", 1},
        {"$['b'x]", "Missing '] after a quoted member name", 1},
        {R"($['b\'])", "Missing '] after a quoted member name", 1},
        {"$['a']b", "Unexpected \"b\"", 6},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        try {
            JsonPath::parse(text);
            // Reached only when parse returns. It records the failure without ending the test, so
            // the remaining rows still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const JsonPathFormatException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.text;
            EXPECT_EQ(e.source(), text) << c.text;
            EXPECT_EQ(e.offset(), c.offset) << c.text;
        }
        EXPECT_FALSE(JsonPath::tryParse(text).has_value()) << c.text;
    }
}

TEST(JsonPath, Evaluate) {
    // evaluate gives a pointer: nullptr means that the path leads nowhere, while a member holding
    // null gives a pointer to a null value, as $.a[1].b shows.
    const ordered_json v = json(R"({"a": [10, {"b": null, "0": "zero"}], "x.y": 5})");
    EXPECT_EQ(*JsonPath::parse("$").evaluate(v), v);
    EXPECT_EQ(*JsonPath::parse("$.a[0]").evaluate(v), 10);
    EXPECT_TRUE(JsonPath::parse("$.a[1].b").evaluate(v)->is_null());
    EXPECT_EQ(*JsonPath::parse("$['x.y']").evaluate(v), 5);
    EXPECT_EQ(*JsonPath::parse("$.a[1]['0']").evaluate(v), "zero");
    EXPECT_EQ(JsonPath::parse("$.a[1][0]").evaluate(v), nullptr);  // an index never selects a member
    EXPECT_EQ(JsonPath::parse("$.a['0']").evaluate(v), nullptr);   // a name never indexes an array
    EXPECT_EQ(JsonPath::parse("$.a[2]").evaluate(v), nullptr);
    EXPECT_EQ(JsonPath::parse("$.missing.b").evaluate(v), nullptr);
    EXPECT_EQ(JsonPath::parse("$.a[0].b").evaluate(v), nullptr);
}

TEST(JsonPath, ReplaceAndRemoveInPlace) {
    ordered_json v = json(R"({"a": [1, 2, 3], "b": {"c": 4, "d": 5}})");
    // Receives the value found at the path and returns the one to store there. get<int> needs a
    // number, so the successful paths below all lead to numbers.
    auto twice = [](const ordered_json& old) { return ordered_json(old.get<int>() * 2); };
    EXPECT_TRUE(JsonPath::parse("$.a[1]").replaceIn(v, twice));
    EXPECT_TRUE(JsonPath::parse("$.b.c").replaceIn(v, twice));
    // A path that finds nothing returns false and changes nothing, which the comparison of the
    // whole document below confirms. The root counts as not replaceable.
    EXPECT_FALSE(JsonPath::parse("$.a[3]").replaceIn(v, twice));
    EXPECT_FALSE(JsonPath::parse("$.b.x").replaceIn(v, twice));
    EXPECT_FALSE(JsonPath::parse("$").replaceIn(v, twice));
    EXPECT_EQ(v, json(R"({"a": [1, 4, 3], "b": {"c": 8, "d": 5}})"));

    // The removals work on the document left by the replacements: a is [1,4,3] here and becomes
    // [4,3]. The second removal of $.b.c returns false because the member is already gone.
    EXPECT_TRUE(JsonPath::parse("$.a[0]").removeIn(v));
    EXPECT_TRUE(JsonPath::parse("$.b.c").removeIn(v));
    EXPECT_FALSE(JsonPath::parse("$.b.c").removeIn(v));
    EXPECT_FALSE(JsonPath::parse("$.a[5]").removeIn(v));
    EXPECT_FALSE(JsonPath::parse("$.x[0]").removeIn(v));
    EXPECT_FALSE(JsonPath::parse("$").removeIn(v));
    EXPECT_EQ(v, json(R"({"a": [4, 3], "b": {"d": 5}})"));
    EXPECT_EQ(v.begin().key(), "a");  // order kept
}

TEST(JsonPath, NumericPaths) {
    // Paths come in document order, going down into lists and objects. The text "4", true and null
    // are no numbers and are left out.
    const ordered_json v = json(R"({"n": 1, "list": [2, 3.5], "flag": true, "t": "4", "o": {"z": null, "deep": [[0]]}})");
    std::vector<QString> texts;
    for (const JsonPath& p : JsonPath::numericPaths(v, 100)) texts.push_back(p.toString());
    EXPECT_EQ(texts, (std::vector<QString>{"$.n", "$.list[0]", "$.list[1]", "$.o.deep[0][0]"}));

    const ordered_json small = json(R"({"n": 1, "list": [2, 3], "b": false})");
    // Three numbers exist, but the limit of 2 ends the list after the first two in document order.
    const auto limited = JsonPath::numericPaths(small, 2);
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_EQ(limited[0].toString(), "$.n");
    EXPECT_EQ(limited[1].toString(), "$.list[0]");
    EXPECT_TRUE(JsonPath::numericPaths(small, 0).empty());
    EXPECT_EQ(JsonPath::numericPaths(ordered_json(7), 5).at(0).toString(), "$");
}

TEST(JsonPath, EqualityAndHashFollowTheText) {
    // Equal paths must hash alike, or a hash container would keep two spellings of one path apart.
    // The name 0 and the index 0 stay different.
    EXPECT_EQ(JsonPath::parse("$['a']"), JsonPath::parse("$.a"));
    EXPECT_FALSE(JsonPath::parse("$['0']") == JsonPath::parse("$[0]"));
    EXPECT_EQ(qHash(JsonPath::parse("$['a'][1]")), qHash(JsonPath::parse(" $.a[1]")));
    EXPECT_EQ(JsonPath().child("a").child(std::size_t(2)).toString(), "$.a[2]");
}

TEST(NumberValueAccessor, TextToNumber) {
    const NumberValueAccessor accessor;
    // A comma is taken as the decimal sign, so "1,000.5" is refused rather than read as a
    // thousand.
    EXPECT_EQ(accessor.viewToModelValue(QStringLiteral(" 3,5 ")), 3.5);
    EXPECT_EQ(accessor.viewToModelValue(QStringLiteral("-1e3")), -1000.0);
    EXPECT_EQ(accessor.viewToModelValue(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(accessor.viewToModelValue(QStringLiteral("1,000.5")), std::nullopt);
    EXPECT_EQ(accessor.viewToModelValue(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(accessor.viewToModelValue(std::nullopt), std::nullopt);
}

TEST(NumberValueAccessor, NumberToText) {
    const NumberValueAccessor accessor;
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    // Whole numbers below 1e15 print without a fraction, from 1e15 on with ".0", and 1e21 takes an
    // exponent. Negative zero loses its sign, and a missing value gives an empty text.
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {2.0, "2"},
        {-0.0, "0"},
        {10.0, "10"},
        {123456.0, "123456"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1000000000000000.0"},
        {-1e15, "-1000000000000000.0"},
        {0.25, "0.25"},
        {-2.5, "-2.5"},
        {1e21, "1e+21"},
        {1e-7, "1e-7"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accessor.modelToViewValue(c.value), QString::fromLatin1(c.text)) << c.text;
    }
}

}  // namespace json_path_test

/*
 * Checks the YAML writer first against fixed texts and then by reading its output back. corpus()
 * builds one tree of texts, keys, numbers and nestings that are easily misread, and three tests
 * share it. yaml-cpp and PyYAML each parse the written text, and the result must dump like the
 * original after comparable(); the last test decodes the text character by character and looks for
 * any that should have been escaped.
 */
#include "app/documentation/export/yaml_writer.h"

#include "app/common/utils/utf8_text.h"
#include "yaml_read_back.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace yaml_writer_test {

using namespace yaml_read_back;

using Json = ordered_json;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string u8(char32_t c) {
    std::string s;
    Utf8Text::append(s, c);
    return s;
}

TEST(YamlWriter, WritesTheBlockLayout) {
    struct Case {
        const char* name;
        Json value;
        std::string yaml;
    };
    // Lists are built with Json::array, because a braced list of pairs that begin with a string
    // would become an object. Strings are always quoted, or written as a literal block when they
    // span lines: "|-" for no line feed at the end, "|" for one, "|+" for more. A blank at the
    // start or at the end of a line, a carriage return or a control character sends the text back
    // to double quotes.
    const Case cases[] = {
        {"empty root", Json::object(), "{}\n"},
        {"asyncapi head", Json{{"asyncapi", "3.0.0"}}, "asyncapi: \"3.0.0\"\n"},
        {"empty values", Json{{"a", Json::object()}, {"b", Json::array()}, {"c", nullptr}},
         "a: {}\nb: []\nc: null\n"},
        {"nested map", Json{{"info", {{"title", "T"}, {"x", {{"z", 1}}}}}},
         "info:\n  title: \"T\"\n  x:\n    z: 1\n"},
        {"list of maps", Json{{"l", Json::array({{{"a", 1}, {"b", 2}}, {{"c", 3}}})}},
         "l:\n  - a: 1\n    b: 2\n  - c: 3\n"},
        {"list of lists", Json{{"l", Json::array({Json::array({1, 2}), Json::array({Json::array({3})})})}},
         "l:\n  - - 1\n    - 2\n  - - - 3\n"},
        {"scalars in a list", Json{{"l", Json::array({"x", Json::object(), Json::array(), nullptr, true})}},
         "l:\n  - \"x\"\n  - {}\n  - []\n  - null\n  - true\n"},
        {"numbers", Json{{"i", 3}, {"r", 3.0}, {"nan", kNaN}, {"p", kInf}, {"m", -kInf}, {"h", 100.5}, {"e", 1e-07}},
         "i: 3\nr: 3.0\nnan: .nan\np: .inf\nm: -.inf\nh: 100.5\ne: 1e-07\n"},
        {"keys", Json{{"No", 1}, {"off", 2}, {"1st", 3}, {"_x", 4}, {"$id", 5}, {"a.b-c", 6}, {"Yes", 7}, {"ON", 8},
                      {"Null", 9}, {"a b", 10}, {"a/b", 11}, {"{x}", 12}, {"y", 13}, {"$ref", 14}, {"", 15}},
         "\"No\": 1\n\"off\": 2\n\"1st\": 3\n_x: 4\n$id: 5\na.b-c: 6\n\"Yes\": 7\n\"ON\": 8\n\"Null\": 9\n"
         "\"a b\": 10\n\"a/b\": 11\n\"{x}\": 12\n\"y\": 13\n$ref: 14\n\"\": 15\n"},
        {"literal, strip", Json{{"a", {{"b", "first line\nsecond line"}}}},
         "a:\n  b: |-\n    first line\n    second line\n"},
        {"literal, clip", Json{{"k", "one\ntwo\n"}}, "k: |\n  one\n  two\n"},
        {"literal, keep", Json{{"k", "one\ntwo\n\n"}}, "k: |+\n  one\n  two\n\n"},
        {"literal with an empty line", Json{{"k", "one\n\ntwo"}}, "k: |-\n  one\n\n  two\n"},
        {"literal in a list", Json{{"l", Json::array({"a\nb"})}}, "l:\n  - |-\n    a\n    b\n"},
        {"empty first line", Json{{"k", "\nx"}}, "k: \"\\nx\"\n"},
        {"leading blank", Json{{"k", " a\nb"}}, "k: \" a\\nb\"\n"},
        {"carriage return", Json{{"k", "a\r\nb"}}, "k: \"a\\r\\nb\"\n"},
        {"trailing blank", Json{{"k", "a \nb"}}, "k: \"a \\nb\"\n"},
        {"trailing tab", Json{{"k", "a\nb\t"}}, "k: \"a\\nb\\t\"\n"},
        {"escapes", Json{{"k", "q\"b\\\b\f\t" + u8(0x1B) + u8(0x7F) + u8(0x85) + u8(0x9F) + u8(0x2028) + "é😀"}},
         "k: \"q\\\"b\\\\\\b\\f\\t\\u001b\\u007f\\u0085\\u009f\\u2028é😀\"\n"},
        {"control in a multi-line text", Json{{"k", "a\n" + u8(0x07) + "b"}}, "k: \"a\\n\\u0007b\"\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(YamlWriter::write(c.value), c.yaml) << c.name;
}

// Texts and keys that YAML readers take apart differently unless the writer
// quotes, escapes or blocks them as it should.
Json corpus() {
    Json texts = Json::array();
    // Written bare, these would be read as another type or as syntax. "1:20", for example, is a
    // base-60 number to a YAML 1.1 reader and would come back as 80.
    for (const std::string& s : {std::string("true"), std::string("1.0"), std::string("- x"), std::string("#"),
                                 std::string("null"), std::string("~"), std::string("yes"), std::string(""),
                                 std::string("  spaced  "), std::string("key: value"), std::string("'single'"),
                                 std::string("\"double\""), std::string("a # b"), std::string("*alias"),
                                 std::string("&anchor"), std::string("!tag"), std::string("%YAML"),
                                 std::string("@at"), std::string("`tick`"), std::string("{a: 1}"),
                                 std::string("[1, 2]"), std::string("|"), std::string(">"), std::string("---"),
                                 std::string("..."), std::string("0x1F"), std::string("1e-07"),
                                 std::string(".nan"), std::string("2026-12-17"), std::string("1:20"),
                                 std::string("größe 😀")}) {
        texts.push_back(s);
    }
    // Each character goes into a text of one line and one of two, since the writer has a separate
    // form for the second.
    for (char32_t c : {char32_t(0x1B), char32_t(0x07), char32_t(0x7F), char32_t(0x85), char32_t(0x2028),
                       char32_t(0x2029), char32_t(0xFEFF), char32_t(0x00), char32_t(0x0B), char32_t(0xFFFE)}) {
        texts.push_back("a" + u8(c) + "b");
        texts.push_back("line one\nline " + u8(c) + " two\n");
    }
    Json multi = Json::array();
    // The first four differ only in having none to three line feeds at the end. The long one holds
    // lines such as "---" and "#hash", which must come back as text and not as a document mark or
    // a comment.
    for (const std::string& s :
         {std::string("a\nb"), std::string("a\nb\n"), std::string("a\nb\n\n"), std::string("a\nb\n\n\n"),
          std::string("a \nb"), std::string(" a\nb"), std::string("a\r\nb"), std::string("a\rb"),
          std::string("\na"), std::string("\n"), std::string("\n\n"), std::string("a\n\n\nb"),
          std::string("a\n  indented\n\ttabbed\n#hash\n---\n...\n- dash\nkey: v"), std::string("\ta\nb"),
          std::string("a\n b\n"), std::string("a\nb" + u8(0x85)), std::string("a\nb" + u8(0xA0)),
          std::string("a\n" + u8(0x2028) + "b")}) {
        multi.push_back(s);
    }
    Json keys = Json::object();
    // Each key gets its own number, so keys that were mixed up or merged show in the comparison.
    int n = 0;
    // The last two keys, of 1,500 and 1,201 characters, exceed the 1,024 that YAML allows for a
    // key written in the plain "key: value" form.
    for (const std::string& k : {std::string("Yes"), std::string("ON"), std::string("Null"), std::string("1st"),
                                 std::string("a b"), std::string("_x"), std::string("$id"), std::string("y"),
                                 std::string("N"), std::string("~"), std::string("-"), std::string("? q"),
                                 std::string("a:b"), std::string("#c"), std::string("k" + u8(0x1B)),
                                 std::string("k" + u8(0x7F)), std::string("k" + u8(0x85)),
                                 std::string("k" + u8(0x2028)), std::string("k\nl"), std::string(""),
                                 std::string("x-ombrix-format"), std::string(1500, 'k'),
                                 std::string(600, 'a') + " " + std::string(600, 'b')}) {
        keys[k] = ++n;
    }
    // Holds both 3 and 3.0, which must stay an integer and a real, and the extremes of both kinds.
    Json numbers = Json::array({0, -1, 3, 3.0, -0.5, 100.5, 1e-07, 1e21, 1e15, 123456789012345.0,
                                std::numeric_limits<long long>::min(), kNaN, kInf, -kInf, 1.7976931348623157e308,
                                5e-324});
    Json nested = Json::array({Json::array({Json::array(), Json::object(), Json::array({1})}),
                               {{"m", {{"n", Json::array({{{"deep", "a\nb\n"}}})}}}},
                               Json::array({"x\ny"})});
    return Json{{"asyncapi", "3.0.0"}, {"texts", texts}, {"multi", multi}, {"keys", keys},
                {"numbers", numbers}, {"nested", nested}, {"long key map", {{std::string(1200, 'z'), {{"a", 1}}}}},
                {"bools", Json::array({true, false, nullptr})}};
}

TEST(YamlWriter, YamlCppReadsBackTheSameTree) {
    const Json doc = corpus();
    const std::string yaml = YamlWriter::write(doc);
    Json back;
    // A parse error ends the test here and prints the text that could not be read.
    ASSERT_NO_THROW(back = readWithYamlCpp(yaml)) << yaml;
    EXPECT_EQ(back.dump(), comparable(doc).dump());
}

// PyYAML follows YAML 1.1, where bare words such as yes, ON and off are booleans, so it notices
// missing quotes that a reader with newer rules may accept.
TEST(YamlWriter, PyYamlReadsBackTheSameTree) {
    const Json doc = corpus();
    const Json back = readWithPyYaml(YamlWriter::write(doc), YAML_TO_JSON_SCRIPT);
    EXPECT_EQ(back.dump(), comparable(doc).dump());
}

TEST(YamlWriter, WritesOnlyPrintableCharactersAndLineFeeds) {
    const std::string yaml = YamlWriter::write(corpus());
    // Comes first because the loop below ignores the valid flag and relies on each decoded
    // character being real.
    ASSERT_TRUE(Utf8Text::isValid(std::string_view(yaml)));
    std::size_t i = 0;
    while (i < yaml.size()) {
        char32_t c;
        bool valid;
        // i has moved past the character by the time a failure is printed, so the byte in the
        // message is the one after it.
        i += Utf8Text::decodeOne(yaml, i, c, valid);
        // Refuses DEL and U+0080 to U+009F, and with them U+0085, as well as the carriage return.
        // From U+00A0 up only the line and paragraph separators, the byte order mark and two
        // noncharacters are refused.
        const bool printable = c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F) ||
                               (c >= 0xA0 && c != 0x2028 && c != 0x2029 && c != 0xFEFF && c != 0xFFFE && c != 0xFFFF);
        ASSERT_TRUE(printable) << "U+" << std::hex << std::uint32_t(c) << " at byte " << std::dec << i;
    }
    EXPECT_EQ(yaml.back(), '\n');
}

}  // namespace yaml_writer_test

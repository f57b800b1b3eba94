/*
 * Checks the comparison of two JSON documents in its three forms: a yes-or-no equality, a list of
 * changes with their paths, and indented display lines for one side with marks on what differs.
 * The three have to agree, so a pair that is equal must give no changes and no marked lines.
 * Objects are matched by member name and arrays by position, and numbers by value across integer
 * and floating-point types. Expected values are written as compact JSON text, which keeps the
 * tables short but makes them depend on the compact form tested here too.
 */
#include "app/common/utils/json_diff.h"
#include "app/common/utils/payload_decoding.h"

#include "qt_print.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace json_diff_test {

using test_support::json;

// One expected change. An added value has no old text and a removed one no new text, which is
// different from the JSON text "null".
struct ChangeText {
    const char* path;
    JsonChangeKind kind;
    const char* oldValue;  // compact text, nullptr for none
    const char* newValue;
};

void expectChanges(const std::vector<JsonChange>& changes, const std::vector<ChangeText>& expected) {
    // A failed ASSERT leaves this helper, so the loop cannot index past the shorter list. The
    // calling test carries on.
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const JsonChange& c = changes[i];
        EXPECT_EQ(c.path.toString(), QString::fromUtf8(expected[i].path)) << i;
        EXPECT_EQ(c.kind, expected[i].kind) << i;
        // The placeholder cannot be mistaken for a value, since a JSON string with the same
        // letters would be compacted with quotes around it.
        EXPECT_EQ(c.oldValue ? JsonDiff::compact(*c.oldValue) : QStringLiteral("(none)"),
                  expected[i].oldValue ? QString::fromUtf8(expected[i].oldValue) : QStringLiteral("(none)"))
            << i;
        EXPECT_EQ(c.newValue ? JsonDiff::compact(*c.newValue) : QStringLiteral("(none)"),
                  expected[i].newValue ? QString::fromUtf8(expected[i].newValue) : QStringLiteral("(none)"))
            << i;
    }
}

// Builds an expected display line. Without a kind it is an unchanged line, and the last argument
// is the other side's value as compact text.
JsonDiffLine line(int indent, const char* text, std::optional<JsonChangeKind> kind = std::nullopt,
                  std::optional<QString> other = std::nullopt) {
    return JsonDiffLine{indent, QString::fromUtf8(text), kind, std::move(other)};
}

TEST(JsonDiff, Equal) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The large numbers guard against comparing through double. 9007199254740993 is 2^53 + 1 and
    // would round to 2^53, wrongly matching 9007199254740992.0; the largest 64-bit integer would
    // likewise round up to 2^64.
    const std::vector<Case> cases = {
        {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},  // member order does not matter
        {"1", "1.0", true},
        {"-0.0", "0", true},
        {"9007199254740992", "9007199254740992.0", true},
        {"18446744073709551615", "18446744073709551616.0", false},
        {"9007199254740993", "9007199254740992.0", false},
        {"\"1\"", "1", false},
        {"{}", "[]", false},
        {"[1,2]", "[2,1]", false},
        {R"({"a":1})", R"({"a":1,"b":null})", false},
        {R"({"a":null})", R"({"b":null})", false},
        {"null", "null", true},
        {"true", "1", false},
        {"\"x\"", "\"x\"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonDiff::equal(json(c.a), json(c.b)), c.equal) << c.a << " vs " << c.b;
        // Swapping the sides must not change the answer, for instance when a member exists on one
        // side alone.
        EXPECT_EQ(JsonDiff::equal(json(c.b), json(c.a)), c.equal) << c.b << " vs " << c.a;
    }
}

// CBOR and MessagePack payloads can carry NaN: a value holding NaN equals
// itself in every part of the comparison, and NaN equals no other value.
TEST(JsonDiff, NaNEqualsNaNAndNothingElse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In these nested braces a list of name and value pairs becomes an object, while {1, nan}
    // becomes an array, so NaN sits inside both kinds of container.
    const ordered_json document = {{"a", {1, nan}}, {"b", {{"c", -nan}}}, {"d", "x"}};
    struct Case {
        ordered_json a;
        ordered_json b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {nan, nan, true},
        {nan, -nan, true},
        {document, document, true},
        {document, ordered_json({{"d", "x"}, {"b", {{"c", nan}}}, {"a", {1, nan}}}), true},
        {nan, 1.0, false},
        {nan, 0, false},
        {nan, std::uint64_t(0), false},
        {nan, inf, false},
        {nan, "NaN", false},
        {nan, nullptr, false},
        {ordered_json::array({nan}), ordered_json::array({nan, nan}), false},
        {document, ordered_json({{"a", {1, 2.0}}, {"b", {{"c", nan}}}, {"d", "x"}}), false},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            const ordered_json& x = swapped ? c.b : c.a;
            const ordered_json& y = swapped ? c.a : c.b;
            EXPECT_EQ(JsonDiff::equal(x, y), c.equal) << x.dump() << " vs " << y.dump();
            EXPECT_EQ(JsonDiff::compare(x, y).empty(), c.equal) << x.dump() << " vs " << y.dump();
            // Missing members are requested on both sides, so that an element found on one side
            // alone still leaves a marked line whichever side is shown.
            for (const JsonDiffSide side : {JsonDiffSide::old, JsonDiffSide::current}) {
                bool marked = false;
                for (const JsonDiffLine& l : JsonDiff::lines(x, y, side, true)) marked = marked || l.kind.has_value();
                EXPECT_EQ(marked, !c.equal) << x.dump() << " vs " << y.dump();
            }
        }
    }
    // NaN has no JSON number form and is shown as the string "NaN". The comparison still tells the
    // two apart, as the table above requires.
    expectChanges(JsonDiff::compare(document, ordered_json({{"a", {1, 2.0}}, {"b", {{"c", nan}}}, {"d", "x"}})),
                  {{"$.a[1]", JsonChangeKind::changed, "\"NaN\"", "2.0"}});
    EXPECT_EQ(JsonDiff::lines(ordered_json::array({nan}), ordered_json::array({nan}), JsonDiffSide::current, true),
              (std::vector<JsonDiffLine>{line(0, "["), line(1, "\"NaN\""), line(0, "]")}));
    // The same CBOR and MessagePack payloads, decoded twice, are unchanged.
    const QByteArray cbor = QByteArray::fromHex("a2 6161 f97e00 6162 82 01 fb7ff8000000000000");
    const QByteArray msgpack = QByteArray::fromHex("82 a161 cb7ff8000000000000 a162 92 01 ca7fc00000");
    for (const auto& [payload, decoder] :
         {std::pair{cbor, PayloadDecoder::cbor}, std::pair{msgpack, PayloadDecoder::messagePack}}) {
        // Decoding twice gives two separate documents, so equality has to come from their
        // contents.
        const ordered_json first = PayloadDecoding::decode(payload, decoder).comparable();
        const ordered_json second = PayloadDecoding::decode(payload, decoder).comparable();
        // Makes sure a structure was decoded, so that the checks below do not pass on two equal
        // failures.
        ASSERT_TRUE(first.is_object()) << payload.toHex().toStdString();
        EXPECT_TRUE(JsonDiff::equal(first, second)) << payload.toHex().toStdString();
        EXPECT_TRUE(JsonDiff::compare(first, second).empty()) << payload.toHex().toStdString();
    }
}

TEST(JsonDiff, CompareOrdersNewMembersThenRemovedOnes) {
    // The new side is walked first in its own order, giving b and then c. Members left over from
    // the old side follow, so a comes last although it stood first.
    expectChanges(JsonDiff::compare(json(R"({"a":1,"b":2})"), json(R"({"b":3,"c":4})")),
                  {{"$.b", JsonChangeKind::changed, "2", "3"},
                   {"$.c", JsonChangeKind::added, nullptr, "4"},
                   {"$.a", JsonChangeKind::removed, "1", nullptr}});
}

TEST(JsonDiff, CompareArraysPositionByPosition) {
    // Nothing is realigned: putting 0 in front shifts the rest, so the three old positions count
    // as changed and the last 3 as added.
    expectChanges(JsonDiff::compare(json("[1,2,3]"), json("[0,1,2,3]")),
                  {{"$[0]", JsonChangeKind::changed, "1", "0"},
                   {"$[1]", JsonChangeKind::changed, "2", "1"},
                   {"$[2]", JsonChangeKind::changed, "3", "2"},
                   {"$[3]", JsonChangeKind::added, nullptr, "3"}});
    expectChanges(JsonDiff::compare(json("[1,2,3]"), json("[1]")),
                  {{"$[1]", JsonChangeKind::removed, "2", nullptr}, {"$[2]", JsonChangeKind::removed, "3", nullptr}});
}

TEST(JsonDiff, CompareKindsAndNumbers) {
    // A change of kind is one change holding both whole values, without descending into either.
    expectChanges(JsonDiff::compare(json(R"({"a":1})"), json("[1]")), {{"$", JsonChangeKind::changed, R"({"a":1})", "[1]"}});
    EXPECT_TRUE(JsonDiff::compare(json("1"), json("1.0")).empty());
    expectChanges(JsonDiff::compare(json("\"1\""), json("1")), {{"$", JsonChangeKind::changed, "\"1\"", "1"}});
    expectChanges(JsonDiff::compare(json(R"({"x":{"y":[1,{"z":true}]}})"), json(R"({"x":{"y":[1,{"z":null}]}})")),
                  {{"$.x.y[1].z", JsonChangeKind::changed, "true", "null"}});
    // A name that does not fit the dotted form, here because of its space, is written in brackets
    // and quotes.
    expectChanges(JsonDiff::compare(json(R"({"odd key":{}})"), json(R"({"odd key":null})")),
                  {{"$['odd key']", JsonChangeKind::changed, "{}", "null"}});
    EXPECT_TRUE(JsonDiff::compare(json(R"({"a":[1,{"b":2}]})"), json(R"({"a":[1,{"b":2.0}]})")).empty());
}

// Compares objects of a thousand members whose order is reversed between the sides, so matching
// cannot rely on position.
TEST(JsonDiff, CompareWideObjects) {
    ordered_json oldValue = ordered_json::object(), newValue = ordered_json::object();
    auto key = [](int i) {
        std::string k(1, 'k');
        k += std::to_string(i);
        return k;
    };
    for (int i = 0; i < 1000; ++i) {
        oldValue[key(i)] = i;
        // Inserts k999 down to k0 with the old values, except that k500 gets -1.
        newValue[key(999 - i)] = (999 - i) == 500 ? -1 : 999 - i;
    }
    newValue.erase("k7");
    newValue["new"] = 1;
    // The order follows the new object, where "new" was inserted last, and the removed k7 comes
    // after it.
    expectChanges(JsonDiff::compare(oldValue, newValue), {{"$.k500", JsonChangeKind::changed, "500", "-1"},
                                                          {"$.new", JsonChangeKind::added, nullptr, "1"},
                                                          {"$.k7", JsonChangeKind::removed, "7", nullptr}});
}

TEST(JsonDiff, Compact) {
    // Members keep their written order, spaces between tokens go, and 2.0 keeps its fraction, so
    // it can be told from the integer 2.
    EXPECT_EQ(JsonDiff::compact(json(R"({"b": [1, 2.0, "x\n\"y\"", null, true], "a": {}})")),
              QStringLiteral(R"({"b":[1,2.0,"x\n\"y\"",null,true],"a":{}})"));
    // Control characters without a short escape are written as four hex digits, whereas letters
    // beyond ASCII further down stay as they are.
    EXPECT_EQ(JsonDiff::compact(ordered_json(std::string("\x01\x1f"))), QStringLiteral(R"("\u0001\u001f")"));
    EXPECT_EQ(JsonDiff::compact(ordered_json(1e21)), QStringLiteral("1e+21"));
    EXPECT_EQ(JsonDiff::compact(ordered_json(std::nan(""))), QStringLiteral("\"NaN\""));
    EXPECT_EQ(JsonDiff::compact(ordered_json(std::string("gr\xc3\xbc\xc3\x9f"))), QStringLiteral("\"grüß\""));
}

TEST(JsonDiff, LinesOfTheCurrentSideWithMissingMembers) {
    const auto lines =
        JsonDiff::lines(json(R"({"a":1,"b":2})"), json(R"({"a":1,"b":5,"c":6})"), JsonDiffSide::current, true);
    // A changed line carries the value from the other side, here the old 2. An added line has
    // nothing to carry.
    EXPECT_EQ(lines, (std::vector<JsonDiffLine>{
                         line(0, "{"),
                         line(1, "\"a\": 1,"),
                         line(1, "\"b\": 5,", JsonChangeKind::changed, QStringLiteral("2")),
                         line(1, "\"c\": 6", JsonChangeKind::added),
                         line(0, "}"),
                     }));

    // The last argument decides whether members missing from the shown side appear. With it the
    // removed member opens up the empty object; without it the object stays a single "{}" line,
    // and nothing hints at the removal.
    EXPECT_EQ(JsonDiff::lines(json(R"({"a":1})"), json("{}"), JsonDiffSide::current, true),
              (std::vector<JsonDiffLine>{line(0, "{"), line(1, "\"a\": 1", JsonChangeKind::removed), line(0, "}")}));
    EXPECT_EQ(JsonDiff::lines(json(R"({"a":1})"), json("{}"), JsonDiffSide::current, false),
              (std::vector<JsonDiffLine>{line(0, "{}")}));
    EXPECT_EQ(JsonDiff::lines(json("{}"), json("{}"), JsonDiffSide::current, true),
              (std::vector<JsonDiffLine>{line(0, "{}")}));
}

TEST(JsonDiff, LinesOfTheOldSide) {
    const auto lines =
        JsonDiff::lines(json(R"({"a":1,"b":2})"), json(R"({"a":1,"b":5,"c":6})"), JsonDiffSide::old, false);
    // Seen from the old side, the changed line carries the new value 5. The added c is left out,
    // so b is the last member and has no comma.
    EXPECT_EQ(lines, (std::vector<JsonDiffLine>{
                         line(0, "{"),
                         line(1, "\"a\": 1,"),
                         line(1, "\"b\": 2", JsonChangeKind::changed, QStringLiteral("5")),
                         line(0, "}"),
                     }));
    // A member that only the old side has is removed there.
    EXPECT_EQ(JsonDiff::lines(json(R"({"gone":[1]})"), json("{}"), JsonDiffSide::old, false),
              (std::vector<JsonDiffLine>{line(0, "{"), line(1, "\"gone\": [", JsonChangeKind::removed),
                                         line(2, "1", JsonChangeKind::removed), line(1, "]", JsonChangeKind::removed),
                                         line(0, "}")}));
}

TEST(JsonDiff, LinesOfNestedValuesArraysAndKindChanges) {
    const auto lines = JsonDiff::lines(json(R"({"list":[1,2,3],"o":{"x":[]},"k":{"p":1},"s":"t"})"),
                                       json(R"({"list":[1,9],"o":{"x":[]},"k":[1],"s":{"n":{}},"e":"\"q\""})"),
                                       JsonDiffSide::current, true);
    // In the list, 9 replaces 2 and the removed 3 is still shown after it, which is why 9 gets a
    // comma. Where a value becomes a structure or changes from one kind of structure to another,
    // the lines of the new structure are marked as changed but carry no other value. The objects
    // and arrays around a change stay unmarked.
    EXPECT_EQ(lines, (std::vector<JsonDiffLine>{
                         line(0, "{"),
                         line(1, "\"list\": ["),
                         line(2, "1,"),
                         line(2, "9,", JsonChangeKind::changed, QStringLiteral("2")),
                         line(2, "3", JsonChangeKind::removed),
                         line(1, "],"),
                         line(1, "\"o\": {"),
                         line(2, "\"x\": []"),
                         line(1, "},"),
                         line(1, "\"k\": [", JsonChangeKind::changed),
                         line(2, "1", JsonChangeKind::changed),
                         line(1, "],", JsonChangeKind::changed),
                         line(1, "\"s\": {", JsonChangeKind::changed),
                         line(2, "\"n\": {}", JsonChangeKind::changed),
                         line(1, "},", JsonChangeKind::changed),
                         line(1, "\"e\": \"\\\"q\\\"\"", JsonChangeKind::added),
                         line(0, "}"),
                     }));
    // A single value against a structure: one changed line naming the other side.
    EXPECT_EQ(JsonDiff::lines(json(R"({"a":1})"), json("7"), JsonDiffSide::current, true),
              (std::vector<JsonDiffLine>{line(0, "7", JsonChangeKind::changed, QStringLiteral(R"({"a":1})"))}));
}

}  // namespace json_diff_test

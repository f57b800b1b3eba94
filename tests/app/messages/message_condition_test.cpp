/*
 * Checks conditions made of a topic filter and an optional JSON path, comparison and value, from
 * their text to the result of a match. The text form goes through parse and toText, the stored
 * form through fromJson and toJson, and matches then decides for one topic and payload. Most tests
 * are tables run by a single loop, so a new case is usually one more row, and a failing row adds
 * its own text to the report. The number rules are pinned on their own, since whether both sides
 * read as numbers changes a comparison's result. The tests share no state and can run in any
 * order.
 */
#include "app/messages/message_condition.h"

#include "qt_print.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace message_condition_test {

// Turns the outcome of a parse into one string that a table can compare. Text that parses gives
// "<parsed>", which equals none of the expected messages, so a condition accepted by mistake fails
// with a readable difference. Only FormatException is caught; another exception type leaves the
// function and fails the calling test.
QString parseError(const QString& text) {
    try {
        MessageCondition::parse(text);
    } catch (const FormatException& e) {
        return e.message();
    }
    return QStringLiteral("<parsed>");
}

TEST(MessageCondition, ParseShapes) {
    // The outer spaces belong to no part: the filter starts at "sensors" and the value is "30",
    // not "30 ".
    const auto full = MessageCondition::parse(QStringLiteral("  sensors/# $.temp >= 30 "));
    EXPECT_EQ(full.topicFilter(), "sensors/#");
    EXPECT_EQ(full.jsonPath(), QStringLiteral("$.temp"));
    EXPECT_EQ(full.op(), ConditionOp::greaterOrEqual);
    EXPECT_EQ(full.value(), QStringLiteral("30"));

    const auto filterOnly = MessageCondition::parse(QStringLiteral("a/b"));
    // Path, comparison and value are optionals, so one that is absent tests as false here.
    EXPECT_FALSE(filterOnly.jsonPath() || filterOnly.op() || filterOnly.value());

    const auto pathOnly = MessageCondition::parse(QStringLiteral("a/b $.alarm"));
    EXPECT_EQ(pathOnly.jsonPath(), QStringLiteral("$.alarm"));
    EXPECT_FALSE(pathOnly.op().has_value());

    // Without white space after the filter the whole text is the filter.
    const auto glued = MessageCondition::parse(QStringLiteral("a/b==1"));
    EXPECT_EQ(glued.topicFilter(), "a/b==1");
    EXPECT_FALSE(glued.op().has_value());

    // No white space is needed after a token; two-character tokens first.
    EXPECT_EQ(MessageCondition::parse(QStringLiteral("a >30")).value(), QStringLiteral("30"));
    EXPECT_EQ(MessageCondition::parse(QStringLiteral("a contains30")).op(), ConditionOp::contains);
    // If > were tried before >=, this text would give the comparison > with the value "= x".
    const auto ge = MessageCondition::parse(QStringLiteral("a/b >= x"));
    EXPECT_EQ(ge.op(), ConditionOp::greaterOrEqual);
    EXPECT_EQ(ge.value(), QStringLiteral("x"));

    // A quoted member holding a space stays inside the path.
    const auto quoted = MessageCondition::parse(QStringLiteral("a $['my key'].v == 1"));
    // Cutting at the first space would end the path at "$['my" and leave "key'].v == 1" to be read
    // as the comparison.
    EXPECT_EQ(quoted.jsonPath(), QStringLiteral("$['my key'].v"));
    EXPECT_EQ(quoted.value(), QStringLiteral("1"));
}

TEST(MessageCondition, ValuesAndTheirPrintedForm) {
    struct Case {
        const char* text;
        const char* value;
        // The normal form that toText writes, which may differ from the input. A value that reads
        // as a number is printed bare, so "5" loses its quotes; other values are quoted, and a
        // pattern goes between slashes.
        const char* printed;
    };
    const Case cases[] = {
        {"a/b   ==   on", "on", "a/b == \"on\""},
        {"a/b ==", "", "a/b == \"\""},
        {"a/b == \"\"", "", "a/b == \"\""},
        {"a/b != \"\"", "", "a/b != \"\""},
        {R"(a/b == "say \"hi\"")", R"(say "hi")", R"(a/b == "say \"hi\"")"},
        {"a/b ~ /^on$/", "^on$", "a/b ~ /^on$/"},
        {"a/b ~ ^on$", "^on$", "a/b ~ /^on$/"},
        {"a/b ~ /x", "/x", "a/b ~ //x/"},
        {"a/b == /x/", "/x/", "a/b == \"/x/\""},  // slashes unquote only for ~
        {"a/b == 007", "007", "a/b == 007"},
        {"a/b == \"1 2\"", "1 2", "a/b == \"1 2\""},
        {"a/b == -0x1F", "-0x1F", "a/b == -0x1F"},
        {"a/b $.x > 1.5e3", "1.5e3", "a/b $.x > 1.5e3"},
        {"a/b == \"5\"", "5", "a/b == 5"},
        {"a/b contains \"x y\"", "x y", "a/b contains \"x y\""},
    };
    for (const auto& c : cases) {
        const auto condition = MessageCondition::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(condition.value(), QString::fromUtf8(c.value)) << c.text;
        EXPECT_EQ(condition.toText(), QString::fromUtf8(c.printed)) << c.text;
        // Printing may change the spelling but not the condition. The pattern /x has no closing
        // slash, so its slash is part of the value; it prints as //x/, and parsing that takes one
        // slash off each end and gives /x again.
        EXPECT_EQ(MessageCondition::parse(condition.toText()), condition) << c.text;
    }
}

TEST(MessageCondition, ToTextRoundTripsConditionsMadeInCode) {
    // Values that are easily damaged on the way through text. " 5" needs quotes although it reads
    // as a number, because a bare 5 would come back without its space. The value ending in a
    // backslash needs that backslash escaped, or it would escape the closing quote.
    const MessageCondition conditions[] = {
        MessageCondition(QStringLiteral("a"), std::nullopt, ConditionOp::equals, QStringLiteral(" 5")),
        MessageCondition(QStringLiteral("a"), std::nullopt, ConditionOp::equals, QStringLiteral("a\\\"b")),
        MessageCondition(QStringLiteral("a"), std::nullopt, ConditionOp::notEquals, QStringLiteral("tail\\")),
        MessageCondition(QStringLiteral("a/+"), QStringLiteral("$.list[2]"), ConditionOp::less, QStringLiteral("-1")),
        MessageCondition(QStringLiteral("#"), std::nullopt, ConditionOp::regex, QStringLiteral("a/b \"c\"")),
    };
    for (const auto& c : conditions) EXPECT_EQ(MessageCondition::parse(c.toText()), c) << c.toText().toStdString();
}

TEST(MessageCondition, ParseErrorsTable) {
    struct Case {
        // A QString rather than a C string, because one case holds a null character, at which a C
        // string would end.
        QString text;
        // The whole message is compared, including the part it quotes. A bad pattern is quoted
        // without its slashes, so /(/ is reported as "(". In the last row the path runs on to the
        // next white space, which makes ">5" part of the member name.
        QString message;
    };
    const Case cases[] = {
        {"", "A condition starts with a topic filter"},
        {" \t ", "A condition starts with a topic filter"},
        {"a/#/b == 1", "\"a/#/b\" is no valid topic filter"},
        {"$share/g/a == 1", "\"$share/g/a\" is no valid topic filter"},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral(" == 1"), "\"a" + QString(QChar(u'\0')) + "\" is no valid topic filter"},
        {"a/b = 1", "Unknown comparison \"= 1\", use == != > >= < <= contains or ~"},
        {"a/b contains", "\"contains\" needs a value"},
        {"a/b contains \"\"", "\"contains\" needs a value"},
        {"a/b >", "\">\" needs a value"},
        {"a/b ~ [", "\"[\" is no valid regular expression"},
        {"a/b ~ /(/", "\"(\" is no valid regular expression"},
        {"a/b $.x>5", "Invalid member name \"x>5\""},
    };
    for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.message) << c.text.toStdString();
}

TEST(MessageCondition, EvaluationTable) {
    struct Case {
        const char* condition;
        const char* topic;
        // Payloads are raw bytes and need not be valid UTF-8. Those with unusual bytes pass their
        // length, since a QByteArray made from a plain C string stops at the first zero byte.
        QByteArray payload;
        bool matches;
    };
    const Case cases[] = {
        // a topic alone never reads the payload
        {"sensors/#", "sensors/a", "", true},
        {"sensors/#", "sensors/a", QByteArray("\xff\x00\xfe", 3), true},
        {"sensors/#", "other/a", "x", false},
        {"#", "$SYS/x", "x", false},
        // path and numeric comparison
        {"s $.temp > 30", "s", R"({"temp":31})", true},
        {"s $.temp > 30", "s", R"({"temp":30})", false},
        {"s $.temp >= 30", "s", R"({"temp":30})", true},
        {"s $.temp > 30", "s", R"({"other":31})", false},
        {"s $.temp > 30", "s", R"({"temp":null})", false},
        {"s $.temp > 30", "s", "not json", false},
        {"s $.temp > 30", "s", R"({"temp":"abc"})", true},  // textual: abc sorts after 30
        {"s $.temp > 30", "s", R"({"temp":"4"})", false},   // numeric: 4 < 30, not textual "4" > "30"
        {"s $.temp < 0x20", "s", R"({"temp":31})", true},
        {"s $.temp == 1", "s", R"({"temp":1.0})", true},
        // a path alone: the value exists and is not null
        {"s $.alarm", "s", R"({"alarm":false})", true},
        {"s $.alarm", "s", R"({"alarm":null})", false},
        {"s $.alarm", "s", R"([1])", false},
        // the whole payload
        {"s == 1", "s", "1", true},
        {"s == 1", "s", "1.0", true},
        {"s == 1", "s", " 1 ", true},
        {"s == abc", "s", " abc", false},  // the textual comparison does not trim
        {"s == abc", "s", "abc", true},
        {"s != abc", "s", "abd", true},
        {"s == \"a b\"", "s", "a b", true},
        {"s ==", "s", "", true},
        {"s ==", "s", "x", false},
        {"s $.v ==", "s", R"({"v":""})", true},
        // non-text values as compact JSON
        {"s $.on == true", "s", R"({"on":true})", true},
        {"s $.list contains 2", "s", R"({"list":[1,2]})", true},
        {"s $.list == [1,2]", "s", R"({"list":[1, 2]})", true},
        {"s $.o == \"{\\\"a\\\":1}\"", "s", R"({"o":{"a":1}})", true},
        // regular expressions: case-sensitive, match anywhere
        {"s ~ ^ok", "s", "ok-go", true},
        {"s ~ ^ok", "s", "OK", false},
        {"s ~ go$", "s", "ok-go", true},
        {"s contains K", "s", "ok", false},
        // a malformed payload is decoded leniently
        {"s contains ok", "s", QByteArray("\xffok", 3), true},
        // NaN is never equal, not even to itself
        {"s == NaN", "s", "NaN", false},
        {"s != NaN", "s", "NaN", true},
    };
    for (const auto& c : cases) {
        const auto condition = MessageCondition::parse(QString::fromUtf8(c.condition));
        // Two sides that both read as numbers are compared by value, otherwise as text: 0x20 is
        // 32, so 31 is below it, and "1.0" equals 1. A path that finds nothing, or finds null,
        // gives false.
        EXPECT_EQ(condition.matches(QString::fromUtf8(c.topic), c.payload), c.matches)
            << c.condition << " on " << c.topic << " " << c.payload.toStdString();
    }
}

TEST(MessageCondition, StoredConditionsThatDoNotCompileNeverThrow) {
    const auto badRegex = MessageCondition::fromJson(
        ordered_json::parse(R"({"topicFilter":"a","jsonPath":null,"op":"regex","value":"("})"));
    // The payload equals the pattern's text, so falling back to a textual comparison would return
    // true and fail here. Unlike parse, fromJson accepts a pattern that does not compile; the
    // condition then matches nothing.
    EXPECT_NO_THROW(EXPECT_FALSE(badRegex.matches(u"a", "(")));
    const auto badPath = MessageCondition::fromJson(ordered_json::parse(R"({"topicFilter":"a","jsonPath":"$..x"})"));
    // The payload does have a member x, so the false result comes from the unusable path and not
    // from a missing value.
    EXPECT_NO_THROW(EXPECT_FALSE(badPath.matches(u"a", R"({"x":1})")));
    // A regex condition without a value matches everything.
    const MessageCondition emptyRegex(QStringLiteral("a"), std::nullopt, ConditionOp::regex);
    EXPECT_TRUE(emptyRegex.matches(u"a", "anything"));
}

TEST(MessageCondition, JsonForm) {
    const auto condition = MessageCondition::parse(QStringLiteral("a/+ $.v contains x"));
    // The dump is compared as text, so the order of the keys counts too; ordered_json keeps them
    // as inserted.
    EXPECT_EQ(condition.toJson().dump(), R"({"topicFilter":"a/+","jsonPath":"$.v","op":"contains","value":"x"})");
    EXPECT_EQ(MessageCondition::fromJson(condition.toJson()), condition);
    const auto bare = MessageCondition::fromJson(ordered_json::parse(R"({"topicFilter":"t"})"));
    // Missing keys read like nulls, and writing the condition again spells them out as null.
    EXPECT_EQ(bare.toJson().dump(), R"({"topicFilter":"t","jsonPath":null,"op":null,"value":null})");
    // The topic filter is the one required key. A missing filter or a value that is not text is a
    // TypeError, while an operator of the right type but with an unknown name is an ArgumentError.
    EXPECT_THROW(MessageCondition::fromJson(ordered_json::parse(R"({"jsonPath":"$"})")), TypeError);
    EXPECT_THROW(MessageCondition::fromJson(ordered_json::parse(R"({"topicFilter":"t","value":5})")), TypeError);
    EXPECT_THROW(MessageCondition::fromJson(ordered_json::parse(R"({"topicFilter":"t","op":"like"})")), ArgumentError);
    // This form carries the type's name, unlike the stored form, where the same operator is plain
    // "regex".
    EXPECT_EQ(toString(ConditionOp::regex), "ConditionOp.regex");
}

TEST(MessageCondition, NumberReading) {
    // Outer spaces are allowed, which is why the payload " 1 " equals 1 in the evaluation table.
    // The last entry is larger than a 64-bit integer can hold and must still count as a number.
    for (const char* yes : {"0", "-7", "+7", " 42 ", "0x1f", "-0X1F", "1.5", ".5", "5.", "1e3", "-2.5E-3", "NaN", "Infinity",
                            "-Infinity", "99999999999999999999"}) {
        EXPECT_TRUE(MessageCondition::readsAsNumber(QString::fromUtf8(yes))) << yes;
    }
    // Values like these are compared as text. An incomplete number such as "0x" or "1e" is refused
    // as a whole, not read up to the point where it breaks off.
    for (const char* no : {"", " ", "abc", "0x", "1 2", "1_000", "--1", "0x1g", "inf", "1e", "e5"}) {
        EXPECT_FALSE(MessageCondition::readsAsNumber(QString::fromUtf8(no))) << no;
    }
}

}  // namespace message_condition_test

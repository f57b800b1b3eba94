/*
 * Runs SchemaValidator::validate on small schema and value pairs and compares the issues it
 * returns, flattened to text, with what is expected. The value table fixes which rule reports what
 * and at which path. The later tests fix the limits: how many issues stop the examination, how
 * deep and how long a printed value may get, and how textOf writes each kind of JSON value.
 * Schemas and values are given as JSON text, so each case reads like the document it stands for.
 */
#include "app/documentation/engine/schema_validator.h"

#include "app/documentation/doc_format.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace schema_validator_test {

// Malformed JSON in a test's schema throws from parse, so a typing error in a case fails the test
// instead of passing as an empty schema.
SchemaNode schema(const char* json) { return SchemaNode::fromJson(ordered_json::parse(json)); }

// No issues give an empty string, which is why an expected "" in the table means that the value
// fits. With several issues the order counts too, since the lines are joined in the order in which
// validate returned them.
QString issuesText(const std::vector<SchemaIssue>& issues) {
    QStringList lines;
    for (const auto& i : issues) lines << kSchemaIssueKindNames.name(i.kind) + QLatin1Char(' ') + i.path + QLatin1Char(' ') + i.message;
    return lines.join(QLatin1Char('\n'));
}

struct Case {
    const char* schema;
    const char* value;
    const char* expected;  // issues as "kind path message", one a line
};

TEST(SchemaValidator, ReportsEachRuleWithItsPathAndMessage) {
    // Read the numbers in pairs. 3.0 fits integer and 3.5 does not, so the value decides and not
    // how it is written. Both bounds are inclusive: 10 passes a maximum of 10 and 10.0 a minimum
    // of 10. Enumerations compare printed text, so 1.0 matches "1" because it prints as 1. An
    // object's own missing members come before the issues of its properties, and array items share
    // the path part [] without an index.
    const std::vector<Case> cases{
        {R"({"type":"number"})", R"("x")", "type $ is a string, documented number"},
        {R"({"type":"nullValue"})", R"("x")", "type $ is a string, documented null"},
        {R"({"type":"string"})", "true", "type $ is a boolean, documented string"},
        {R"({"type":"string"})", "[1]", "type $ is an array, documented string"},
        {R"({"type":"array"})", "{}", "type $ is an object, documented array"},
        {R"({"type":"object","required":["id"]})", "null", ""},  // null fits every type
        {R"({"type":"nullValue"})", "null", ""},
        {R"({"type":"integer"})", "3.0", ""},
        {R"({"type":"integer"})", "3", ""},
        {R"({"type":"integer"})", "3.5", "type $ is a number, documented integer"},
        {R"({"type":"string","enumValues":["on","off"]})", R"("ON")", "notAllowed $ ON is not one of on, off"},
        {R"({"type":"string","enumValues":["on","off"]})", R"("on")", ""},
        {R"({"type":"number","enumValues":["1","2"]})", "1.0", ""},
        {R"({"type":"number","enumValues":["1","2"]})", "3", "notAllowed $ 3 is not one of 1, 2"},
        {R"({"type":"number","minimum":0})", "-1", "range $ -1 is below the minimum 0"},
        {R"({"type":"number","minimum":0.5})", "0.25", "range $ 0.25 is below the minimum 0.5"},
        {R"({"type":"number","maximum":10})", "10", ""},
        {R"({"type":"number","minimum":10})", "10.0", ""},
        {R"({"type":"number","maximum":10})", "10.5", "range $ 10.5 is above the maximum 10"},
        {R"({"type":"number","maximum":1e-7})", "1e-6", "range $ 0.000001 is above the maximum 1e-7"},
        {R"({"type":"number","maximum":0})", "1e15", "range $ 1000000000000000.0 is above the maximum 0"},
        {R"({"type":"number","maximum":0})", "1000000000000000", "range $ 1000000000000000 is above the maximum 0"},
        {R"({"type":"number","minimum":0})", "-0.0", ""},
        {R"({"type":"number","enumValues":["0"]})", "-0.0", ""},  // minus zero reads 0
        // A wrong type stops the node: no issue per missing member.
        {R"({"type":"object","required":["a","b"]})", R"("text")", "type $ is a string, documented object"},
        {R"({"type":"object","required":["id"]})", R"({"name":1})", "required $.id is missing"},
        {R"({"type":"object","required":["id"]})", R"({"id":null})", ""},  // present with null counts
        {R"({"type":"object","properties":{"a":{"type":"integer","maximum":5}},"required":["b"]})",
         R"({"a":7,"x":"undescribed"})", "required $.b is missing\nrange $.a 7 is above the maximum 5"},
        {R"({"type":"object","properties":{"loads":{"type":"array","items":{"type":"object","properties":{"w":{"type":"number"}}}}}})",
         R"({"loads":[{"w":1},{"w":"x"}]})", "type $.loads[].w is a string, documented number"},
        // mixed accepts any value and still applies its enumeration and bounds.
        {R"({"type":"mixed","enumValues":["1","x"],"minimum":2})", "1", "range $ 1 is below the minimum 2"},
        {R"({"type":"mixed","enumValues":["1","x"]})", R"("y")", "notAllowed $ y is not one of 1, x"},
        {R"({"type":"mixed","enumValues":["[1, a, null]"]})", R"([1,"a",null])", ""},
        {R"({"type":"mixed","enumValues":["x"]})", R"({"k":[1,{"b":true}]})",
         "notAllowed $ {k: [1, {b: true}]} is not one of x"},
    };
    for (const auto& c : cases) {
        // Each case is parsed afresh, so no case can affect another.
        const auto issues = SchemaValidator::validate(schema(c.schema), ordered_json::parse(c.value));
        EXPECT_EQ(issuesText(issues), QString::fromUtf8(c.expected)) << c.schema << " / " << c.value;
    }
}

TEST(SchemaValidator, StopsExaminingNodesAtTwentyIssues) {
    // 100 bad items: 20 issues, not 100.
    ordered_json items = ordered_json::array();
    // Each item is a string where a number is documented, so each one examined adds exactly one
    // issue.
    for (int i = 0; i < 100; ++i) items.push_back("x");
    auto issues = SchemaValidator::validate(schema(R"({"type":"array","items":{"type":"number"}})"), items);
    ASSERT_EQ(issues.size(), 20u);
    // The path carries no index, so all twenty issues read the same.
    for (const auto& i : issues) EXPECT_EQ(i.path, QStringLiteral("$[]"));

    // 19 issues, then an object lacking three members adds all three: 22.
    ordered_json value = ordered_json::object();
    // The first property uses up 19 of the 20 issues. The limit is not yet reached when the object
    // under b is examined, and that node then reports all its missing members: 19 + 3 = 22. The
    // limit thus stops further nodes and does not cut a node's own list short.
    ordered_json bad = ordered_json::array();
    for (int i = 0; i < 19; ++i) bad.push_back("x");
    value["a"] = bad;
    value["b"] = ordered_json::object();
    issues = SchemaValidator::validate(
        schema(R"({"type":"object","properties":{"a":{"type":"array","items":{"type":"number"}},)"
               R"("b":{"type":"object","required":["p","q","r"],"properties":{"p":{"type":"number"}}}}})"),
        value);
    ASSERT_EQ(issues.size(), 22u);
    // Indexes 0 to 18 belong to the items of a, so 19 to 21 are p, q and r in the order of the
    // required list.
    EXPECT_EQ(issues[19].path, QStringLiteral("$.b.p"));
    EXPECT_EQ(issues[21].path, QStringLiteral("$.b.r"));
    EXPECT_EQ(issues[21].kind, SchemaIssueKind::required);
}

TEST(SchemaValidator, PrintsDeeplyNestedValuesWithoutRecursion) {
    // 32,000 nested arrays (64 KB of brackets) against an enumerated node.
    std::string text(32000, '[');
    text += std::string(32000, ']');
    const auto value = ordered_json::parse(text);
    QElapsedTimer timer;
    timer.start();
    const auto issues = SchemaValidator::validate(schema(R"({"type":"mixed","enumValues":["a"]})"), value);
    ASSERT_EQ(issues.size(), 1u);
    // Printing opens kPrintDepth brackets and puts one ellipsis (U+2026) in place of everything
    // deeper.
    const QString expectedStart = QString(SchemaValidator::kPrintDepth, QLatin1Char('[')) + QChar(0x2026);
    // On failure only the first 80 characters are shown, enough to see how the text begins.
    EXPECT_TRUE(issues[0].message.startsWith(expectedStart)) << issues[0].message.left(80).toStdString();
    // The opened brackets are closed again after the ellipsis, so the bracket stands directly
    // before the rest of the message.
    EXPECT_TRUE(issues[0].message.endsWith(QStringLiteral("] is not one of a")));

    // A long flat value is cut, never through a surrogate pair.
    ordered_json many = ordered_json::array();
    // The character takes four bytes in UTF-8 and two UTF-16 units in a QString, so a cut at a
    // fixed length could fall between the two halves.
    for (int i = 0; i < 3000; ++i) many.push_back("\xF0\x9F\x98\x80");  // U+1F600
    const QString printed = SchemaValidator::textOf(many);
    // The one extra unit is the ellipsis that marks the cut.
    EXPECT_LE(printed.size(), SchemaValidator::kPrintLength + 1);
    EXPECT_TRUE(printed.endsWith(QChar(0x2026)));
    // The last unit is the ellipsis, so size - 2 is the last one kept from the value. A high
    // surrogate there would have lost its other half.
    EXPECT_FALSE(printed.at(printed.size() - 2).isHighSurrogate());
}

TEST(SchemaValidator, TextFormsAndLabels) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"3.0", "3"}, {"-3.0", "-3"}, {"-0.0", "0"}, {"0.5", "0.5"}, {"1234.25", "1234.25"},
        {"1e15", "1000000000000000.0"}, {"1e-7", "1e-7"}, {"1.5e21", "1.5e+21"},
        {"9223372036854775807", "9223372036854775807"}, {"18446744073709551615", "18446744073709551615"},
        {"\"a b\"", "a b"}, {"true", "true"}, {"null", "null"}, {"[]", "[]"}, {"{}", "{}"},
        {R"({"a":"x","b":[null,false]})", "{a: x, b: [null, false]}"},
    };
    // Whole doubles lose their fraction, as 3.0 gives 3, but 1e15 keeps .0 and 1.5e21 goes over to
    // an exponent. The two large integers are the limits of signed and unsigned 64 bits and must
    // keep every digit, which a detour through double would not allow. Strings print without
    // quotes, inside containers as well.
    for (const auto& [json, text] : cases) {
        EXPECT_EQ(SchemaValidator::textOf(ordered_json::parse(json)), QString::fromUtf8(text)) << json;
    }
    EXPECT_EQ(DocFormat::schemaType(SchemaType::nullValue), QStringLiteral("null"));
    EXPECT_EQ(DocFormat::schemaType(SchemaType::integer), QStringLiteral("integer"));
    EXPECT_EQ(printedSchemaIssueKind(SchemaIssueKind::notAllowed), QStringLiteral("SchemaIssueKind.notAllowed"));
}

}  // namespace schema_validator_test

/*
 * Pins down how a documented path behaves: text split into levels at each slash, where a level may
 * hold one named parameter in braces with literal text around it. The tests follow a path from
 * checking its text, through its split into segments, to matching concrete topics and ranking
 * paths against each other. Most of them loop over tables of cases, so a new rule usually means a
 * new row. Where a path breaks two rules at once, the expected error also fixes the order in which
 * the rules are checked.
 */
#include "app/documentation/engine/doc_path.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace doc_path_test {

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(DocPath, ValidationOrderAndErrors) {
    // 65531 letters plus the 4 byte emoji make exactly 65535 bytes but just 65533 code units. One
    // more "a" must be too long, although the code units would still fit, so the limit is on the
    // UTF-8 bytes.
    const QString exactly = QString(65535 - 4, QLatin1Char('a')) + q("\xF0\x9F\x98\x80");  // 4 bytes, 2 code units
    struct Case {
        QString path;
        // No value means that the path is valid.
        std::optional<DocPathError> error;
    };
    const std::vector<Case> cases{
        {q(""), DocPathError::empty},
        {q("/"), std::nullopt},
        {exactly, std::nullopt},
        {exactly + q("a"), DocPathError::tooLong},
        {QString(70000, QLatin1Char('#')), DocPathError::tooLong},  // length before wildcards
        {q("a/+/b"), DocPathError::wildcard},
        {q("a/#"), DocPathError::wildcard},
        {q("line+1"), DocPathError::wildcard},
        {q("{a+}/x"), DocPathError::wildcard},  // wildcards before parameters
        {q("{a}{b}"), DocPathError::invalidParameter},
        {q("x{}"), DocPathError::invalidParameter},
        {q("{1x}"), DocPathError::invalidParameter},
        {q("{x"), DocPathError::invalidParameter},
        {q("x}"), DocPathError::invalidParameter},
        {q("{x}}"), DocPathError::invalidParameter},
        {q("}x{"), DocPathError::invalidParameter},
        {q("{id}/x/{id}"), DocPathError::duplicateParameter},
        {q("{id}/{x y}/{id}"), DocPathError::invalidParameter},  // level by level: the bad level comes first
        {q("{id}/{ID}"), std::nullopt},
        {q("a//b/$SYS/ä"), std::nullopt},
        {q("dev-{id_2}x"), std::nullopt},
    };
    for (const auto& c : cases) {
        // The path is cut to 40 characters because some cases are tens of thousands long and would
        // flood the failure message.
        EXPECT_EQ(DocPath::validate(c.path), c.error) << c.path.left(40).toStdString();
        EXPECT_EQ(DocPath::tryParse(c.path).has_value(), !c.error);
    }
    try {
        DocPath::parse(q("a/#"));
        // Reached when parse did not throw; without it the test would pass without having checked
        // anything.
        ADD_FAILURE();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), q("Invalid documented path (DocPathError.wildcard)"));
    }
}

TEST(DocPath, SegmentsAndTextOperations) {
    // The two trailing slashes each open an empty level, so this text has five segments: plant,
    // the site, the line, and two empty ones.
    const DocPath p = DocPath::parse(q("plant/{site}/line-{lineNo}x//"));
    ASSERT_EQ(p.segments().size(), 5u);
    EXPECT_EQ(p.segments()[0], (DocSegment{q("plant"), std::nullopt, q("")}));
    EXPECT_EQ(p.segments()[2], (DocSegment{q("line-"), q("lineNo"), q("x")}));
    EXPECT_EQ(p.segments()[2].text(), q("line-{lineNo}x"));
    // Levels without a parameter count as literal, the empty ones included: plant and the two at
    // the end.
    EXPECT_EQ(p.literalCount(), 3);
    // The sum of "plant", "line-" and "x"; the braces and the parameter names add nothing.
    EXPECT_EQ(p.parameterLiteralLength(), 5 + 5 + 1);
    EXPECT_TRUE(p.hasParameters());
    EXPECT_EQ(DocPath::parameterNames(p.text()), (QStringList{q("site"), q("lineNo")}));
    // Text that is no valid path gives an empty list here instead of an error.
    EXPECT_TRUE(DocPath::parameterNames(q("{a}{b}")).isEmpty());

    EXPECT_EQ(DocPath::parentOf(q("a/b/c")), q("a/b"));
    EXPECT_EQ(DocPath::parentOf(q("a")), q(""));
    // The parent of "/a" is the empty first level, while "a" has no level above it. Both give
    // empty text, so the result alone does not tell the two apart.
    EXPECT_EQ(DocPath::parentOf(q("/a")), q(""));
    // A shared prefix is not enough: the next character has to be a slash.
    EXPECT_FALSE(DocPath::isAtOrBelow(q("a/bc"), q("a/b")));
    EXPECT_TRUE(DocPath::isAtOrBelow(q("a/b"), q("a/b")));
    EXPECT_TRUE(DocPath::isAtOrBelow(q("a/b/c"), q("a/b")));
    EXPECT_TRUE(DocPath::isAtOrBelow(q(""), q("")));
    // The empty path names the empty first level. "/x" lies below that level, whereas "x" is a
    // first level of its own.
    EXPECT_TRUE(DocPath::isAtOrBelow(q("/x"), q("")));
    EXPECT_FALSE(DocPath::isAtOrBelow(q("x"), q("")));
}

TEST(DocPath, Matching) {
    struct Case {
        const char* path;
        const char* topic;
        // No value means no match. Empty DocValues is a match of a path that has no parameters.
        std::optional<DocValues> values;
    };
    // Topics are compared as plain text, with case, and need the same number of levels. "$SYS" and
    // "+" are ordinary values here. For "s-{a}-e" the topic "s--e" has both the prefix and the
    // suffix, but leaves no character for the value.
    const std::vector<Case> cases{
        {"/", "/", DocValues{}},
        {"/", "", std::nullopt},
        {"dev{id}", "dev", std::nullopt},  // a value has at least one character
        {"dev{id}", "dev7", DocValues{{q("id"), q("7")}}},
        {"{id}", "", std::nullopt},
        {"a/{x}/c", "a/b", std::nullopt},
        {"a/{x}/c", "a/b/c/d", std::nullopt},
        {"a/b/", "a/b/", DocValues{}},
        {"a/b/", "a/b", std::nullopt},
        {"A/b", "a/b", std::nullopt},
        {"{first}/{b}", "$SYS/+", DocValues{{q("first"), q("$SYS")}, {q("b"), q("+")}}},
        {"s-{a}-e/{b}", "s-1-e/x", DocValues{{q("a"), q("1")}, {q("b"), q("x")}}},
        {"s-{a}-e", "s--e", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DocPath::parse(q(c.path)).match(q(c.topic)), c.values) << c.path << " " << c.topic;

    // Patterns are looked up by parameter name and have to cover the whole value: "[0-9]+" accepts
    // "12" but fails on "1b", where it stops after the first character.
    DocPatterns patterns;
    patterns.insert(q("id"), *BoundedPattern::compile(q("a|ab")));
    patterns.insert(q("n"), *BoundedPattern::compile(q("[0-9]+")));
    const DocPath p = DocPath::parse(q("x/{id}/{n}"));
    EXPECT_FALSE(p.match(q("x/ab/1"), patterns));  // the preferred match a is shorter than ab
    EXPECT_EQ(p.match(q("x/a/12"), patterns), (DocValues{{q("id"), q("a")}, {q("n"), q("12")}}));
    EXPECT_FALSE(p.match(q("x/a/1b"), patterns));
    EXPECT_TRUE(p.match(q("x/ab/1b")));  // without patterns any value
    EXPECT_EQ(DocPath::matchSegment(p.segments()[1], q("a"), patterns), q("a"));
    // A segment without a parameter matches just its own literal text, here "x".
    EXPECT_FALSE(DocPath::matchSegment(p.segments()[0], q("y")));
}

TEST(DocPath, ShapeAndSpecificity) {
    // Shape is where the parameters stand and which literal text is around them; what the
    // parameters are called does not count.
    auto shape = [](const char* a, const char* b) { return DocPath::parse(q(a)).sameShape(DocPath::parse(q(b))); };
    EXPECT_TRUE(shape("a/{x}", "a/{y}"));
    EXPECT_FALSE(shape("a/{x}", "a/b"));
    EXPECT_FALSE(shape("a/p{x}", "a/{x}"));
    EXPECT_FALSE(shape("a/{x}", "a/{x}/c"));

    auto specificity = [](const char* a, const char* b) {
        return DocPath::parse(q(a)).compareSpecificity(DocPath::parse(q(b)));
    };
    // 1 means that the left path is the more specific one, -1 the right one, and 0 that neither
    // is.
    EXPECT_EQ(specificity("a/b", "a/{x}"), 1);
    EXPECT_EQ(specificity("a/{x}", "a/b"), -1);
    EXPECT_EQ(specificity("dev-{id}", "{id}"), 1);
    // Both paths have one literal level of one character, so the position decides: the literal in
    // the earlier level wins. The next line swaps the sides and expects the opposite sign.
    EXPECT_EQ(specificity("a/{y}", "{x}/b"), 1);
    EXPECT_EQ(specificity("{x}/b", "a/{y}"), -1);
    EXPECT_EQ(specificity("a/{x}", "a/{y}"), 0);
    // Which literal text it is does not matter, so two paths that could not match the same topic
    // still tie.
    EXPECT_EQ(specificity("ab/{x}", "cd/{y}"), 0);
}

}  // namespace doc_path_test

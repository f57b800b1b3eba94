/*
 * Checks patterns that must cover a whole value, the refusal of unusable patterns, and a work
 * budget that turns runaway backtracking into no match. Each test compiles its own patterns, but
 * the count of exhausted matches is shared by all of them.
 */
#include "app/common/utils/bounded_pattern.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace bounded_pattern_test {

TEST(BoundedPattern, TheFirstMatchAtTheStartMustEndAtTheEnd) {
    struct Case {
        const char* pattern;
        const char* value;
        bool matches;
    };
    // The first match is not retried to reach the end: a|ab takes "a" from "ab" and stops one
    // character short, while ab|a takes both. Likewise \d{2,3} takes 123 from 1234 and leaves the
    // 4.
    const std::vector<Case> cases{
        {"[0-9]+", "12", true},
        {"[0-9]+", "12a", false},
        {"[0-9]+", "a12", false},  // anchored at the start
        {"a|ab", "ab", false},     // the preferred match is shorter
        {"ab|a", "ab", true},
        {"\\d{2,3}", "1234", false},
        {"x*", "", true},
        {"[a-f]+", "ABC", false},  // case-sensitive
    };
    for (const auto& c : cases) {
        const auto p = BoundedPattern::compile(QString::fromUtf8(c.pattern));
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matchesWhole(QString::fromUtf8(c.value)), c.matches) << c.pattern << " on " << c.value;
    }
}

TEST(BoundedPattern, RefusesWhatDoesNotCompileOrReachesForTheLimits) {
    // Wrapping "a)|(b" in a group would make it valid, so it has to be judged as written. The
    // LIMIT_MATCH prefix is PCRE syntax by which a pattern sets its own match limit.
    for (const char* bad : {"(", "[a-", "a)|(b", "(*LIMIT_MATCH=999999999)a", "a{2,1}"}) {
        EXPECT_FALSE(BoundedPattern::compile(QString::fromUtf8(bad))) << bad;
        EXPECT_TRUE(BoundedPattern::errorOf(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_FALSE(BoundedPattern::errorOf(QStringLiteral("[0-9a-fA-F]+")));
}

// A catastrophic pattern on a long topic level gives up inside its budget
// and counts as no match; the same pattern still answers short values, and
// other patterns are untouched.
TEST(BoundedPattern, AnExhaustedBudgetIsNoMatchNeverAHang) {
    const auto evil = BoundedPattern::compile(QStringLiteral("(a+)+$"));
    ASSERT_TRUE(evil);
    // The count is static and other matches may have raised it, so only the difference is checked.
    const qint64 before = BoundedPattern::exhaustedMatches();
    for (int n : {30, 60000}) {
        // The final "!" makes the $ fail, so the nested repeats try each way to split the run: 30
        // letters have 2^29 splits, over 500 million.
        const QString value = QString(n, QLatin1Char('a')) + QLatin1Char('!');
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(evil->matchesWhole(value)) << n;
        EXPECT_FALSE(evil->find(value)) << n;
        EXPECT_LT(timer.elapsed(), 2000) << n;  // a hang would take hours
    }
    EXPECT_TRUE(evil->budgetExhausted());
    EXPECT_GE(BoundedPattern::exhaustedMatches(), before + 2);
    // An earlier exhausted match must not disable the pattern for later values.
    EXPECT_TRUE(evil->matchesWhole(QStringLiteral("aaaa")));

    const auto digits = BoundedPattern::compile(QStringLiteral("[0-9]+"));
    // Length alone must not use up the budget, as this pattern needs no backtracking here.
    EXPECT_TRUE(digits->matchesWhole(QString(60000, QLatin1Char('7'))));
    EXPECT_FALSE(digits->budgetExhausted());
}

TEST(BoundedPattern, FindGivesTheFirstMatch) {
    const auto p = BoundedPattern::compile(QStringLiteral("[0-9]+"));
    const auto m = p->find(QStringLiteral("ab12cd345"), 0);
    ASSERT_TRUE(m);
    // The pair is the start and the position after the end: "12" fills places 2 and 3.
    EXPECT_EQ(*m, (std::pair<qsizetype, qsizetype>(2, 4)));
    // Results count from the start of the text, not from the given offset.
    EXPECT_EQ(*p->find(QStringLiteral("ab12cd345"), 4), (std::pair<qsizetype, qsizetype>(6, 9)));
    EXPECT_FALSE(p->find(QStringLiteral("abc")));
}

}  // namespace bounded_pattern_test

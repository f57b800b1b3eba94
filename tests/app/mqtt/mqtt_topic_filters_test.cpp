/*
 * Runs tables of topics and filters through the static functions of MqttTopicFilters: matching,
 * ranking, covering and validating. Each row is turned into QStrings, handed to the function, and
 * its answer compared with the expected value in the row. The tests share no state, so a row can
 * be added without touching the others. The checks are EXPECTs that name their row, so one wrong
 * row does not hide the rest.
 */
#include "app/mqtt/mqtt_topic_filters.h"

#include "qt_print.h"

#include <gtest/gtest.h>

namespace mqtt_topic_filters_test {

// The broker's matching and the subscriptions' ranking agree on every topic
// but those beginning with "$", which only the ranking lets a leading
// wildcard reach.
TEST(MqttTopicFilters, TheTwoMatchesDifferOnlyOnTopicsBeginningWithDollar) {
    struct Case {
        const char* topic;
        const char* filter;
        bool matches;
        // 2 when the filter is the topic itself, 1 when a + took part, 0 when # did, -1 for no
        // match: a/b ranks 2 by a/b, 1 by a/+ and 0 by #.
        int rank;
    };
    // A row agrees when `matches` is true exactly where the rank is not negative. Three rows
    // differ: the shared subscription, whose $share level the plain match compares as text, and
    // the two where a leading wildcard meets $SYS/x.
    const Case cases[] = {
        {"a/b", "a/b", true, 2},
        {"a/b", "a/+", true, 1},
        {"a/b", "#", true, 0},
        {"a", "a/#", true, 0},
        {"a/b/c", "a/+", false, -1},
        {"b", "a/#", false, -1},
        {"a/b", "$share/g/a/+", false, 1},  // the ranking reads a shared subscription by its filter
        {"$SYS/x", "#", false, 0},
        {"$SYS/x", "+/x", false, 1},
        {"$SYS/x", "$SYS/#", true, 0},
        {"$SYS/x", "$SYS/x", true, 2},
    };
    for (const Case& c : cases) {
        const QString topic = QString::fromUtf8(c.topic), filter = QString::fromUtf8(c.filter);
        EXPECT_EQ(MqttTopicFilters::matches(topic, filter), c.matches) << c.topic << " " << c.filter;
        EXPECT_EQ(MqttTopicFilters::subscriptionMatch(topic, filter), c.rank) << c.topic << " " << c.filter;
    }
}

TEST(MqttTopicFilters, MatchesTable) {
    struct Case {
        const char* topic;
        const char* filter;
        bool matches;
    };
    // The # also takes in its parent level, so a/# matches a, but + needs a level of its own, so
    // a/+/# matches a/b and not a. Empty levels count: a//b has three. Matching ends at a #,
    // whatever follows it, and a + inside a level is an ordinary character.
    const Case cases[] = {
        {"a/b", "a/+", true},
        {"a/b/c", "a/+", false},
        {"a", "a/+", false},
        {"a", "a/#", true},
        {"a/b/c", "a/#", true},
        {"ab", "a/#", false},
        {"a/b", "a/+/#", true},
        {"a", "a/+/#", false},
        {"a//b", "a/+/b", true},
        {"/x", "+/x", true},
        {"x", "/x", false},
        {"a/b", "a/b", true},
        {"a/B", "a/b", false},  // case-sensitive
        {"a/b/", "a/b", false},
        {"a/b/", "a/b/+", true},  // the empty last level is a level
        {"", "#", true},
        {"", "+", true},
        // "$" topics are never matched by a leading wildcard
        {"$SYS/broker/uptime", "#", false},
        {"$SYS/x", "+/x", false},
        {"$SYS/x", "$SYS/+", true},
        {"$SYS/x", "$SYS/#", true},
        {"a/$x", "a/+", true},
        // an invalid filter goes through the same level rules
        {"a/b/c", "a/#/zzz", true},
        {"a+b", "a+b", true},
        {"a/x", "a/x+", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MqttTopicFilters::matches(QString::fromUtf8(c.topic), QString::fromUtf8(c.filter)), c.matches)
            << c.topic << " by " << c.filter;
    }
}

TEST(MqttTopicFilters, CoversTable) {
    struct Case {
        const char* a;
        const char* b;
        bool covers;
    };
    // True when every topic that b can match is matched by a as well. So a/+ does not cover a/#,
    // which also reaches a and a/b/c, and # does not cover $SYS/x because of the rule for "$"
    // topics.
    const Case cases[] = {
        {"a/#", "a", true},        {"a/#", "a/b/+", true},  {"a/#", "a/#", true},   {"+/b", "a/b", true},
        {"a/+", "a/#", false},     {"a/b", "+/b", false},   {"#", "$SYS/x", false}, {"$SYS/#", "$SYS/x", true},
        {"#", "+", true},          {"a/b", "a/b", true},    {"a/+", "a/b/c", false}, {"a/+/#", "a/b", true},
        {"a/+/#", "a", false},     {"a/b/c", "a/b", false}, {"+", "#", false},       {"+/+", "a/b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MqttTopicFilters::covers(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.covers) << c.a << " covers " << c.b;
    }
}

TEST(MqttTopicFilters, ValidateFilterTable) {
    struct Case {
        // A QString, not a const char* as in the other tables: one row holds a NUL, at which a C
        // string would end.
        QString filter;
        std::optional<FilterIssue> issue;
    };
    // No value means the filter is accepted. $share/g/a/# is refused as shared although its
    // wildcard stands correctly, while $share alone, with no level after it, passes as an ordinary
    // filter.
    const Case cases[] = {
        {"", FilterIssue::empty},
        {"  \t", FilterIssue::empty},
        {"$share/g/a/#", FilterIssue::shared},
        {"a/#/b", FilterIssue::wildcardPosition},
        {"a#", FilterIssue::wildcardPosition},
        {"a/b+", FilterIssue::wildcardPosition},
        {"#/", FilterIssue::wildcardPosition},
        {QStringLiteral("a/#/") + QChar(u'\0'), FilterIssue::hasNull},  // NUL decides before the wildcard
        {"a/+/#", std::nullopt},
        {"#", std::nullopt},
        {"+", std::nullopt},
        {"a//b", std::nullopt},
        {"$SYS/#", std::nullopt},
        {"$share", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MqttTopicFilters::validateFilter(c.filter), c.issue) << c.filter.toStdString();
    }
    EXPECT_EQ(kFilterIssueNames.name(FilterIssue::wildcardPosition), "wildcardPosition");
}

}  // namespace mqtt_topic_filters_test

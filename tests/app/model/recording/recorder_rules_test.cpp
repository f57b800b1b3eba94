#include "app/model/recording/recorder_rules.h"

#include "qt_print.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace recorder_rules_test {

RecorderFilter include(const char* filter) { return RecorderFilter{QString::fromUtf8(filter), false, MqttQos::exactlyOnce, {}}; }
RecorderFilter exclude(const char* filter) { return RecorderFilter{QString::fromUtf8(filter), true, MqttQos::exactlyOnce, {}}; }

QStringList texts(const std::vector<RecorderFilter>& filters) {
    QStringList out;
    for (const auto& f : filters) out << f.filter;
    return out;
}

TEST(RecorderRules, MatchesTable) {
    struct Case {
        const char* topic;
        const char* filter;
        bool matches;
    };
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
        EXPECT_EQ(RecorderRules::matches(QString::fromUtf8(c.topic), QString::fromUtf8(c.filter)), c.matches)
            << c.topic << " by " << c.filter;
    }
}

TEST(RecorderRules, CoversTable) {
    struct Case {
        const char* a;
        const char* b;
        bool covers;
    };
    const Case cases[] = {
        {"a/#", "a", true},        {"a/#", "a/b/+", true},  {"a/#", "a/#", true},   {"+/b", "a/b", true},
        {"a/+", "a/#", false},     {"a/b", "+/b", false},   {"#", "$SYS/x", false}, {"$SYS/#", "$SYS/x", true},
        {"#", "+", true},          {"a/b", "a/b", true},    {"a/+", "a/b/c", false}, {"a/+/#", "a/b", true},
        {"a/+/#", "a", false},     {"a/b/c", "a/b", false}, {"+", "#", false},       {"+/+", "a/b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecorderRules::covers(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.covers) << c.a << " covers " << c.b;
    }
}

TEST(RecorderRules, IsRecordedExcludeWinsWhateverTheOrder) {
    EXPECT_FALSE(RecorderRules::isRecorded(u"a/b", {include("#"), exclude("a/#")}));
    EXPECT_FALSE(RecorderRules::isRecorded(u"a/b", {exclude("a/#"), include("#")}));
    EXPECT_TRUE(RecorderRules::isRecorded(u"b", {include("#"), exclude("a/#")}));
    EXPECT_FALSE(RecorderRules::isRecorded(u"b", {exclude("a/#")}));
    EXPECT_FALSE(RecorderRules::isRecorded(u"b", {}));
    EXPECT_FALSE(RecorderRules::isRecorded(u"$SYS/x", {include("#")}));
}

TEST(RecorderRules, NormalizeKeepsTheWidestAndTheFirstOfEquals) {
    const auto [covered, used] = RecorderRules::normalize({include("a/#"), include("a/b"), include("a/#"), exclude("a/c")});
    EXPECT_EQ(texts(used), (QStringList{"a/#", "a/c"}));
    ASSERT_EQ(covered.size(), 2u);
    EXPECT_EQ(covered[0].filter.filter, "a/b");
    EXPECT_EQ(covered[0].coveredBy.filter, "a/#");
    EXPECT_EQ(covered[1].filter.filter, "a/#");
    EXPECT_EQ(covered[1].coveredBy.filter, "a/#");
    EXPECT_FALSE(covered[1].coveredBy.exclude);

    // Excludes are never compared or dropped, and stay after the includes.
    const auto [covered2, used2] = RecorderRules::normalize({exclude("x/#"), include("x/y"), exclude("x/#"), include("z")});
    EXPECT_TRUE(covered2.empty());
    EXPECT_EQ(texts(used2), (QStringList{"x/y", "z", "x/#", "x/#"}));
}

TEST(RecorderRules, ValidateFilterTable) {
    struct Case {
        QString filter;
        std::optional<FilterIssue> issue;
    };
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
        EXPECT_EQ(RecorderRules::validateFilter(c.filter), c.issue) << c.filter.toStdString();
    }
    EXPECT_EQ(kFilterIssueNames.name(FilterIssue::wildcardPosition), "wildcardPosition");
}

TEST(RecorderRules, ColorFilterIsTheMostSpecificInclude) {
    EXPECT_EQ(RecorderRules::colorFilterOf(u"a/b", {include("#"), include("a/+"), include("a/b")})->filter, "a/b");
    EXPECT_EQ(RecorderRules::colorFilterOf(u"a/b", {include("a/b"), include("a/+"), include("#")})->filter, "a/b");
    EXPECT_EQ(RecorderRules::colorFilterOf(u"a/b", {include("a/+"), include("+/b")})->filter, "a/+");
    EXPECT_FALSE(RecorderRules::colorFilterOf(u"a/b", {exclude("a/b")}).has_value());
    // Of two equal filters the later one wins.
    EXPECT_EQ(RecorderRules::colorFilterIndexOf(u"a/b", {include("a/+"), include("a/+")}), 1);
}

TEST(RecorderFilter, JsonFormAndDefaults) {
    RecorderFilter f{QStringLiteral("a/#"), false, MqttQos::atLeastOnce, TopicColor(0xFF112233u)};
    const ordered_json json = f.toJson();
    EXPECT_EQ(json.dump(), R"({"filter":"a/#","exclude":false,"qos":"atLeastOnce","color":{"color":4279312947}})");
    EXPECT_EQ(RecorderFilter::fromJson(json), f);

    const RecorderFilter defaults = RecorderFilter::fromJson(ordered_json::parse(R"({"filter":"x","exclude":null})"));
    EXPECT_FALSE(defaults.exclude);
    EXPECT_EQ(defaults.qos, MqttQos::exactlyOnce);
    EXPECT_FALSE(defaults.color.has_value());
    EXPECT_EQ(RecorderFilter::fromJson(exclude("y").toJson()), exclude("y"));

    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"exclude":true})")), TypeError);
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"filter":3})")), TypeError);
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"filter":"x","exclude":"yes"})")), TypeError);
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"filter":"x","qos":"failure"})")), ArgumentError);
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"filter":"x","qos":"twice"})")), ArgumentError);
}

}  // namespace recorder_rules_test

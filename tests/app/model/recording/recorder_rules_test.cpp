/*
 * Pins how a list of recorder filters decides whether a topic is recorded, which filters are
 * redundant and which one gives the color, and then the JSON form of a single filter. The two
 * factories fix the QoS and leave the color unset, so that a case differs only in filter text and
 * exclude flag. Several cases repeat a list in another order, because exclusion and specificity
 * ignore the order while ties depend on it.
 */
#include "app/model/recording/recorder_rules.h"

#include "qt_print.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace recorder_rules_test {

RecorderFilter include(const char* filter) { return RecorderFilter{QString::fromUtf8(filter), false, MqttQos::exactlyOnce, {}}; }
RecorderFilter exclude(const char* filter) { return RecorderFilter{QString::fromUtf8(filter), true, MqttQos::exactlyOnce, {}}; }

// Keeps the list order, so that one comparison checks both which filters survived and where they
// stand.
QStringList texts(const std::vector<RecorderFilter>& filters) {
    QStringList out;
    for (const auto& f : filters) out << f.filter;
    return out;
}

TEST(RecorderRules, IsRecordedExcludeWinsWhateverTheOrder) {
    EXPECT_FALSE(RecorderRules::isRecorded(u"a/b", {include("#"), exclude("a/#")}));
    EXPECT_FALSE(RecorderRules::isRecorded(u"a/b", {exclude("a/#"), include("#")}));
    EXPECT_TRUE(RecorderRules::isRecorded(u"b", {include("#"), exclude("a/#")}));
    // A topic needs a matching include: b is refused although the exclude a/# does not match it.
    EXPECT_FALSE(RecorderRules::isRecorded(u"b", {exclude("a/#")}));
    EXPECT_FALSE(RecorderRules::isRecorded(u"b", {}));
    // In MQTT a wildcard at the first level does not match topics that begin with $.
    EXPECT_FALSE(RecorderRules::isRecorded(u"$SYS/x", {include("#")}));
}

TEST(RecorderRules, NormalizeKeepsTheWidestAndTheFirstOfEquals) {
    // Index 0 covers both a/b and its own duplicate at index 2; the exclude a/c survives although
    // a/# is wider.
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

TEST(RecorderRules, ColorFilterIsTheMostSpecificInclude) {
    EXPECT_EQ(RecorderRules::colorFilterOf(u"a/b", {include("#"), include("a/+"), include("a/b")})->filter, "a/b");
    EXPECT_EQ(RecorderRules::colorFilterOf(u"a/b", {include("a/b"), include("a/+"), include("#")})->filter, "a/b");
    // Equals go to the later filter, so a/+ winning from the first place means it ranks above +/b:
    // a literal at an earlier level counts more.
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

    // A null is read like a missing key and gives the default.
    const RecorderFilter defaults = RecorderFilter::fromJson(ordered_json::parse(R"({"filter":"x","exclude":null})"));
    EXPECT_FALSE(defaults.exclude);
    EXPECT_EQ(defaults.qos, MqttQos::exactlyOnce);
    EXPECT_FALSE(defaults.color.has_value());
    EXPECT_EQ(RecorderFilter::fromJson(exclude("y").toJson()), exclude("y"));

    // A missing or wrongly typed value raises TypeError; a text that is no accepted name raises
    // ArgumentError.
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"exclude":true})")), TypeError);
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"filter":3})")), TypeError);
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"filter":"x","exclude":"yes"})")), TypeError);
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"filter":"x","qos":"failure"})")), ArgumentError);
    EXPECT_THROW(RecorderFilter::fromJson(ordered_json::parse(R"({"filter":"x","qos":"twice"})")), ArgumentError);
}

}  // namespace recorder_rules_test

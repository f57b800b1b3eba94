/*
 * Checks how a topic is matched to subscription filters, how the best of several subscriptions is
 * picked, and how a subscription is built, written to JSON and read back. Matching gives a score:
 * 2 for an exact filter, 1 for one with "+", 0 for one with "#", and -1 for no match. The choice
 * between subscriptions rests on that score, with list order settling ties. The constructor and
 * the JSON reader refuse the same malformed filter.
 */
#include "app/messages/topic_subscription.h"

#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace topic_subscription_test {

TopicSubscription sub(const char* topic) { return TopicSubscription(QString::fromUtf8(topic), MqttQos::atMostOnce); }

TEST(TopicSubscription, MatchScoreTable) {
    struct Case {
        const char* topic;
        const char* filter;
        int score;
    };
    // The score depends on the kind of filter, not on how many levels match. "#" also matches
    // topics that begin with "$", which an MQTT broker would hold back from such a filter.
    const Case cases[] = {
        // "#" matches the remaining levels, none included
        {"a", "a/#", 0},
        {"a/b", "a/#", 0},
        {"a/b/c", "a/#", 0},
        {"b", "a/#", -1},
        {"anything/at/all", "#", 0},
        {"$SYS/broker/uptime", "#", 0},
        {"", "#", 0},
        // "+" matches exactly one level, empty levels count
        {"a/b", "a/+", 1},
        {"a", "a/+", -1},
        {"a/b/c", "a/+", -1},
        {"/b", "+/+", 1},
        {"a/", "a/+", 1},
        // exact and shared subscriptions
        {"a/b", "a/b", 2},
        {"a/c", "a/b", -1},
        {"a/b", "$share/grp/a/b", 2},
        {"a/b", "$share/grp/a/+", 1},
        {"$share/grp", "$share/grp", 2},
        // both wildcards: "#" wins
        {"a/b/c", "+/b/#", 0},
        // the filter without wildcards that equals only after the levels
        {"a/b/c", "a/b", -1},
        // wildcard characters inside a level are ordinary characters
        {"a/x+", "a/x+", 2},
        {"a/xy", "a/x+", -1},
        {"a/b", "a/b#", -1},
        {"a/b/c", "a/+/c", 1},
        {"a/b/d", "a/+/c", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TopicSubscription::isTopicSubscriptionMatch(QString::fromUtf8(c.topic), QString::fromUtf8(c.filter)), c.score)
            << c.topic << " against " << c.filter;
    }
}

TEST(TopicSubscription, TopicFilterStripsTheSharePrefix) {
    EXPECT_EQ(TopicSubscription::topicFilterOf(QStringLiteral("$share/g1/a/+")), QStringLiteral("a/+"));
    // With no filter after the group name there is nothing to strip, so the text stays whole. An
    // empty group name, as in the next case, is still stripped.
    EXPECT_EQ(TopicSubscription::topicFilterOf(QStringLiteral("$share/g1")), QStringLiteral("$share/g1"));
    EXPECT_EQ(TopicSubscription::topicFilterOf(QStringLiteral("$share//x")), QStringLiteral("x"));
    EXPECT_EQ(TopicSubscription::topicFilterOf(QStringLiteral("a/$share/g/b")), QStringLiteral("a/$share/g/b"));
}

TEST(TopicSubscription, BestMatchIsTheFirstOfTheHighestScore) {
    std::vector<TopicSubscription> subs{sub("a/#"), sub("a/+"), sub("a/+")};
    // The two "a/+" entries are equal but for their colour. New subscriptions take a default
    // colour, so fixed ones are set to show which entry was returned.
    subs[1].color = TopicColor(1);
    subs[2].color = TopicColor(2);
    EXPECT_EQ(TopicSubscription::bestMatchIndex(QStringLiteral("a/b"), subs), 1);
    EXPECT_EQ(TopicSubscription::getTopicSubscriptionMatch(QStringLiteral("a/b"), subs)->color, TopicColor(1));

    const std::vector<TopicSubscription> exactLater{sub("a/+"), sub("a/b")};
    // An exact filter scores 2 and beats the "a/+" listed before it, which scores 1.
    EXPECT_EQ(TopicSubscription::bestMatchIndex(QStringLiteral("a/b"), exactLater), 1);

    const std::vector<TopicSubscription> hashOnly{sub("x/#"), sub("#")};
    // Both filters score 0. The longer "x/#" wins by its place in the list, not because it is more
    // specific.
    EXPECT_EQ(TopicSubscription::bestMatchIndex(QStringLiteral("x/y"), hashOnly), 0);

    std::vector<TopicSubscription> paused{sub("a/b")};
    paused[0].paused = true;
    // Being paused does not take a subscription out of matching, so callers that care must look at
    // the flag themselves.
    EXPECT_EQ(TopicSubscription::bestMatchIndex(QStringLiteral("a/b"), paused), 0);

    EXPECT_FALSE(TopicSubscription::getTopicSubscriptionMatch(QStringLiteral("q"), subs).has_value());
    EXPECT_FALSE(TopicSubscription::getTopicSubscriptionMatch(QStringLiteral("q"), {}).has_value());
}

TEST(TopicSubscription, MoreThanOneHashIsRefused) {
    try {
        sub("a/#/#");
        // Reached when the constructor accepts the filter. FAIL also leaves the test at once.
        FAIL() << "no error";
    } catch (const VlmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid topic 'a/#/#'"));
    }
    // Hash characters are counted wherever they stand, so two within a single level are refused as
    // well.
    EXPECT_THROW(sub("##"), VlmError);
    EXPECT_NO_THROW(sub("a/#"));
}

TEST(TopicSubscription, NewSubscriptionTakesADefaultColourAndTheDefaults) {
    const TopicSubscription s = sub("a");
    // The colour is drawn at random, so the test can ask only that it belongs to the palette.
    EXPECT_NE(std::find(TopicColor::defaultColors.begin(), TopicColor::defaultColors.end(), s.color), TopicColor::defaultColors.end());
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(s.noLocal);
    EXPECT_FALSE(s.retainAsPublished);
    EXPECT_EQ(s.retainHandling, SubscriptionRetainHandling::sendOnSubscribe);
}

TEST(TopicSubscription, JsonRoundTripAndDefaults) {
    // Every optional member differs from its default here, so a member lost in writing or reading
    // would break the equality below.
    TopicSubscription s(QStringLiteral("$share/g/a/+"), MqttQos::exactlyOnce,
                        {TopicColor(0xFF009688), true, true, true, SubscriptionRetainHandling::doNotSend});
    EXPECT_EQ(s.toJson().dump(),
              R"({"topic":"$share/g/a/+","qos":"exactlyOnce","color":{"color":4278228616},"paused":true,)"
              R"("noLocal":true,"retainAsPublished":true,"retainHandling":"doNotSend"})");
    EXPECT_EQ(TopicSubscription::fromJson(s.toJson()), s);

    // Null counts as absent for the optional members, and unknown keys are skipped. The qos name
    // "reserved1" is read like any other.
    const auto minimal = TopicSubscription::fromJson(ordered_json::parse(
        R"({"qos":"reserved1","topic":"t","color":null,"paused":null,"retainHandling":null,"unknown":[1]})"));
    EXPECT_EQ(minimal.topic, QStringLiteral("t"));
    EXPECT_EQ(minimal.qos, MqttQos::reserved1);
    EXPECT_FALSE(minimal.paused);
    EXPECT_EQ(minimal.retainHandling, SubscriptionRetainHandling::sendOnSubscribe);
    EXPECT_EQ(TopicSubscription::fromJson(ordered_json::parse(R"({"topic":"t","qos":"failure"})")).qos, MqttQos::failure);
}

TEST(TopicSubscription, ReaderRefusals) {
    // In turn: a missing topic, a missing qos, an unknown qos name, a number for qos, an unknown
    // retain handling, text for a flag, two hashes, and an array in place of the object. All must
    // surface as VlmError.
    const char* bad[] = {
        R"({"qos":"atMostOnce"})",
        R"({"topic":"t"})",
        R"({"topic":"t","qos":"two"})",
        R"({"topic":"t","qos":1})",
        R"({"topic":"t","qos":"atMostOnce","retainHandling":"always"})",
        R"({"topic":"t","qos":"atMostOnce","paused":"yes"})",
        R"({"topic":"a/#/#","qos":"atMostOnce"})",
        R"([1])",
    };
    for (const char* json : bad) EXPECT_THROW(TopicSubscription::fromJson(ordered_json::parse(json)), VlmError) << json;
}

}  // namespace topic_subscription_test

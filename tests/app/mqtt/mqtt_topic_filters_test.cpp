#include "app/mqtt/mqtt_topic_filters.h"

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
        int rank;
    };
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

}  // namespace mqtt_topic_filters_test

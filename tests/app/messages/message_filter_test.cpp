/*
 * Checks how MessageFilter turns a text, a mode and a regex flag into a filter, and how that
 * filter decides on messages. Two tables drive most of it: one compares the error that compiling a
 * text gives, the other creates a filter for each row and runs it against one fixture message. The
 * other tests look at blank text, the parts of a compiled condition, the answer remembered for a
 * message object, and the topic test on its own. Creation has three outcomes that callers must
 * tell apart: null for blank text, a FormatException for bad text, and otherwise a usable filter.
 */
#include "app/messages/message_filter.h"

#include "qt_print.h"
#include "message_fixtures.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace message_filter_test {

using test_messages::message;

// Turns the exception into a value that a table row can compare. Blank text also gives an empty
// string, because create then returns null without throwing, so an empty result alone does not
// prove that a filter exists.
QString compileError(const QString& text, MessageFilterMode mode, bool regex) {
    try {
        MessageFilter::create(text, mode, regex);
    } catch (const FormatException& e) {
        return e.message();
    }
    return {};
}

TEST(MessageFilter, BlankTextIsNoFilter) {
    EXPECT_EQ(MessageFilter::create(QStringLiteral(" \t "), MessageFilterMode::topic, false), nullptr);
    // A null QString counts as blank too, and neither condition mode nor the regex flag changes
    // that.
    EXPECT_EQ(MessageFilter::create(QString(), MessageFilterMode::condition, true), nullptr);
}

TEST(MessageFilter, CompileErrorsTable) {
    struct Case {
        const char* text;
        MessageFilterMode mode;
        bool regex;
        const char* error;  // empty: compiles
    };
    // The expected texts also pin the trimming: " ( " is reported as "(", without its spaces.
    const Case cases[] = {
        {"sensors/#/x", MessageFilterMode::topic, false, "+ and # must fill a whole level, # only the last one"},
        {"a/b#", MessageFilterMode::topic, false, "+ and # must fill a whole level, # only the last one"},
        {"$share/g/a/#", MessageFilterMode::topic, false, "+ and # must fill a whole level, # only the last one"},
        {"a+b", MessageFilterMode::topic, false, ""},  // no wildcard filter: a substring
        {"sensors/+/temp", MessageFilterMode::topic, false, ""},
        {"(", MessageFilterMode::topic, true, "\"(\" is no valid regular expression"},
        {" ( ", MessageFilterMode::payload, true, "\"(\" is no valid regular expression"},
        {"(", MessageFilterMode::payload, false, ""},
        {"sensors/#/x", MessageFilterMode::topic, true, ""},  // a regular expression, not a filter
        {"( > 1", MessageFilterMode::condition, true, ""},      // the flag is ignored in condition mode
        {"> ", MessageFilterMode::condition, false, "\">\" needs a value"},
        {"a/#/b == 1", MessageFilterMode::condition, false, "\"a/#/b\" is no valid topic filter"},
        {"$.x ~ [", MessageFilterMode::condition, false, "\"[\" is no valid regular expression"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compileError(QString::fromUtf8(c.text), c.mode, c.regex), QString::fromUtf8(c.error)) << c.text;
    }
}

TEST(MessageFilter, MatchTable) {
    struct Case {
        const char* text;
        MessageFilterMode mode;
        bool regex;
        const char* topic;
        // A QByteArray with an explicit length lets a row hold bytes that are not valid UTF-8.
        QByteArray payload;
        bool matches;
    };
    // Matching ignores case in plain and regex rows alike, and a regex may match anywhere unless
    // anchored: "e.r" finds "ERR" in "TERROR". In a condition the topic filter and the comparison
    // must both hold, so 21 > 20 on topic "other" still fails for "sensors/#".
    const Case cases[] = {
        {"Temp", MessageFilterMode::topic, false, "sensors/temperature", "", true},
        {"Temp", MessageFilterMode::topic, false, "TEMP/1", "", true},
        {"Temp", MessageFilterMode::topic, false, "sensors/tmp", "", false},
        {"sensors/+/temp", MessageFilterMode::topic, false, "sensors/a/temp", "", true},
        {"sensors/+/temp", MessageFilterMode::topic, false, "sensors/a/b/temp", "", false},
        {"#", MessageFilterMode::topic, false, "$SYS/broker/uptime", "", false},
        {"a+b", MessageFilterMode::topic, false, "xa+by", "", true},
        {"^sensors/(a|b)$", MessageFilterMode::topic, true, "sensors/A", "", true},
        {"^sensors/(a|b)$", MessageFilterMode::topic, true, "sensors/ab", "", false},
        {"ERROR", MessageFilterMode::payload, false, "t", "an error occurred", true},
        {"ERROR", MessageFilterMode::payload, false, "error/topic", "fine", false},
        {"error", MessageFilterMode::payload, false, "t", QByteArray("\xff\xfe error \xc3", 10), true},
        {"e.r", MessageFilterMode::payload, true, "t", "TERROR", true},
        {"$.temp > 20", MessageFilterMode::condition, false, "any/topic", R"({"temp":21})", true},
        {"$.temp > 20", MessageFilterMode::condition, false, "any/topic", R"({"temp":20})", false},
        {"sensors/# $.temp > 20", MessageFilterMode::condition, false, "other", R"({"temp":21})", false},
        {"sensors/# $.temp > 20", MessageFilterMode::condition, false, "sensors/x", R"({"temp":21})", true},
        {"> 20", MessageFilterMode::condition, false, "t", "25", true},
        {"contains ok", MessageFilterMode::condition, false, "t", "is ok", true},
        {"$ == 5", MessageFilterMode::condition, false, "t", "5", true},
        {"$SYS/#", MessageFilterMode::condition, false, "$SYS/x", "", true},  // a filter, not a path
        {"$SYS/#", MessageFilterMode::condition, false, "a", "", false},
    };
    for (const auto& c : cases) {
        const auto filter = MessageFilter::create(QString::fromUtf8(c.text), c.mode, c.regex);
        // Stops the test here on null, since the next line dereferences the filter.
        ASSERT_TRUE(filter) << c.text;
        EXPECT_EQ(filter->matches(message(QString::fromUtf8(c.topic), c.payload)), c.matches) << c.text << " on " << c.topic;
    }
}

TEST(MessageFilter, ConditionModeAddsTheTopicFilterOnlyWhenMissing) {
    const auto onEveryTopic = MessageFilter::create(QStringLiteral("$.temp > 20"), MessageFilterMode::condition, false);
    EXPECT_EQ(onEveryTopic->condition()->topicFilter(), "#");
    EXPECT_EQ(onEveryTopic->condition()->jsonPath(), QStringLiteral("$.temp"));
    const auto own = MessageFilter::create(QStringLiteral("sensors/# $.temp > 20"), MessageFilterMode::condition, false);
    EXPECT_EQ(own->condition()->topicFilter(), "sensors/#");
    const auto whole = MessageFilter::create(QStringLiteral("> 20"), MessageFilterMode::condition, false);
    EXPECT_EQ(whole->condition()->topicFilter(), "#");
    // Without a path the comparison applies to the whole payload, as in the table row where "> 20"
    // accepts "25".
    EXPECT_FALSE(whole->condition()->jsonPath());
}

TEST(MessageFilter, ResultsAreRememberedPerMessageObject) {
    const auto filter = MessageFilter::create(QStringLiteral("hit"), MessageFilterMode::payload, false);
    auto m = message(QStringLiteral("t"), "hit");
    EXPECT_TRUE(filter->matches(m));
    // Messages never change; a changed copy shows that the answer is remembered.
    const_cast<ReceivedMqttMessage&>(*m).payload = "miss";
    EXPECT_TRUE(filter->matches(m));
    // Same topic, different object: the remembered answer belongs to the object, not to its topic.
    EXPECT_FALSE(filter->matches(message(QStringLiteral("t"), "miss")));

    // The filter keeps no message alive, and a new message at a dead one's
    // address is tested anew.
    std::weak_ptr<const ReceivedMqttMessage> weak = m;
    // Drops the last owning reference, so the weak pointer expires only if the filter holds none.
    m.reset();
    EXPECT_TRUE(weak.expired());
    // Each message dies at the end of its statement, so the allocator can reuse its address for
    // the next. Hits and misses alternate, so an answer kept by address alone would come out
    // wrong.
    for (int i = 0; i < 10'000; ++i) {
        const bool hit = i % 2 == 0;
        EXPECT_EQ(filter->matches(message(QStringLiteral("t"), hit ? "hit" : "miss")), hit);
    }
}

TEST(MessageFilter, TopicTestAloneIsNotRemembered) {
    const auto filter = MessageFilter::create(QStringLiteral("a/+"), MessageFilterMode::topic, false);
    EXPECT_TRUE(filter->matchesTopic(u"a/b"));
    // "+" stands for exactly one level, so a third level does not match.
    EXPECT_FALSE(filter->matchesTopic(u"a/b/c"));
    EXPECT_EQ(filter->topicFilter(), QStringLiteral("a/+"));
    EXPECT_EQ(filter->text(), "a/+");
}

}  // namespace message_filter_test

/*
 * Checks how ProtocolRegistry chooses a profile for a topic and remembers the answer, whether
 * accepted or declined, along with defaults of the neighbouring profile, checker and level types.
 * The registry tests use profiles that count their calls, so an answer from the cache shows as a
 * count that stands still. The test and the registry share these profiles, which lets the test
 * read the counts after each match.
 */
#include "app/protocol/protocol_registry.h"

#include <gtest/gtest.h>

namespace protocol_registry_test {

// Accepts the topics that begin with its prefix and counts how often it was
// asked.
class CountingProfile : public ProtocolProfile {
public:
    CountingProfile(QString id, QString prefix) : _id(std::move(id)), _prefix(std::move(prefix)) {}
    QString id() const override { return _id; }
    QString name() const override { return _id; }
    // Splits at the last slash: "x/y/z" gives the message type "z", the key "x/y" and the field
    // first = "x". The count rises before the prefix is tested, so declined topics count as well.
    std::optional<ProtocolTopic> matchTopic(const QString& topic) const override {
        ++asked;
        if (!topic.startsWith(_prefix)) return std::nullopt;
        ProtocolTopic match;
        match.messageType = topic.section(QLatin1Char('/'), -1);
        match.key = topic.section(QLatin1Char('/'), 0, -2);
        match.fields.insert(QStringLiteral("first"), topic.section(QLatin1Char('/'), 0, 0));
        return match;
    }
    std::shared_ptr<const Interpretation> interpret(const ProtocolTopic&, const ProtocolData&,
                                                    const InterpretationContext& context) const override {
        auto result = std::make_shared<Interpretation>();
        // The summary shows whether the context knew a message on a/b, which makes the context
        // that was passed in visible to a test.
        result->summary = context.lastData(QStringLiteral("a/b")) ? QStringLiteral("known") : QStringLiteral("unknown");
        return result;
    }
    // Defined further down because QuietChecker is not declared yet at this point.
    std::unique_ptr<ProtocolChecker> createChecker() const override;

    // Mutable because matchTopic is const but still has to count.
    mutable int asked = 0;

private:
    QString _id;
    QString _prefix;
};

// Overrides check alone, so a call to tick reaches the base class.
class QuietChecker : public ProtocolChecker {
public:
    std::vector<ProtocolFinding> check(const QString&, const ProtocolTopic&, const ProtocolData&, const QDateTime&,
                                       bool) override {
        return {};
    }
};

std::unique_ptr<ProtocolChecker> CountingProfile::createChecker() const { return std::make_unique<QuietChecker>(); }

struct Registry {
    std::shared_ptr<CountingProfile> first = std::make_shared<CountingProfile>(QStringLiteral("one"), QStringLiteral("x/"));
    // "x/y/" lies inside "x/", so a topic this profile would accept is accepted by the first one
    // too, and only the order decides.
    std::shared_ptr<CountingProfile> second = std::make_shared<CountingProfile>(QStringLiteral("two"), QStringLiteral("x/y/"));
    // Must follow the two profiles, since members are initialised in the order they are declared.
    ProtocolRegistry registry{{first, second}};
};

TEST(ProtocolRegistry, ADeclinedTopicIsAskedOnceThenAnsweredFromTheCacheUntilCleared) {
    Registry r;
    EXPECT_FALSE(r.registry.match(QStringLiteral("plain/topic")));
    EXPECT_EQ(r.first->asked, 1);
    EXPECT_EQ(r.second->asked, 1);

    EXPECT_FALSE(r.registry.match(QStringLiteral("plain/topic")));
    // A refusal is cached like a match; otherwise each repeated plain topic would go through all
    // the profiles again.
    EXPECT_EQ(r.first->asked, 1);
    EXPECT_EQ(r.second->asked, 1);

    r.registry.clearCache();
    EXPECT_FALSE(r.registry.match(QStringLiteral("plain/topic")));
    EXPECT_EQ(r.first->asked, 2);
    EXPECT_EQ(r.second->asked, 2);
}

TEST(ProtocolRegistry, TheFirstProfileThatAcceptsOwnsTheTopicAndTheAnswerIsRemembered) {
    Registry r;
    const auto match = r.registry.match(QStringLiteral("x/y/z"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->profile, r.first);
    EXPECT_EQ(match->messageType, QStringLiteral("z"));
    EXPECT_EQ(match->key, QStringLiteral("x/y"));
    EXPECT_EQ(match->fields.value(QStringLiteral("first")), QStringLiteral("x"));
    // The search stops at the first profile that accepts, so the second is not asked although its
    // prefix fits too.
    EXPECT_EQ(r.second->asked, 0);

    ASSERT_TRUE(r.registry.match(QStringLiteral("x/y/z")));
    EXPECT_EQ(r.first->asked, 1);
    // Byte for byte: another spelling is another topic.
    EXPECT_FALSE(r.registry.match(QStringLiteral("X/y/z")));
    // The other spelling misses the cache, so the first profile is asked again and declines, as
    // its prefix test is case-sensitive.
    EXPECT_EQ(r.first->asked, 2);
}

TEST(ProtocolProfile, InterpretWithoutAContextKnowsNoMessage) {
    CountingProfile profile(QStringLiteral("one"), QStringLiteral("a/"));
    // The call goes through the base type because the derived interpret takes three parameters and
    // hides the shorter form.
    const ProtocolProfile& base = profile;
    const auto interpretation = base.interpret(ProtocolTopic{}, ProtocolData(QByteArray("x")));
    ASSERT_TRUE(interpretation);
    EXPECT_EQ(interpretation->summary, QStringLiteral("unknown"));
    EXPECT_FALSE(NoContext::instance().lastData(QStringLiteral("a/b")));
}

TEST(ProtocolChecker, TickFindsNothingUnlessTheCheckerSaysSo) {
    CountingProfile profile(QStringLiteral("one"), QStringLiteral("a/"));
    auto checker = profile.createChecker();
    EXPECT_TRUE(checker->tick(QDateTime::currentDateTimeUtc()).empty());
}

TEST(InterpretationLevel, CombiningKeepsTheLaterInTheRanking) {
    using L = InterpretationLevel;
    const struct {
        // Mixed pairs such as none and warning appear in both orders, so the result may not depend
        // on which argument comes first.
        L a, b, worse;
    } cases[] = {{L::none, L::none, L::none},       {L::none, L::warning, L::warning}, {L::warning, L::none, L::warning},
                 {L::warning, L::error, L::error},  {L::error, L::warning, L::error},  {L::none, L::error, L::error}};
    for (const auto& c : cases) EXPECT_EQ(worseOf(c.a, c.b), c.worse) << int(c.a) << " " << int(c.b);
}

}  // namespace protocol_registry_test

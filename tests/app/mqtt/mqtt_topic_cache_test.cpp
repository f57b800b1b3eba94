#include "app/mqtt/codec/mqtt_topic_cache.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_byte_writer.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"
#include "app/mqtt/codec/mqtt_publish_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace mqtt_topic_cache_test {

QByteArrayView view(const QByteArray& bytes) { return QByteArrayView(bytes); }

TEST(MqttTopicCache, ATopicReceivedAgainSharesTheFirstText) {
    MqttTopicCache cache;
    const QByteArray first("plant/7/temp");
    const QByteArray again("plant/7/temp");  // other bytes, same topic
    const QString a = cache.topic(view(first));
    const QString b = cache.topic(view(again));
    EXPECT_EQ(a, QStringLiteral("plant/7/temp"));
    EXPECT_EQ(b, a);
    EXPECT_EQ(b.constData(), a.constData());
    const QString other = cache.topic(view(QByteArray("plant/7/tem")));
    EXPECT_EQ(other, QStringLiteral("plant/7/tem"));
    EXPECT_NE(other.constData(), a.constData());
    EXPECT_EQ(cache.size(), 2u);
}

// Every topic comes out as MqttByteReader::readString decodes it, the same
// the first time and from the cache, and what it refuses the cache refuses.
TEST(MqttTopicCache, DecodesAsTheReaderDoes) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool valid;
        bool kept;
    };
    const Case cases[] = {
        {"ascii", "a/b/c", true, true},
        {"one level", "x", true, true},
        {"control characters", "a\tb\x7f", true, true},
        {"utf-8", "häuser/ü/€", true, false},
        {"longest kept", QByteArray(MqttTopicCache::kMaxTopicBytes, 'k'), true, true},
        {"too long to keep", QByteArray(MqttTopicCache::kMaxTopicBytes + 1, 'l'), true, false},
        {"null character", QByteArray("a\0b", 3), false, false},
        {"not utf-8", "a/\xff/b", false, false},
        {"cut utf-8", "a/\xc3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MqttTopicCache cache;
        if (!c.valid) {
            EXPECT_THROW(MqttByteReader::decodeString(view(c.bytes)), MqttMalformedPacket);
            EXPECT_THROW(cache.topic(view(c.bytes)), MqttMalformedPacket);
            EXPECT_THROW(cache.topic(view(c.bytes)), MqttMalformedPacket);
            EXPECT_EQ(cache.size(), 0u);
            continue;
        }
        const QString expected = QString::fromUtf8(c.bytes);
        const QString first = cache.topic(view(c.bytes));
        const QString second = cache.topic(view(c.bytes));
        EXPECT_EQ(first, expected);
        EXPECT_EQ(second, expected);
        EXPECT_EQ(first.constData() == second.constData(), c.kept);
        EXPECT_EQ(cache.size(), c.kept ? 1u : 0u);
    }
}

// The table grows several times on the way to its full count; every topic
// kept before a growth is still found after it (same text, no new one).
TEST(MqttTopicCache, EveryTopicKeptIsFoundAgainAcrossGrowth) {
    MqttTopicCache cache;
    const int topics = int(MqttTopicCache::kMaxTopics);
    std::vector<QString> first;
    first.reserve(std::size_t(topics));
    for (int i = 0; i < topics; ++i) first.push_back(cache.topic(view("load/" + QByteArray::number(i) + "/v")));
    EXPECT_EQ(cache.size(), std::size_t(topics));
    for (int i = 0; i < topics; ++i) {
        const QString again = cache.topic(view("load/" + QByteArray::number(i) + "/v"));
        ASSERT_EQ(again, first[std::size_t(i)]);
        ASSERT_EQ(again.constData(), first[std::size_t(i)].constData()) << i;
    }
    EXPECT_EQ(cache.size(), std::size_t(topics));
    // Prefetching is only a hint: it changes nothing, kept or not.
    cache.prefetch(view("load/1/v"));
    cache.prefetch(view("never/seen"));
    cache.prefetch(view(QByteArray(MqttTopicCache::kMaxTopicBytes + 1, 'p')));
    EXPECT_EQ(cache.size(), std::size_t(topics));
    EXPECT_EQ(cache.topic(view("load/1/v")).constData(), first[1].constData());
}

// Topics that come in rounds are found as the successor of the one before
// them; a topic out of turn, one that is not kept and a successor of the
// same length that differs are still answered right.
TEST(MqttTopicCache, TopicsInRoundsAreFoundAsTheSuccessorOfTheLastAndOthersStillRight) {
    MqttTopicCache cache;
    const QByteArray round[] = {"dev/1/a", "dev/1/b", "dev/2/a", "dev/2/b"};
    std::vector<QString> first;
    for (const QByteArray& t : round) first.push_back(cache.topic(view(t)));
    EXPECT_EQ(cache.successorHits(), 0u);
    for (int r = 0; r < 3; ++r) {
        for (std::size_t i = 0; i < std::size(round); ++i) {
            const QString again = cache.topic(view(round[i]));
            ASSERT_EQ(again, QString::fromLatin1(round[i]));
            ASSERT_EQ(again.constData(), first[i].constData());
        }
    }
    // Only the first look-up of the first repeated round goes to the table
    // (nothing had followed the round's last topic yet).
    EXPECT_EQ(cache.successorHits(), 11u);

    struct Step {
        const char* name;
        QByteArray bytes;
        bool kept;
    };
    const Step steps[] = {
        {"after dev/1/a comes dev/1/b as its successor", "dev/1/a", true},
        {"same length, other text than the successor", "dev/9/b", true},
        {"out of turn", "dev/2/b", true},
        {"not kept", "dev/ü", false},
        {"after one not kept", "dev/1/a", true},
        {"its successor changed to dev/9/b", "dev/9/b", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QString a = cache.topic(view(step.bytes));
        ASSERT_EQ(a, QString::fromUtf8(step.bytes));
        EXPECT_EQ(a.constData() == cache.topic(view(step.bytes)).constData(), step.kept);
    }
}

TEST(MqttTopicCache, StaysWithinItsBudgetAndStillAnswersRight) {
    MqttTopicCache cache;
    const int topics = int(MqttTopicCache::kMaxTopics) * 2 + 17;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < topics; ++i) {
            const QByteArray bytes = "site/" + QByteArray::number(i) + "/value";
            ASSERT_EQ(cache.topic(view(bytes)), QString::fromLatin1(bytes));
            ASSERT_LE(cache.size(), MqttTopicCache::kMaxTopics);
        }
    }
    // Long names run into the byte budget before the count.
    for (int i = 0; i < 10000; ++i) {
        const QByteArray bytes = QByteArray(200, 'x') + QByteArray::number(i);
        ASSERT_EQ(cache.topic(view(bytes)), QString::fromLatin1(bytes));
        ASSERT_LE(cache.bytes(), MqttTopicCache::kMaxBytes);
    }
}

TEST(MqttTopicCache, APublishDecodedThroughItEqualsOneDecodedWithout) {
    for (MqttProtocolLevel level : {MqttProtocolLevel::v311, MqttProtocolLevel::v5}) {
        MqttPublishPacket sent;
        sent.topic = QStringLiteral("line/4/state");
        sent.qos = 1;
        sent.packetId = 9;
        sent.payload = QByteArray("{\"on\":true}");
        if (level == MqttProtocolLevel::v5) sent.properties.addString(MqttPropertyId::contentType, QStringLiteral("application/json"));
        MqttByteWriter writer;
        sent.encodeBody(writer, level);
        const QByteArray body = writer.take();

        MqttTopicCache cache;
        MqttByteReader plain(body);
        const MqttPublishPacket without = MqttPublishPacket::decode(plain, sent.flags(), level);
        MqttByteReader first(body);
        const MqttPublishPacket cachedFirst = MqttPublishPacket::decode(first, sent.flags(), level, &cache);
        MqttByteReader second(body);
        const MqttPublishPacket cachedSecond = MqttPublishPacket::decode(second, sent.flags(), level, &cache);
        EXPECT_EQ(without, sent);
        EXPECT_EQ(cachedFirst, sent);
        EXPECT_EQ(cachedSecond, sent);
        EXPECT_EQ(cachedSecond.topic.constData(), cachedFirst.topic.constData());
    }
}

}  // namespace mqtt_topic_cache_test

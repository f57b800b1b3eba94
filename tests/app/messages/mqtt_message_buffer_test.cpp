#include "app/messages/mqtt_message_buffer.h"

#include "app/mqtt/transport/heap_huge_pages.h"

#include "qt_print.h"
#include "message_fixtures.h"
#include "resident_memory.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace mqtt_message_buffer_test {

using test_messages::message;

QStringList childNames(const MessageNode& node) {
    QStringList out;
    for (const auto& child : node.children()) out << child->name();
    return out;
}

TEST(MQTTMessageBuffer, TheMessageOverTheCountLimitDropsExactlyTheOldest) {
    MQTTMessageBuffer buffer;
    std::vector<ReceivedMqttMessagePtr> stored;
    for (int i = 0; i < 100'001; ++i) {
        stored.push_back(message(i % 2 ? QStringLiteral("odd") : QStringLiteral("even")));
        buffer.storeMessage(stored.back());
        if (i == 99'999) {
            EXPECT_EQ(buffer.droppedCount(), 0);
        }
    }
    EXPECT_EQ(buffer.length(), 100'000);
    EXPECT_EQ(buffer.droppedCount(), 1);
    EXPECT_EQ(buffer.at(0), stored[1]);
    EXPECT_EQ(buffer.getLastMessage(), stored.back());
    EXPECT_EQ(buffer.totalBytes(), 100'000 * 1 + 50'000 * 3 + 50'000 * 4);
    EXPECT_EQ(buffer.getTopicMessageCount(u"even"), 50'000);
    EXPECT_EQ(buffer.getTopicMessageCount(u"odd"), 50'000);
    // The tree counts every message ever stored.
    EXPECT_EQ(buffer.findNode(u"even")->count(), 50'001);
}

TEST(MQTTMessageBuffer, AnOversizedMessageEmptiesTheQueuesButKeepsItsNode) {
    MQTTMessageBuffer buffer;
    buffer.storeMessage(message(QStringLiteral("small"), "abc"));
    buffer.storeMessage(message(QStringLiteral("small"), "def"));
    // Untouched pages: this costs address space, not memory.
    const auto big = message(QStringLiteral("big"), QByteArray(MQTTMessageBuffer::byteLimit, Qt::Uninitialized));
    buffer.storeMessage(big);
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_EQ(buffer.totalBytes(), 0);
    EXPECT_EQ(buffer.droppedCount(), 3);
    EXPECT_TRUE(buffer.queuedTopics().empty());
    EXPECT_FALSE(buffer.getLastMessage());
    const MessageNode* node = buffer.findNode(u"big");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->message(), big);
    EXPECT_EQ(node->count(), 1);
    EXPECT_EQ(buffer.findNode(u"small")->count(), 2);

    // Exactly at the byte limit nothing is dropped.
    MQTTMessageBuffer exact;
    exact.storeMessage(message(QStringLiteral("t"), QByteArray(MQTTMessageBuffer::byteLimit - 1, Qt::Uninitialized)));
    EXPECT_EQ(exact.length(), 1);
    EXPECT_EQ(exact.totalBytes(), MQTTMessageBuffer::byteLimit);
    exact.storeMessage(message(QStringLiteral("u"), ""));
    EXPECT_EQ(exact.length(), 1);  // one byte over: the big one goes
    EXPECT_EQ(exact.getLastMessage()->topic, "u");
}

TEST(MQTTMessageBuffer, AnEvictedTopicLosesItsQueueButKeepsItsNode) {
    MQTTMessageBuffer buffer;
    const auto first = message(QStringLiteral("x/once"), "12345");
    buffer.storeMessage(first);
    for (int i = 0; i < 100'000; ++i) buffer.storeMessage(message(QStringLiteral("y")));
    EXPECT_TRUE(buffer.getTopicMessages(u"x/once").empty());
    EXPECT_EQ(buffer.getTopicMessageCount(u"x/once"), 0);
    EXPECT_FALSE(buffer.getLastMessageForTopic(u"x/once"));
    EXPECT_EQ(buffer.queuedTopics(), std::vector<QString>{QStringLiteral("y")});
    const MessageNode* node = buffer.findNode(u"x/once");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->count(), 1);
    EXPECT_EQ(node->message(), first);
    EXPECT_EQ(node->stats().bytes, 5);

    // A new message of the topic makes a new queue, at the end of the order.
    buffer.storeMessage(message(QStringLiteral("x/once")));
    EXPECT_EQ(buffer.queuedTopics(), (std::vector<QString>{QStringLiteral("y"), QStringLiteral("x/once")}));
    EXPECT_EQ(node->count(), 2);
}

TEST(MQTTMessageBuffer, TreeLevelsAndTheirMessages) {
    MQTTMessageBuffer buffer;
    const auto deep = message(QStringLiteral("a/b"));
    const auto own = message(QStringLiteral("a"));
    buffer.storeMessage(deep);
    const MessageNode* a = buffer.findNode(u"a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->count(), 0);
    EXPECT_EQ(a->message(), deep);  // made on the way, it holds the creating message
    buffer.storeMessage(own);
    EXPECT_EQ(a->count(), 1);
    EXPECT_EQ(a->message(), own);
    EXPECT_EQ(a->stats().count, 1);
    ASSERT_EQ(a->children().size(), 1u);
    EXPECT_EQ(a->children()[0]->count(), 1);
    EXPECT_EQ(a->children()[0]->fullTopic(), "a/b");

    // Empty levels are levels: /x, x, x/ and a//b are all different.
    for (const char* t : {"/x", "x", "x/", "a//b"}) buffer.storeMessage(message(QString::fromUtf8(t)));
    EXPECT_EQ(childNames(buffer.root()), (QStringList{"a", "", "x"}));
    EXPECT_EQ(buffer.findNode(u"/x")->parent()->name(), "");
    EXPECT_EQ(buffer.findNode(u"x/")->name(), "");
    EXPECT_EQ(buffer.findNode(u"x/")->fullTopic(), "x/");
    EXPECT_EQ(childNames(*buffer.findNode(u"a")), (QStringList{"b", ""}));
    EXPECT_EQ(buffer.findNode(u"a//b")->count(), 1);
    EXPECT_FALSE(buffer.findNode(u"a/c"));
    EXPECT_FALSE(buffer.findNode(u"a/b/c"));
    EXPECT_FALSE(buffer.findNode(u"//x"));
}

TEST(MQTTMessageBuffer, TopicQueuesNewestFirstAndPreviousByIdentity) {
    MQTTMessageBuffer buffer;
    const auto a1 = message(QStringLiteral("a")), b1 = message(QStringLiteral("b")), a2 = message(QStringLiteral("a")),
               a3 = message(QStringLiteral("a"));
    for (const auto& m : {a1, b1, a2, a3}) buffer.storeMessage(m);
    EXPECT_EQ(buffer.getTopicMessages(u"a"), (std::vector<ReceivedMqttMessagePtr>{a3, a2, a1}));
    EXPECT_EQ(buffer.getLastMessageForTopic(u"a"), a3);
    EXPECT_EQ(buffer.getPreviousMessage(a3), a2);
    EXPECT_EQ(buffer.getPreviousMessage(a2), a1);
    EXPECT_FALSE(buffer.getPreviousMessage(a1));
    EXPECT_FALSE(buffer.getPreviousMessage(b1));
    EXPECT_FALSE(buffer.getPreviousMessage(message(QStringLiteral("a"))));  // equal, but not the same object
    EXPECT_FALSE(buffer.getPreviousMessage(message(QStringLiteral("zzz"))));
    EXPECT_TRUE(buffer.getTopicMessages(u"unknown").empty());
    EXPECT_EQ(buffer.getTopicMessageCount(u"unknown"), 0);
    EXPECT_EQ(buffer.arrivalQueue(), (std::vector<ReceivedMqttMessagePtr>{a1, b1, a2, a3}));
}

TEST(MQTTMessageBuffer, QueriesReturnAtMostTheNewest2000) {
    MQTTMessageBuffer buffer;
    for (int i = 0; i < 100'000; ++i) buffer.storeMessage(message(QStringLiteral("t/%1").arg(i % 3), QByteArray::number(i)));
    const auto newest = buffer.getMessages();
    ASSERT_EQ(newest.size(), 2000u);
    EXPECT_EQ(newest.front()->payload, "99999");
    EXPECT_EQ(newest.back()->payload, "98000");

    const auto filter = MessageFilter::create(QStringLiteral("t/1"), MessageFilterMode::topic, false);
    const auto filtered = buffer.getMessages(filter.get());
    ASSERT_EQ(filtered.size(), 2000u);
    for (const auto& m : filtered) ASSERT_EQ(m->topic, "t/1");
    EXPECT_EQ(filtered.front()->payload, "99997");
}

TEST(MQTTMessageBuffer, GroupingCutsAtPeriodBoundaries) {
    auto at = [](int hour, int minute, int second, int ms) { return DateTime::local(2024, 5, 1, hour, minute, second, ms); };
    struct Case {
        MessageGroupTimePeriod period;
        std::vector<DateTime> arrivals;  // oldest first
        std::vector<std::pair<DateTime, int>> groups;  // newest first: begin, size
    };
    const Case cases[] = {
        {MessageGroupTimePeriod::tenSeconds,
         {at(12, 0, 9, 900), at(12, 0, 10, 0), at(12, 0, 10, 100)},
         {{at(12, 0, 10, 0), 2}, {at(12, 0, 0, 0), 1}}},
        {MessageGroupTimePeriod::tenSeconds, {at(12, 0, 9, 900), at(12, 0, 10, 0)}, {{at(12, 0, 0, 0), 2}}},
        {MessageGroupTimePeriod::second,
         {at(12, 0, 0, 500), at(12, 0, 1, 0), at(12, 0, 1, 1), at(12, 0, 3, 0)},
         {{at(12, 0, 2, 0), 1}, {at(12, 0, 1, 0), 2}, {at(12, 0, 0, 0), 1}}},
        {MessageGroupTimePeriod::second, {at(12, 0, 0, 500), at(12, 0, 1, 0)}, {{at(12, 0, 0, 0), 2}}},
        {MessageGroupTimePeriod::minute,
         {at(12, 0, 59, 999), at(12, 1, 0, 0), at(12, 1, 0, 1)},
         {{at(12, 1, 0, 0), 2}, {at(12, 0, 0, 0), 1}}},
        {MessageGroupTimePeriod::hour,
         {at(11, 30, 0, 0), at(12, 0, 0, 0), at(12, 0, 0, 1), at(12, 59, 0, 0)},
         {{at(12, 0, 0, 0), 3}, {at(11, 0, 0, 0), 1}}},
        {MessageGroupTimePeriod::hour, {at(11, 30, 0, 0), at(12, 0, 0, 0)}, {{at(11, 0, 0, 0), 2}}},
    };
    for (const auto& c : cases) {
        MQTTMessageBuffer buffer;
        for (const auto& t : c.arrivals) buffer.storeMessage(message(QStringLiteral("t"), "x", t));
        const auto groups = buffer.getGroupMessages(c.period);
        ASSERT_EQ(groups.size(), c.groups.size()) << kMessageGroupTimePeriodNames.name(c.period).toStdString();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].beginTime, c.groups[i].first) << groups[i].beginTime.toIso8601String().toStdString();
            EXPECT_EQ(int(groups[i].messages.size()), c.groups[i].second);
            // newest first within a group
            for (std::size_t k = 1; k < groups[i].messages.size(); ++k) {
                EXPECT_FALSE(groups[i].messages[k]->receivedOn.isAfter(groups[i].messages[k - 1]->receivedOn));
            }
        }
    }
    EXPECT_TRUE(MQTTMessageBuffer().getGroupMessages(MessageGroupTimePeriod::second).empty());
}

TEST(MQTTMessageBuffer, FilteredTreeIsAPrunedCopy) {
    MQTTMessageBuffer buffer;
    buffer.storeMessage(message(QStringLiteral("home/kitchen/temp"), R"({"t":21})"));
    buffer.storeMessage(message(QStringLiteral("home/hall/light"), "on"));
    buffer.storeMessage(message(QStringLiteral("office/temp"), R"({"t":19})"));
    buffer.storeMessage(message(QStringLiteral("home"), "root level"));

    EXPECT_EQ(buffer.getMessagesTree().get(), &buffer.root());

    const auto temp = MessageFilter::create(QStringLiteral("temp"), MessageFilterMode::topic, false);
    const auto tree = buffer.getMessagesTree(temp.get());
    EXPECT_EQ(childNames(*tree), (QStringList{"home", "office"}));
    const MessageNode& home = *tree->children()[0];
    EXPECT_EQ(childNames(home), (QStringList{"kitchen"}));
    EXPECT_EQ(home.count(), 1);  // kept for its child; its own topic does not match
    EXPECT_EQ(&home.stats(), &buffer.findNode(u"home")->stats());  // the statistics are shared

    const auto wildcard = MessageFilter::create(QStringLiteral("home/+"), MessageFilterMode::topic, false);
    EXPECT_TRUE(buffer.getMessagesTree(wildcard.get())->children().empty());
    const auto nothing = MessageFilter::create(QStringLiteral("nothing"), MessageFilterMode::topic, false);
    const auto empty = buffer.getMessagesTree(nothing.get());
    EXPECT_TRUE(empty->children().empty());
    EXPECT_NE(empty.get(), &buffer.root());

    // In the other modes the node's last message decides, also after eviction.
    for (int i = 0; i < 100'000; ++i) buffer.storeMessage(message(QStringLiteral("noise")));
    const auto cond = MessageFilter::create(QStringLiteral("$.t < 20"), MessageFilterMode::condition, false);
    const auto byCondition = buffer.getMessagesTree(cond.get());
    ASSERT_EQ(childNames(*byCondition), (QStringList{"office"}));
    EXPECT_EQ(byCondition->children()[0]->children()[0]->name(), "temp");
}

TEST(MQTTMessageBuffer, ClearKeepsTheRoot) {
    MQTTMessageBuffer buffer;
    for (int i = 0; i < 100'005; ++i) buffer.storeMessage(message(QStringLiteral("a/b")));
    const MessageNode* root = &buffer.root();
    buffer.clear();
    EXPECT_EQ(&buffer.root(), root);
    EXPECT_TRUE(buffer.root().children().empty());
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_EQ(buffer.totalBytes(), 0);
    EXPECT_EQ(buffer.droppedCount(), 0);
    EXPECT_FALSE(buffer.findNode(u"a"));
    EXPECT_TRUE(buffer.getMessages().empty());
    buffer.storeMessage(message(QStringLiteral("a/b")));
    EXPECT_EQ(buffer.findNode(u"a/b")->count(), 1);
    EXPECT_EQ(buffer.length(), 1);
}

TEST(MQTTMessageBuffer, StoreAllReplacesTheContentsWithoutLimits) {
    MQTTMessageBuffer buffer;
    buffer.storeMessage(message(QStringLiteral("old")));
    std::vector<ReceivedMqttMessagePtr> messages;
    for (int i = 0; i < 100'010; ++i) messages.push_back(message(QStringLiteral("r/%1").arg(i % 5)));
    buffer.storeAll(messages);
    EXPECT_EQ(buffer.length(), 100'010);
    EXPECT_EQ(buffer.droppedCount(), 0);
    EXPECT_FALSE(buffer.findNode(u"old"));
    EXPECT_EQ(buffer.getTopicMessageCount(u"r/0"), 20'002);
    EXPECT_EQ(buffer.at(0), messages.front());
    // A live store afterwards brings it back within its limits.
    buffer.storeMessage(message(QStringLiteral("r/0")));
    EXPECT_EQ(buffer.length(), 100'000);
    EXPECT_EQ(buffer.droppedCount(), 11);
}

TEST(MQTTMessageBuffer, TakingOverAFilledBufferKeepsTheRootAndItsIndex) {
    MQTTMessageBuffer buffer;
    buffer.storeMessage(message(QStringLiteral("old/x")));
    const MessageNode* root = &buffer.root();
    const qint64 generation = buffer.generation();
    const qint64 queued = buffer.topicsQueued();

    MQTTMessageBuffer filled;
    std::vector<ReceivedMqttMessagePtr> messages;
    for (int i = 0; i < 5000; ++i) messages.push_back(message(QStringLiteral("plant/%1/temp").arg(i % 3)));
    for (const auto& m : messages) filled.append(m);
    filled.append(message(QStringLiteral("top")));
    buffer.takeContents(filled);

    EXPECT_EQ(&buffer.root(), root);
    EXPECT_GT(buffer.generation(), generation);
    EXPECT_EQ(buffer.topicsQueued(), queued + 4);
    EXPECT_EQ(buffer.length(), 5001);
    EXPECT_FALSE(buffer.findNode(u"old"));
    EXPECT_EQ(childNames(buffer.root()), (QStringList{"plant", "top"}));
    EXPECT_EQ(buffer.findNode(u"plant")->parent(), root);
    EXPECT_EQ(buffer.getTopicMessageCount(u"plant/1/temp"), 1667);
    EXPECT_EQ(buffer.at(0), messages.front());
    EXPECT_EQ(buffer.getLastMessageForTopic(u"plant/1/temp"), messages[4999]);
    // Later messages find the taken-over topics instead of adding twins.
    buffer.storeMessage(message(QStringLiteral("plant/1/temp")));
    buffer.storeMessage(message(QStringLiteral("top")));
    EXPECT_EQ(childNames(buffer.root()), (QStringList{"plant", "top"}));
    EXPECT_EQ(buffer.getTopicMessageCount(u"plant/1/temp"), 1668);
    EXPECT_EQ(buffer.getTopicMessageCount(u"top"), 2);
    EXPECT_EQ(buffer.queuedTopics(), (std::vector<QString>{"plant/0/temp", "plant/1/temp", "plant/2/temp", "top"}));

    // The filled buffer is left empty and usable.
    EXPECT_EQ(filled.length(), 0);
    EXPECT_TRUE(filled.root().children().empty());
    filled.append(message(QStringLiteral("plant/9")));
    EXPECT_EQ(filled.findNode(u"plant/9")->count(), 1);
    EXPECT_FALSE(buffer.findNode(u"plant/9"));
}

// A text of its own, as a message decoded from the network has.
QString ownText(const QString& topic) { return QString(topic.constData(), topic.size()); }

// The receive path hands every message of a topic one shared text; such
// messages are filed exactly as messages with texts of their own: also
// topics that are levels of each other, after a clear and after a take-over.
TEST(MQTTMessageBuffer, MessagesSharingATopicTextAreFiledAsAnyOther) {
    const QStringList topics{"a", "a/b", "a/b/c", "a/b", "a", "z/1", "a/b/c", "z/1", "z", "b/a"};
    QHash<QString, QString> shared;
    for (const QString& t : topics) shared.insert(t, ownText(t));
    auto fill = [&](MQTTMessageBuffer& sharing, MQTTMessageBuffer& separate) {
        for (const QString& t : topics) {
            sharing.storeMessage(message(shared.value(t)));
            separate.storeMessage(message(ownText(t)));
        }
    };
    auto expectSame = [&](const MQTTMessageBuffer& sharing, const MQTTMessageBuffer& separate) {
        EXPECT_EQ(sharing.queuedTopics(), separate.queuedTopics());
        EXPECT_EQ(childNames(sharing.root()), childNames(separate.root()));
        for (const QString& t : topics) {
            ASSERT_TRUE(sharing.findNode(t)) << t.toStdString();
            EXPECT_EQ(sharing.findNode(t)->count(), separate.findNode(t)->count()) << t.toStdString();
            EXPECT_EQ(sharing.getTopicMessageCount(t), separate.getTopicMessageCount(t)) << t.toStdString();
            EXPECT_EQ(sharing.getLastMessageForTopic(t)->topic, t);
        }
    };
    MQTTMessageBuffer sharing;
    MQTTMessageBuffer separate;
    for (int round = 0; round < 3; ++round) fill(sharing, separate);
    expectSame(sharing, separate);
    EXPECT_EQ(sharing.findNode(u"a/b")->count(), 6);

    sharing.clear();
    separate.clear();
    fill(sharing, separate);
    expectSame(sharing, separate);
    EXPECT_EQ(sharing.findNode(u"a/b")->count(), 2);

    MQTTMessageBuffer sharingFilled;
    MQTTMessageBuffer separateFilled;
    fill(sharingFilled, separateFilled);
    sharing.takeContents(sharingFilled);
    separate.takeContents(separateFilled);
    fill(sharing, separate);
    fill(sharingFilled, separateFilled);
    expectSame(sharing, separate);
    expectSame(sharingFilled, separateFilled);
    EXPECT_EQ(sharing.findNode(u"a/b")->count(), 4);
    EXPECT_EQ(sharingFilled.findNode(u"a/b")->count(), 2);

    // Many topics, each with its text: every message on its own node, also
    // once the hints are full (32,768 topics) and start over.
    MQTTMessageBuffer many;
    std::vector<QString> texts;
    for (int i = 0; i < 40'000; ++i) texts.push_back(QStringLiteral("site/%1/v").arg(i));
    for (int round = 0; round < 2; ++round) {
        for (const QString& t : texts) many.storeMessage(message(t));
    }
    EXPECT_EQ(many.queuedTopicCount(), 40'000);
    for (const QString& t : texts) ASSERT_EQ(many.findNode(t)->count(), 2) << t.toStdString();
}

// A topic text that does not own its characters may name another topic
// later at the same address: each message is filed under what its text says
// when it is stored.
TEST(MQTTMessageBuffer, ATopicOverRawCharactersIsFiledByWhatTheyHoldWhenStored) {
    MQTTMessageBuffer buffer;
    char16_t chars[] = u"a/b";
    const QString first = QString::fromRawData(reinterpret_cast<const QChar*>(chars), 3);
    buffer.storeMessage(message(first));
    buffer.storeMessage(message(first));
    chars[0] = u'c';
    chars[2] = u'd';
    const QString second = QString::fromRawData(reinterpret_cast<const QChar*>(chars), 3);
    ASSERT_EQ(second.constData(), first.constData());
    buffer.storeMessage(message(second));
    chars[0] = u'a';
    chars[2] = u'b';
    EXPECT_EQ(buffer.findNode(u"a/b")->count(), 2);
    ASSERT_TRUE(buffer.findNode(u"c/d"));
    EXPECT_EQ(buffer.findNode(u"c/d")->count(), 1);
    EXPECT_EQ(childNames(buffer.root()), (QStringList{"a", "c"}));

    // A topic of one level names its node as it was.
    char16_t level[] = u"x";
    buffer.storeMessage(message(QString::fromRawData(reinterpret_cast<const QChar*>(level), 1)));
    level[0] = u'y';
    buffer.storeMessage(message(QString::fromRawData(reinterpret_cast<const QChar*>(level), 1)));
    level[0] = u'z';
    EXPECT_EQ(childNames(buffer.root()), (QStringList{"a", "c", "x", "y"}));
}

// Asking for the memory of the next messages ahead changes nothing: the
// buffer files them as it would have, empty, partly filled or full, with
// topics it knows, new ones, raw ones and empty payloads.
TEST(MQTTMessageBuffer, PrefetchingForABatchChangesNothing) {
    struct Case {
        const char* name;
        int before;
        qsizetype payload;
    };
    const std::vector<Case> cases = {
        {"empty", 0, 10}, {"partly filled", 500, 0}, {"full by count", MQTTMessageBuffer::messageLimit, 3},
        {"full by bytes", 200, 1 << 20},
    };
    static const char16_t raw[] = u"raw/topic";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MQTTMessageBuffer prefetched;
        MQTTMessageBuffer plain;
        std::vector<QString> texts;
        for (int i = 0; i < 50; ++i) texts.push_back(QStringLiteral("t/%1").arg(i));
        const QByteArray payload(c.payload, 'p');
        for (int i = 0; i < c.before; ++i) {
            const auto m = message(texts[std::size_t(i % 50)], payload);
            prefetched.storeMessage(m);
            plain.storeMessage(m);
        }
        QList<ReceivedMqttMessagePtr> batch;
        for (int i = 0; i < 300; ++i) {
            if (i % 7 == 0) {
                batch.append(message(QString::fromRawData(reinterpret_cast<const QChar*>(raw), 9), QByteArray()));
            } else {
                batch.append(message(i % 3 ? texts[std::size_t(i % 50)] : QStringLiteral("new/%1").arg(i), payload));
            }
        }
        prefetched.prefetchFor(batch);
        for (const auto& m : batch) {
            prefetched.storeMessage(m);
            plain.storeMessage(m);
        }
        EXPECT_EQ(prefetched.arrivalQueue(), plain.arrivalQueue());
        EXPECT_EQ(prefetched.droppedCount(), plain.droppedCount());
        EXPECT_EQ(prefetched.queuedTopics(), plain.queuedTopics());
        EXPECT_EQ(prefetched.findNode(u"raw/topic")->count(), 43);
        EXPECT_EQ(prefetched.findNode(u"t/1")->count(), plain.findNode(u"t/1")->count());
    }
}

TEST(MQTTMessageBuffer, ManySiblingsAndVeryDeepTopics) {
    MQTTMessageBuffer buffer;
    for (int i = 0; i < 20'000; ++i) buffer.storeMessage(message(QStringLiteral("s/%1").arg(i)));
    EXPECT_EQ(buffer.findNode(u"s")->children().size(), 20'000u);
    EXPECT_EQ(buffer.findNode(u"s/12345")->count(), 1);
    EXPECT_EQ(buffer.findNode(u"s")->children()[12345]->name(), "12345");  // creation order

    // The deepest topic MQTT allows: 32,768 levels. Storing, filtering and
    // clearing it must not run out of stack.
    const QString deep = QString(QStringLiteral("a/")).repeated(32'767) + QStringLiteral("z");
    buffer.storeMessage(message(deep));
    EXPECT_EQ(buffer.findNode(deep)->count(), 1);
    const auto filter = MessageFilter::create(QStringLiteral("/z"), MessageFilterMode::topic, false);
    const auto tree = buffer.getMessagesTree(filter.get());
    EXPECT_EQ(childNames(*tree), (QStringList{"a"}));
    buffer.clear();
    EXPECT_TRUE(buffer.root().children().empty());
}

// The receive path tunes the heap to grow in large steps and keep what it
// frees; a clear of a full buffer still hands the payloads' memory back,
// even with blocks still in use above them.
TEST(MQTTMessageBuffer, ClearingAFullBufferGivesItsMemoryBackToTheSystem) {
    HeapHugePages::adviseGrowth();
    MQTTMessageBuffer buffer;
    const long before = test_support::currentResidentKiB();
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<char[]>> above;
    for (int i = 0; i < 50'000; ++i) {
        QByteArray payload(4096, Qt::Uninitialized);
        std::memset(payload.data(), 'a' + i % 26, std::size_t(payload.size()));
        buffer.storeMessage(message(QStringLiteral("load/%1").arg(i % 1000), payload));
        HeapHugePages::adviseGrowth();
        // Small blocks that outlive the clear, between and above the payloads.
        if (i % 1000 == 0) above.push_back(std::make_unique<char[]>(64));
    }
    const long full = test_support::currentResidentKiB();
    EXPECT_GT(full - before, 150 * 1024);
    buffer.clear();
    const long after = test_support::currentResidentKiB();
    std::printf("[ figures  ] resident %ld MiB before, %ld MiB full, %ld MiB after the clear\n", before / 1024,
                full / 1024, after / 1024);
    EXPECT_LT(after - before, 30 * 1024);
}

// The buffer's limits as a table: how many messages of which size go in, and
// what it holds, drops and counts afterwards. One-level topics, so that only
// the buffer (and each topic's node its newest message) holds a message.
struct LimitCase {
    const char* name;
    int stored;          // messages stored, on topics "a" and "b" in turn
    int payloadBytes;
    bool clearAtEnd;
    qsizetype length;    // expected
    qint64 dropped;
};

class BufferLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(BufferLimits, HoldsTheNewestInOrderAndLetsGoOfWhatItDropsAtOnce) {
    const LimitCase& c = GetParam();
    MQTTMessageBuffer buffer;
    std::vector<std::weak_ptr<const ReceivedMqttMessage>> watched;
    watched.reserve(std::size_t(c.stored));
    ReceivedMqttMessagePtr oldestKept;
    const int firstKept = c.stored - int(c.length);
    for (int i = 0; i < c.stored; ++i) {
        auto m = message(i % 2 ? QStringLiteral("b") : QStringLiteral("a"), QByteArray(c.payloadBytes, 'p'));
        watched.push_back(m);
        if (i == firstKept) oldestKept = m;
        buffer.storeMessage(std::move(m));
    }
    if (c.clearAtEnd) buffer.clear();

    EXPECT_EQ(buffer.length(), c.length);
    EXPECT_EQ(buffer.droppedCount(), c.dropped);
    EXPECT_EQ(buffer.totalBytes(), qint64(c.length) * (c.payloadBytes + 1));
    EXPECT_LE(buffer.totalBytes(), MQTTMessageBuffer::byteLimit);
    EXPECT_EQ(buffer.getTopicMessageCount(u"a") + buffer.getTopicMessageCount(u"b"), c.length);
    if (c.length > 0) {
        // Arrival order, oldest first, with nothing missing in between.
        EXPECT_EQ(buffer.at(0), oldestKept);
        EXPECT_EQ(buffer.at(0)->topic, firstKept % 2 ? QStringLiteral("b") : QStringLiteral("a"));
        for (qsizetype i = 0; i < c.length; i += 997) EXPECT_EQ(buffer.at(i), watched[std::size_t(firstKept + i)].lock());
        EXPECT_EQ(buffer.getLastMessage(), watched.back().lock());
    }
    // The tree counts every message stored since the last clear.
    if (!c.clearAtEnd) {
        EXPECT_EQ(buffer.findNode(u"a")->count() + buffer.findNode(u"b")->count(), c.stored);
    }
    oldestKept.reset();

    // A dropped message is let go as it is dropped (each topic's node keeps
    // its newest message, which is buffered; a clear lets go of the nodes
    // too), and a buffered one is kept.
    const int gone = c.clearAtEnd ? c.stored : firstKept;
    for (int i = 0; i < gone; ++i) ASSERT_TRUE(watched[std::size_t(i)].expired()) << "message " << i;
    for (int i = gone; i < c.stored; ++i) ASSERT_FALSE(watched[std::size_t(i)].expired()) << "message " << i;
}

// 10,000-byte payloads on a one-letter topic: 10,001 bytes a message, so
// 20,969 of them fit the 209,715,200 bytes.
INSTANTIATE_TEST_SUITE_P(
    MQTTMessageBuffer, BufferLimits,
    ::testing::Values(LimitCase{"UnderTheCap", 1000, 10, false, 1000, 0},
                      LimitCase{"ExactlyAtTheCountCap", 100'000, 1, false, 100'000, 0},
                      LimitCase{"OneOverTheCountCap", 100'001, 1, false, 100'000, 1},
                      LimitCase{"TwiceTheCountCap", 200'000, 1, false, 100'000, 100'000},
                      LimitCase{"AFewOverTheCountCap", 100'010, 1, false, 100'000, 10},
                      LimitCase{"OverTheByteCap", 25'000, 10'000, false, 20'969, 4'031},
                      LimitCase{"ClearedAfterDropping", 100'050, 1, true, 0, 0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace mqtt_message_buffer_test

/*
 * Feeds hand-built Sparkplug messages into a SparkplugState and checks what it then reports about
 * edge nodes, devices, metrics and hosts. Most tests use a fresh state and send messages through
 * one small helper, which numbers each message. They then look entries up by key, "group/node" or
 * "group/node/device", and compare status, times, counters and metrics. Because the state builds
 * up from message to message, the order of the calls is part of what each test checks. A last
 * small group covers the comparison, hashing and printing of the edge node identifier.
 */
#include "app/protocol/sparkplug/sparkplug_edge_node.h"
#include "app/protocol/sparkplug/sparkplug_state.h"
#include "tests/app/protocol/sparkplug/spb_fixtures.h"
#include "tests/support/sparkplug_bomb.h"

#include <QSet>
#include <gtest/gtest.h>

namespace sparkplug_state_test {

using namespace spb_test;

// The records are plain numbers here: the state only keeps them.
using State = SparkplugState<int>;

// The cast comes before the multiplication so the product is 64-bit; in a 32-bit int, second 2148
// would already overflow.
DateTime at(int second) { return DateTime::fromMicrosecondsSinceEpoch(qint64(second) * 1'000'000); }

// Couples a state with a running message number. Since the record type is int, that number is the
// record itself, and tests can name a message by its position: the third add stores 3.
struct Feed {
    State state;
    int next = 0;

    bool add(const char* topicText, const ProtocolData& data, int second) {
        // The number goes up on each call, also when the state refuses the message, so it counts
        // attempts and not accepted messages.
        return state.add(topic(topicText), data, at(second), ++next);
    }
    std::shared_ptr<const State::EntryState> entry(const char* key) const { return state.entry(QString::fromUtf8(key)); }
    std::shared_ptr<const State::NodeState> node(const char* key) const {
        // Gives null both for a key that is not found and for an entry that is not a node, such as
        // a device. Tests use it where they need fields such as lastSeq, seqGaps or bdSeq.
        return std::dynamic_pointer_cast<const State::NodeState>(entry(key));
    }
};

// bdSeq goes first and the extra metrics follow in their given order. Without a bdSeq the metric
// is left out entirely, which is how a birth that had none is made.
ProtocolData nbirth(qint64 seq, std::optional<qint64> bdSeq, std::vector<SpbMetric> more = {}) {
    std::vector<SpbMetric> metrics;
    if (bdSeq) metrics.push_back(named("bdSeq", 8, *bdSeq));
    for (auto& m : more) metrics.push_back(std::move(m));
    return data(payload(metrics, seq));
}
// A death carries no sequence number, only the optional bdSeq that ties it to a birth.
ProtocolData death(std::optional<qint64> bdSeq) {
    std::vector<SpbMetric> metrics;
    if (bdSeq) metrics.push_back(named("bdSeq", 8, *bdSeq));
    return data(payload(metrics, std::nullopt));
}
ProtocolData seqd(std::optional<qint64> seq, std::vector<SpbMetric> metrics = {}) { return data(payload(metrics, seq)); }

// A death is refused only if the node is online and both bdSeq numbers are known and differ. With
// birth 3 and death 4 an online node stays online, while the same pair is accepted once the node
// is offline or if no birth was seen.
TEST(SparkplugState, GatesDeathsOfAnotherSession) {
    const struct {
        const char* what;
        bool birthFirst;
        std::optional<qint64> birthBdSeq;
        std::optional<qint64> deathBdSeq;
        bool offlineFirst;
        bool taken;
    } cases[] = {
        {"online, another bdSeq", true, 3, 4, false, false},
        {"online, the same bdSeq", true, 3, 3, false, true},
        {"online, the death has none", true, 3, std::nullopt, false, true},
        {"online, the birth had none", true, std::nullopt, 4, false, true},
        {"offline, another bdSeq", true, 3, 4, true, true},
        {"unknown, another bdSeq", false, 3, 4, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Feed feed;
        if (c.birthFirst) { ASSERT_TRUE(feed.add("spBv1.0/G/NBIRTH/N", nbirth(0, c.birthBdSeq), 1)); }
        // Data alone creates the node with unknown status, so the death has an entry to act on but
        // no birth number to be compared with.
        if (!c.birthFirst) { ASSERT_TRUE(feed.add("spBv1.0/G/NDATA/N", seqd(0), 1)); }
        // This first death repeats the birth's number, so it passes the gate and puts the node
        // offline before the death under test arrives.
        if (c.offlineFirst) { ASSERT_TRUE(feed.add("spBv1.0/G/NDEATH/N", death(c.birthBdSeq), 2)); }
        // Copied by value, so the next add cannot alter the figures it is compared with.
        const auto before = *feed.node("G/N");
        EXPECT_EQ(feed.add("spBv1.0/G/NDEATH/N", death(c.deathBdSeq), 3), c.taken);
        const auto& node = *feed.node("G/N");
        if (c.taken) {
            EXPECT_EQ(node.status, SparkplugStatus::offline);
            EXPECT_EQ(node.messageCount, before.messageCount + 1);
            // An accepted death forgets the last sequence number, so whatever number comes next is
            // not judged against the old session.
            EXPECT_FALSE(node.lastSeq);
        } else {
            EXPECT_EQ(node.status, SparkplugStatus::online);
            // A refused death must leave no trace: neither the count nor the last message nor the
            // sequence may move.
            EXPECT_EQ(node.messageCount, before.messageCount);
            EXPECT_EQ(node.lastMessage, before.lastMessage);
            EXPECT_EQ(node.lastSeq, before.lastSeq);
        }
    }
}

// Node and device messages share one sequence per node, and each number should be the previous one
// plus 1, modulo 256. A mismatch adds one gap however many numbers were skipped, and counting goes
// on from the number received.
TEST(SparkplugState, CountsSequenceGaps) {
    struct Message {
        const char* topic;
        std::optional<qint64> seq;
        qint64 value = 0;  // a metric "x" of this value when not 0: other bytes
    };
    // Two rows traced. 43, 300, 45: 300 is 44 modulo 256, the number expected, yet it counts as a
    // gap for being above 255; it is stored as 44, so 45 follows cleanly and the total is 1. 0, 2,
    // 3, 5 over births, data and deaths: 2 comes where 1 was due and 5 where 4 was due, so the
    // total is 2.
    const struct {
        const char* what;
        std::vector<Message> messages;
        qint64 gaps;
        std::optional<qint64> lastSeq;
    } cases[] = {
        {"a birth restarts the sequence", {{"spBv1.0/G/NDATA/N", 17}, {"spBv1.0/G/NBIRTH/N", 0}}, 0, 0},
        {"255 wraps to 0", {{"spBv1.0/G/NDATA/N", 255}, {"spBv1.0/G/NDATA/N", 0}}, 0, 0},
        {"5 after 3", {{"spBv1.0/G/NDATA/N", 3}, {"spBv1.0/G/NDATA/N", 5}}, 1, 5},
        {"above 255 is a gap, stored modulo 256", {{"spBv1.0/G/NDATA/N", 43}, {"spBv1.0/G/NDATA/N", 300}, {"spBv1.0/G/NDATA/N", 45}}, 1, 45},
        {"device births and deaths count like data",
         {{"spBv1.0/G/NBIRTH/N", 0}, {"spBv1.0/G/DBIRTH/N/D", 2}, {"spBv1.0/G/DDATA/N/D", 3}, {"spBv1.0/G/DDEATH/N/D", 5}},
         2,
         5},
        {"no seq changes nothing", {{"spBv1.0/G/NDATA/N", 3}, {"spBv1.0/G/NDATA/N", std::nullopt}, {"spBv1.0/G/NDATA/N", 4}}, 0, 4},
        {"after a death the next seq is not checked",
         {{"spBv1.0/G/NBIRTH/N", 0}, {"spBv1.0/G/NDATA/N", 1}, {"spBv1.0/G/NDEATH/N", std::nullopt}, {"spBv1.0/G/NDATA/N", 77}},
         0,
         77},
        // Overlapping subscriptions make the broker deliver a message once per subscription.
        {"a repeated delivery of the same message is no gap",
         {{"spBv1.0/G/NDATA/N", 3, 7}, {"spBv1.0/G/NDATA/N", 3, 7}, {"spBv1.0/G/DDATA/N/D", 4}, {"spBv1.0/G/DDATA/N/D", 4},
          {"spBv1.0/G/NDATA/N", 5}},
         0,
         5},
        {"the same seq with other bytes is a gap", {{"spBv1.0/G/NDATA/N", 3, 7}, {"spBv1.0/G/NDATA/N", 3, 8}}, 1, 3},
        {"the same seq and bytes on another topic is a gap", {{"spBv1.0/G/NDATA/N", 3}, {"spBv1.0/G/DDATA/N/D", 3}}, 1, 3},
        {"a copy that does not follow its original is a gap",
         {{"spBv1.0/G/NDATA/N", 3}, {"spBv1.0/G/NDATA/N", 4, 1}, {"spBv1.0/G/NDATA/N", 3}},
         1,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Feed feed;
        int second = 0;
        for (const auto& [topicText, seq, value] : c.messages) {
            // Matches node deaths only. A device death has a sequence number and is built like
            // data, so its number takes part in the count.
            const bool isDeath = QString::fromUtf8(topicText).contains(QStringLiteral("NDEATH"));
            std::vector<SpbMetric> metrics;
            if (value != 0) metrics.push_back(named("x", 4, value));
            // Each message, repeats included, gets a new time and record number. A repeated
            // delivery must therefore be recognised by topic and content, not by when it arrived,
            // and it is still accepted.
            ASSERT_TRUE(feed.add(topicText, isDeath ? death(std::nullopt) : seqd(seq, std::move(metrics)), ++second));
        }
        // Read from the node even for rows with device messages, because the sequence belongs to
        // the node.
        EXPECT_EQ(feed.node("G/N")->seqGaps, c.gaps);
        EXPECT_EQ(feed.node("G/N")->lastSeq, c.lastSeq);
    }
}

TEST(SparkplugState, StatusesOfNodesAndDevices) {
    Feed feed;
    // Data before any birth: the node exists, unknown since that message.
    ASSERT_TRUE(feed.add("spBv1.0/G/NDATA/N", seqd(4), 1));
    EXPECT_EQ(feed.entry("G/N")->status, SparkplugStatus::unknown);
    EXPECT_EQ(feed.entry("G/N")->since, at(1));
    // A device message creates its node without a time.
    ASSERT_TRUE(feed.add("spBv1.0/G/DDATA/M/D", seqd(1), 2));
    EXPECT_EQ(feed.entry("G/M")->status, SparkplugStatus::unknown);
    // The node was only implied by its device's message, so it has neither a time nor a message
    // count of its own.
    EXPECT_FALSE(feed.entry("G/M")->since);
    EXPECT_EQ(feed.entry("G/M/D")->since, at(2));
    EXPECT_EQ(feed.entry("G/M")->messageCount, 0);
    EXPECT_EQ(feed.entry("G/M/D")->messageCount, 1);
    // The second add of this feed, hence record 2.
    EXPECT_EQ(feed.entry("G/M/D")->lastMessage, 2);

    ASSERT_TRUE(feed.add("spBv1.0/G/NBIRTH/N", nbirth(0, 1), 3));
    ASSERT_TRUE(feed.add("spBv1.0/G/NBIRTH/N", nbirth(0, 1), 4));  // a repeated birth keeps the first time
    EXPECT_EQ(feed.entry("G/N")->status, SparkplugStatus::online);
    EXPECT_EQ(feed.entry("G/N")->since, at(3));
    ASSERT_TRUE(feed.add("spBv1.0/G/DBIRTH/N/A", seqd(1), 5));
    ASSERT_TRUE(feed.add("spBv1.0/G/DBIRTH/N/B", seqd(2), 6));
    ASSERT_TRUE(feed.add("spBv1.0/G/DDEATH/N/B", seqd(3), 7));
    ASSERT_TRUE(feed.add("spBv1.0/G/NDATA/N", seqd(4), 8));
    EXPECT_EQ(feed.entry("G/N")->since, at(3));  // data changes no status
    // The death takes every device offline at its time, but one already offline keeps its time.
    ASSERT_TRUE(feed.add("spBv1.0/G/NDEATH/N", death(1), 9));
    EXPECT_EQ(feed.entry("G/N")->status, SparkplugStatus::offline);
    EXPECT_EQ(feed.entry("G/N")->since, at(9));
    EXPECT_EQ(feed.entry("G/N/A")->status, SparkplugStatus::offline);
    EXPECT_EQ(feed.entry("G/N/A")->since, at(9));
    EXPECT_EQ(feed.entry("G/N/B")->status, SparkplugStatus::offline);
    EXPECT_EQ(feed.entry("G/N/B")->since, at(7));
    // The death changes the status but does not erase the birth's number.
    EXPECT_EQ(feed.node("G/N")->bdSeq, 1);  // kept
    // Data after a death keeps the device offline.
    ASSERT_TRUE(feed.add("spBv1.0/G/DDATA/N/B", seqd(0), 10));
    EXPECT_EQ(feed.entry("G/N/B")->status, SparkplugStatus::offline);
    // Own messages only: data at 1, births at 3 and 4, data at 8 and the death at 9. Device
    // messages do not add to the node.
    EXPECT_EQ(feed.entry("G/N")->messageCount, 5);
    // Birth at 6, death at 7 and data at 10. The node's death took device A offline but counts as
    // no message of any device.
    EXPECT_EQ(feed.entry("G/N/B")->messageCount, 3);
}

// A metric that arrives with only an alias is kept under a placeholder name. The birth then ties
// alias 7 to a name and type, and later data that still carries only the alias must land on the
// named metric.
TEST(SparkplugState, MetricsKnownOnlyByAliasUntilTheirBirth) {
    Feed feed;
    ASSERT_TRUE(feed.add("spBv1.0/G/NDATA/N", seqd(1, {metric({std::nullopt, 7, std::nullopt, qint64(255)})}), 1));
    const auto& before = *feed.entry("G/N");
    ASSERT_EQ(before.metrics.size(), 1);
    const auto& unknown = *before.metrics.entryAt(0).second;
    EXPECT_EQ(unknown.name, QStringLiteral("alias 7"));
    EXPECT_TRUE(unknown.undefined);
    EXPECT_EQ(unknown.formattedValue(), QStringLiteral("255"));
    EXPECT_EQ(unknown.changes, 1);  // from no value ("\u2014") to 255
    // Compares addresses: the alias table and the metric list must lead to the same object, or an
    // update through one would not show in the other.
    EXPECT_EQ(before.aliases.value(7).get(), &unknown);

    ASSERT_TRUE(feed.add("spBv1.0/G/NBIRTH/N",
                         nbirth(0, 0, {withProperty(withProperty(metric({"Temp", 7, 1, qint64(20)}), "engUnit", QStringLiteral("°C")),
                                                    "label", QStringLiteral("°C"))}),
                         2));
    ASSERT_TRUE(feed.add("spBv1.0/G/NDATA/N", seqd(1, {metric({std::nullopt, 7, std::nullopt, qint64(255)})}), 3));
    const auto& after = *feed.entry("G/N");
    // The birth replaces the whole list, so the placeholder "alias 7" is gone.
    EXPECT_EQ(after.metrics.keys(), (std::vector<QString>{"bdSeq", "Temp"}));
    const auto& temp = **after.metrics.find(QStringLiteral("Temp"));
    EXPECT_FALSE(temp.undefined);
    EXPECT_EQ(temp.type, SpbDataType::int8);
    EXPECT_EQ(temp.unit, QStringLiteral("°C"));
    EXPECT_TRUE(temp.properties.isEmpty());  // both properties repeat the unit
    // The message carries 255 without a type; read as a signed 8-bit number that is 255 - 256 =
    // -1.
    EXPECT_EQ(temp.value, SpbValue(qint64(-1)));  // re-typed by the birth's Int8
    EXPECT_EQ(temp.updated, at(3));
    EXPECT_EQ(temp.message, 3);
    // The birth's 20 is the starting value and the step to -1 is the one change. The change
    // counted for the placeholder is not carried over.
    EXPECT_EQ(temp.changes, 1);
}

// Each value is compared with the one shown before it, starting from the birth's 1.0. For 2.0,
// 2.0, 3.0 the first and last differ from their predecessor, which makes 2.
TEST(SparkplugState, CountsChangesOfTheShownValue) {
    const struct {
        const char* what;
        std::vector<SpbValue> values;  // after the birth's 1.0
        bool nullLast;
        qint64 changes;
    } cases[] = {
        {"the same value twice", {SpbValue(1.0), SpbValue(1.0)}, false, 0},
        {"two changes", {SpbValue(2.0), SpbValue(2.0), SpbValue(3.0)}, false, 2},
        {"a null after a value", {SpbValue(1.0)}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Feed feed;
        ASSERT_TRUE(feed.add("spBv1.0/G/NBIRTH/N", nbirth(0, 0, {named("v", 10, 1.0)}), 1));
        int second = 1;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            SpbMetric m = named("v", 10, c.values[i]);
            // Only the flag is set; the metric still carries 1.0. The null must win over that
            // value, so the display goes from the number to "null" and counts as one change.
            m.isNull = c.nullLast && i + 1 == c.values.size();
            // Numbers run on from the birth's 0, so the data is in sequence.
            ASSERT_TRUE(feed.add("spBv1.0/G/NDATA/N", seqd(qint64(i + 1), {m}), ++second));
        }
        const auto& v = **feed.entry("G/N")->metrics.find(QStringLiteral("v"));
        EXPECT_EQ(v.changes, c.changes);
        if (c.nullLast) { EXPECT_EQ(v.formattedValue(), QStringLiteral("null")); }
        // A new birth resets the count and forgets metrics it does not name.
        ASSERT_TRUE(feed.add("spBv1.0/G/NBIRTH/N", nbirth(0, 0, {named("w", 10, 1.0)}), 99));
        EXPECT_EQ(feed.entry("G/N")->metrics.keys(), (std::vector<QString>{"bdSeq", "w"}));
        // The value a birth brings is a starting point and not a change.
        EXPECT_EQ((*feed.entry("G/N")->metrics.find(QStringLiteral("w")))->changes, 0);
    }
}

TEST(SparkplugState, PropertiesOfABirthMetric) {
    Feed feed;
    SpbMetric m = withProperty(named("p", 10, 1.0), "engUnit", QStringLiteral("bar"));
    m = withProperty(m, "min", qint64(0), 3);
    m = withProperty(m, "note", QStringLiteral("x"));
    // The property keeps its text "x" but is flagged null, and must be listed as "null".
    m.properties->entries.find(QStringLiteral("note"))->isNull = true;
    ASSERT_TRUE(feed.add("spBv1.0/G/DBIRTH/N/D", seqd(0, {m}), 1));
    const auto& p = **feed.entry("G/N/D")->metrics.find(QStringLiteral("p"));
    std::vector<std::pair<QString, QString>> properties(p.properties.begin(), p.properties.end());
    // engUnit is missing here because it was taken as the metric's unit, checked below.
    EXPECT_EQ(properties, (std::vector<std::pair<QString, QString>>{{"min", "0"}, {"note", "null"}}));
    EXPECT_EQ(p.unit, QStringLiteral("bar"));
}

// Refused are a topic without a profile, node and device commands, content that is no Sparkplug
// payload, and a host state that is neither online nor offline.
TEST(SparkplugState, TakesOnlyWhatItRecords) {
    Feed feed;
    ProtocolTopic foreign = topic("spBv1.0/G/NDATA/N");
    foreign.profile = nullptr;
    // Calls the state directly, because the helper builds its topic from text and could not pass
    // the altered one.
    EXPECT_FALSE(feed.state.add(foreign, seqd(1), at(1), 1));
    EXPECT_FALSE(feed.add("spBv1.0/G/NCMD/N", seqd(1), 1));
    EXPECT_FALSE(feed.add("spBv1.0/G/DCMD/N/D", seqd(1), 1));
    EXPECT_FALSE(feed.add("spBv1.0/G/NDATA/N", data(QByteArray("{\"json\": true")), 1));
    EXPECT_FALSE(feed.add("spBv1.0/G/NDATA/N", ProtocolData(ordered_json::parse(R"({"json": true})")), 1));
    EXPECT_FALSE(feed.add("STATE/h", ProtocolData(QByteArray("maybe")), 1));
    // Refused messages must not leave empty nodes or hosts behind, even where the topic named a
    // valid node.
    EXPECT_TRUE(feed.state.isEmpty());
}

TEST(SparkplugState, HostsNodesGroupsAndEntries) {
    Feed feed;
    ASSERT_TRUE(feed.add("STATE/h2", ProtocolData(QByteArray("ONLINE")), 1));
    ASSERT_TRUE(feed.add("spBv1.0/STATE/h1", ProtocolData(ordered_json::parse(R"({"online": true})")), 2));
    // The timestamp is far beyond the range of a 64-bit integer, and the offline state must still
    // be taken.
    ASSERT_TRUE(feed.add("spBv1.0/STATE/h2", ProtocolData(ordered_json::parse(R"({"online": false, "timestamp": 1e300})")), 3));
    EXPECT_FALSE(feed.state.isEmpty());
    // "STATE/h2" and "spBv1.0/STATE/h2" name one host: the later state wins.
    const auto hosts = feed.state.hosts();
    ASSERT_EQ(hosts.size(), 2u);
    // h2 was heard first, so this order comes from sorting by host id and not from arrival.
    EXPECT_EQ(hosts[0]->hostId, QStringLiteral("h1"));
    EXPECT_TRUE(hosts[0]->online);
    EXPECT_EQ(hosts[1]->hostId, QStringLiteral("h2"));
    EXPECT_FALSE(hosts[1]->online);

    for (const char* t : {"spBv1.0/b/NDATA/z", "spBv1.0/a/NDATA/y", "spBv1.0/b/NDATA/x", "spBv1.0/b/DDATA/x/d"})
        ASSERT_TRUE(feed.add(t, seqd(1), 5));
    std::vector<QString> keys;
    for (const auto& node : feed.state.nodes()) keys.push_back(node->key());
    // Sorted by group and then node, though they arrived as z, y, x. The device message adds no
    // second b/x.
    EXPECT_EQ(keys, (std::vector<QString>{"a/y", "b/x", "b/z"}));
    EXPECT_EQ(feed.state.groups(), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(feed.entry("b/x/d")->key(), QStringLiteral("b/x/d"));
    EXPECT_EQ(feed.entry("b/x/d")->deviceId, QStringLiteral("d"));
    EXPECT_EQ(feed.entry("b/x")->key(), QStringLiteral("b/x"));
    // Lookups that must give null: an unknown node, a device under an unknown node, an unknown
    // device under a known node, and a group name alone.
    EXPECT_FALSE(feed.entry("b/q"));
    EXPECT_FALSE(feed.entry("b/q/d"));
    EXPECT_FALSE(feed.entry("b/x/e"));
    EXPECT_FALSE(feed.entry("b"));
    EXPECT_EQ(feed.node("b/x")->edgeNode(), SparkplugEdgeNode("b", "x"));
}

TEST(SparkplugEdgeNode, ComparesHashesAndPrints) {
    const SparkplugEdgeNode a("g", "n");
    EXPECT_EQ(a, SparkplugEdgeNode("g", "n"));
    EXPECT_NE(a, SparkplugEdgeNode("g", "m"));
    EXPECT_EQ(a.toString(), QStringLiteral("g/n"));
    EXPECT_EQ(a.compareTo(SparkplugEdgeNode("g", "n")), 0);
    // The group decides first: "a" before "b" wins although node "z" sorts after "a".
    EXPECT_LT(SparkplugEdgeNode("a", "z").compareTo(SparkplugEdgeNode("b", "a")), 0);
    EXPECT_GT(SparkplugEdgeNode("b", "b").compareTo(SparkplugEdgeNode("b", "a")), 0);
    // Compared by character code, where "B" (66) comes before "a" (97); an order that ignores case
    // would reverse this.
    EXPECT_LT(SparkplugEdgeNode("B", "x").compareTo(SparkplugEdgeNode("a", "x")), 0);  // ordinal
    QSet<SparkplugEdgeNode> set{a, SparkplugEdgeNode("g", "n"), SparkplugEdgeNode("g", "m")};
    // Equal nodes must also hash equally, or the second g/n would be kept as a third element.
    EXPECT_EQ(set.size(), 2);
}

// A birth over what the profile reads (a few KiB of gzip for 1.5 million
// metrics) still lists its node or device, online, with its size and no
// metrics; its data changes nothing, and a readable birth takes over.
TEST(SparkplugState, ABirthTooLargeToReadListsItsEntryWithItsSize) {
    Feed f;
    const QByteArray bomb = test_support::compressedEmptyMetrics(1'500'000);
    // The size reported is that of the compressed bytes as received, next to the number of metrics
    // inside.
    const QString size = QStringLiteral("1500000 metrics, %1 bytes").arg(bomb.size());
    // A readable birth comes first, so the node has two metrics, bdSeq and "a", that the oversized
    // birth must clear. The device has no earlier entry and is created by its oversized birth.
    EXPECT_TRUE(f.add("spBv1.0/G/NBIRTH/N", nbirth(0, 1, {named("a", 10, 1.5)}), 1));
    ASSERT_EQ(f.entry("G/N")->metrics.size(), 2);
    const quint64 revision = f.entry("G/N")->metricsRevision;

    for (const char* birth : {"spBv1.0/G/NBIRTH/N", "spBv1.0/G/DBIRTH/N/D"}) {
        SCOPED_TRACE(birth);
        EXPECT_TRUE(f.add(birth, data(bomb), 2));
    }
    for (const char* key : {"G/N", "G/N/D"}) {
        SCOPED_TRACE(key);
        const auto entry = f.entry(key);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->tooLargeBirth, std::optional<QString>(size));
        EXPECT_TRUE(entry->metrics.isEmpty());
        EXPECT_EQ(entry->status, SparkplugStatus::online);
        // The comparison adds 1 for the node, which already had its readable birth: 2 messages for
        // G/N and 1 for G/N/D.
        EXPECT_EQ(entry->messageCount, 1 + (QString::fromLatin1(key) == QLatin1String("G/N")));
    }
    // Emptying the list is a change of the metrics too, so the revision must differ from the one
    // saved before.
    EXPECT_NE(f.entry("G/N")->metricsRevision, revision);
    // Data too large to read, as any unreadable message, changes nothing.
    EXPECT_FALSE(f.add("spBv1.0/G/NDATA/N", data(bomb), 3));

    EXPECT_TRUE(f.add("spBv1.0/G/NBIRTH/N", nbirth(0, 2, {named("a", 10, 2.5)}), 4));
    EXPECT_FALSE(f.entry("G/N")->tooLargeBirth);
    EXPECT_EQ(f.entry("G/N")->metrics.size(), 2);
    // The node's readable birth clears only its own mark; the device keeps its mark because it has
    // had no new birth.
    EXPECT_TRUE(f.entry("G/N/D")->tooLargeBirth);
}

}  // namespace sparkplug_state_test

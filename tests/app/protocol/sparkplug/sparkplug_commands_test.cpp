/*
 * Checks the helpers that map topics to edge nodes and that build the rebirth command. Two tests
 * go from topic strings to SparkplugEdgeNode values, one topic at a time and then for a whole
 * branch of a topic list. The last takes the command's bytes back through
 * SparkplugProfile::payloadOf and compares the decoded fields, so it depends on writing and
 * reading agreeing with each other.
 */
#include "app/protocol/sparkplug/sparkplug_commands.h"

#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/spb_payload.h"

#include <gtest/gtest.h>

namespace sparkplug_commands_test {

TEST(SparkplugCommands, EdgeNodeOfNodeAndDeviceTopicsButNotOfStateOrForeignTopics) {
    struct Case {
        const char* topic;
        std::optional<SparkplugEdgeNode> node;
    };
    const Case cases[] = {
        {"spBv1.0/G/NDATA/N", SparkplugEdgeNode("G", "N")},
        {"spBv1.0/G/DDATA/N/D", SparkplugEdgeNode("G", "N")},
        {"spBv1.0/G/NCMD/N", SparkplugEdgeNode("G", "N")},
        {"spBv1.0/STATE/host", std::nullopt},
        {"plant/line/temp", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        EXPECT_EQ(SparkplugCommands::edgeNodeOf(QString::fromUtf8(c.topic)), c.node);
    }
}

TEST(SparkplugCommands, EdgeNodesInABranchAreDistinctSortedAndStopAtTheLevelBoundary) {
    // N2 comes twice and before N1, so the result shows both the merging and the sorting. G2
    // begins with the same text as the prefix spBv1.0/G but is another group, which a plain text
    // prefix match would let in.
    const QStringList topics = {"spBv1.0/G/NDATA/N2", "spBv1.0/G/NBIRTH/N1", "spBv1.0/G/DDATA/N2/D",
                                "spBv1.0/G2/NDATA/X", "spBv1.0/STATE/host"};
    const auto inG = SparkplugCommands::edgeNodesIn(QStringLiteral("spBv1.0/G"), topics);
    EXPECT_EQ(inG, (std::vector<SparkplugEdgeNode>{{"G", "N1"}, {"G", "N2"}}));
    const auto all = SparkplugCommands::edgeNodesIn(QStringLiteral("spBv1.0"), topics);
    EXPECT_EQ(all, (std::vector<SparkplugEdgeNode>{{"G", "N1"}, {"G", "N2"}, {"G2", "X"}}));
    // A topic equal to the prefix counts.
    EXPECT_EQ(SparkplugCommands::edgeNodesIn(QStringLiteral("spBv1.0/G/NDATA/N2"), topics),
              (std::vector<SparkplugEdgeNode>{{"G", "N2"}}));
    EXPECT_TRUE(SparkplugCommands::edgeNodesIn(QStringLiteral("spBv1.0/STATE"), topics).empty());
}

TEST(SparkplugCommands, RebirthIsAnNcmdWithTheRebirthMetricSetToTrue) {
    // The command is stamped with the current time, so its timestamp can be checked only against a
    // clock reading on either side of the call.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const auto command = SparkplugCommands::rebirth(SparkplugEdgeNode("G", "N"));
    EXPECT_EQ(command.topic, QStringLiteral("spBv1.0/G/NCMD/N"));
    const auto payload = SparkplugProfile::payloadOf(command.payload);
    ASSERT_TRUE(payload);
    ASSERT_TRUE(payload->timestamp);
    EXPECT_GE(*payload->timestamp, before);
    EXPECT_LE(*payload->timestamp, QDateTime::currentMSecsSinceEpoch());
    // These optional fields must be absent, which is not the same as zero or empty.
    EXPECT_FALSE(payload->seq);
    EXPECT_FALSE(payload->uuid);
    EXPECT_FALSE(payload->body);
    ASSERT_EQ(payload->metrics.size(), 1u);
    const SpbMetric& metric = payload->metrics[0];
    EXPECT_EQ(metric.name, QStringLiteral("Node Control/Rebirth"));
    EXPECT_EQ(metric.datatype, 11);
    EXPECT_EQ(metric.value, SpbValue(true));
    EXPECT_FALSE(metric.alias);
    EXPECT_FALSE(metric.timestamp);
    EXPECT_FALSE(metric.isHistorical || metric.isTransient || metric.isNull);
    EXPECT_FALSE(metric.properties);
    EXPECT_FALSE(metric.metadata);
}

}  // namespace sparkplug_commands_test

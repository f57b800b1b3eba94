/*
 * Maps topics to the edge nodes they belong to, and builds the message that asks one edge node for
 * its births again. SparkplugProfile does both the topic matching and the topic building, so this
 * code holds no knowledge of the level order. edgeNodesIn filters topics by branch and passes the
 * rest through edgeNodeOf; rebirth fills a payload with a single metric and has SparkplugWriter
 * encode it.
 */
#include "sparkplug_commands.h"

#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/protocol/sparkplug/spb_payload.h"

#include <QDateTime>
#include <algorithm>
#include <memory>

namespace {
const SparkplugProfile& profile() {
    static const auto instance = std::make_shared<SparkplugProfile>();
    return *instance;
}
}  // namespace

std::optional<SparkplugEdgeNode> SparkplugCommands::edgeNodeOf(const QString& topic) {
    const auto match = profile().matchTopic(topic);
    if (!match || match->messageType == QLatin1String("STATE")) return std::nullopt;
    const auto groupId = match->fields.value(QStringLiteral("groupId"));
    const auto edgeNodeId = match->fields.value(QStringLiteral("edgeNodeId"));
    if (!groupId || !edgeNodeId) return std::nullopt;
    return SparkplugEdgeNode(*groupId, *edgeNodeId);
}

std::vector<SparkplugEdgeNode> SparkplugCommands::edgeNodesIn(const QString& prefix, const QStringList& topics) {
    std::vector<SparkplugEdgeNode> nodes;
    for (const QString& topic : topics) {
        // For the prefix "a/b", the topics "a/b" and "a/b/c" are inside and "a/bc" is not. The
        // size test keeps at() within the topic.
        const bool inside = topic == prefix || (topic.size() > prefix.size() && topic.startsWith(prefix) &&
                                                topic.at(prefix.size()) == QLatin1Char('/'));
        if (!inside) continue;
        if (auto node = edgeNodeOf(topic)) nodes.push_back(std::move(*node));
    }
    // std::unique drops equal neighbours only, so the nodes have to be sorted first.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

SparkplugCommands::Command SparkplugCommands::rebirth(const SparkplugEdgeNode& node) {
    SpbPayload payload;
    payload.timestamp = QDateTime::currentMSecsSinceEpoch();
    SpbMetric metric;
    metric.name = QStringLiteral("Node Control/Rebirth");
    metric.datatype = 11;  // Boolean
    metric.value = true;
    payload.metrics.push_back(std::move(metric));
    return Command{SparkplugProfile::topicOf(QStringLiteral("NCMD"), node.groupId(), node.edgeNodeId()),
                   SparkplugWriter::write(payload)};
}

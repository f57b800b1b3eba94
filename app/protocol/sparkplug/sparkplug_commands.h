#pragma once

#include "app/protocol/sparkplug/sparkplug_edge_node.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What a host needs to ask edge nodes for their births again: the edge node
// of a topic, the edge nodes below a branch of topics, and the rebirth
// command of one edge node.
class SparkplugCommands {
public:
    // A command ready to publish: its topic and its payload bytes.
    struct Command {
        QString topic;
        QByteArray payload;
    };

    // The edge node of a Sparkplug B node or device topic; none for STATE
    // topics and topics that are not Sparkplug B.
    static std::optional<SparkplugEdgeNode> edgeNodeOf(const QString& topic);
    // The distinct edge nodes of the topics that equal `prefix` or lie below
    // it ("prefix/..."), sorted by group and edge node id.
    static std::vector<SparkplugEdgeNode> edgeNodesIn(const QString& prefix, const QStringList& topics);
    // The NCMD of `node` that sets "Node Control/Rebirth" to true.
    static Command rebirth(const SparkplugEdgeNode& node);
};

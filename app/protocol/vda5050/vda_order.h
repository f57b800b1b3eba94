/*
 * Holds an order as two separate lists, nodes and edges, rather than one mixed path. The
 * sequenceId values place the elements of both lists along the route, so they must stay consistent
 * when either list is edited. These types store what they are given and do not check it.
 */
#pragma once

#include "app/protocol/vda5050/vda_action.h"
#include "app/protocol/vda5050/vda_message.h"

#include <optional>
#include <vector>

// Where a node lies on a map.
struct VdaNodePosition {
    double x = 0;
    double y = 0;
    // Unset is different from 0, which is a real heading.
    std::optional<double> theta;
    QString mapId;

    bool operator==(const VdaNodePosition&) const = default;
};

struct VdaNode {
    QString nodeId;
    qint64 sequenceId = 0;
    bool released = false;
    std::optional<QString> descriptor;
    std::optional<VdaNodePosition> nodePosition;
    std::vector<VdaAction> actions;

    bool operator==(const VdaNode&) const = default;
};

struct VdaEdge {
    QString edgeId;
    qint64 sequenceId = 0;
    bool released = false;
    std::optional<QString> descriptor;
    // Version 2 only; the writer finds a missing one by sequence id.
    std::optional<QString> startNodeId;
    // May be missing independently of startNodeId, so test each one.
    std::optional<QString> endNodeId;
    std::optional<double> maximumSpeed;
    std::vector<VdaAction> actions;

    bool operator==(const VdaEdge&) const = default;
};

// Topic "order".
class VdaOrder : public VdaMessage {
public:
    VdaOrder() = default;
    explicit VdaOrder(VdaHeader h) : VdaMessage(std::move(h)) {}
    QString topic() const override { return QStringLiteral("order"); }

    QString orderId;
    qint64 orderUpdateId = 0;
    std::vector<VdaNode> nodes;
    std::vector<VdaEdge> edges;

    bool operator==(const VdaOrder&) const = default;
};

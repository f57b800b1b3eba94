#pragma once

#include "app/protocol/sparkplug/sparkplug_edge_node.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class SparkplugLiveView;

// Asks edge nodes for their births again: confirms with the user while the
// Sparkplug live view asks for it, hands the nodes to it, and reports in
// a snack bar how many commands went out (or why none did).
class RebirthRequest {
public:
    // The confirmation: given the question, completes with none when the
    // user refused or the screen went away, else with the "dontAsk" choice.
    using Confirm = std::function<QCoro::Task<std::optional<bool>>(QString question)>;
    // The snack bar: a text and whether it reports an error.
    using Notify = std::function<void(const QString& text, bool error)>;

    static QCoro::Task<> confirmAndSend(SparkplugLiveView* live, std::vector<SparkplugEdgeNode> nodes,
                                        Confirm confirm, Notify notify);

    // The distinct group ids in order of first appearance, joined by ", ".
    static QString groupsText(const std::vector<SparkplugEdgeNode>& nodes);
    // The dialog's question for one or several nodes.
    static QString questionOf(const std::vector<SparkplugEdgeNode>& nodes);
};

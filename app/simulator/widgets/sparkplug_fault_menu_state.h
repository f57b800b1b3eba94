#pragma once

#include "app/simulator/sparkplug/sparkplug_fault.h"
#include "app/simulator/widgets/fault_menu_lines.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class SimulatedEdgeNode;

// What the fault menu of one edge node shows, read once from the node when
// the menu opens: the session faults on the left, the protocol faults on the
// right, each line checked when it is a switching fault that is on and
// enabled when the node takes it now. A choice injects the fault, if the
// node is still the one the menu was opened on, still runs and still takes
// it; closing the menu without a choice does nothing.
class SparkplugFaultMenuState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the simulator dialogs")
    Q_PROPERTY(QVariantList columns READ columns CONSTANT)

public:
    // The node the menu is for, as it is now; nullptr once it is gone or
    // its device no longer runs.
    using Find = std::function<SimulatedEdgeNode*()>;
    using Inject = std::function<void(SimulatedEdgeNode*, SparkplugFault)>;

    SparkplugFaultMenuState(Find find, Inject inject, QObject* parent = nullptr);

    // The two columns for the node in its present state.
    static std::vector<FaultMenuColumn> columnsOf(const SimulatedEdgeNode& node);

    QVariantList columns() const { return FaultMenuLines::toVariant(_columns); }
    // Whether the menu was opened on a node (without one every line is off).
    bool hasNode() const { return !_node.isNull(); }

    // Injects the named fault; false when nothing was injected.
    Q_INVOKABLE bool choose(const QString& fault);

private:
    Find _find;
    Inject _inject;
    QPointer<SimulatedEdgeNode> _node;
    std::vector<FaultMenuColumn> _columns;
};

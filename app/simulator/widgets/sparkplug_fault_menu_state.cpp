/*
 * Takes a snapshot of an edge node's faults for a menu and checks the choice against the live node
 * before injecting it. The constructor asks the find callback once, keeps a guarded pointer to the
 * node and builds both columns. choose() needs the fault to be enabled in that snapshot, then asks
 * the callback again and compares the two nodes.
 */
#include "app/simulator/widgets/sparkplug_fault_menu_state.h"

#include "app/simulator/sparkplug/simulated_edge_node.h"

namespace {

// Without a node the line still gets its name and keys but stays unchecked and disabled, so the
// menu keeps its full list.
FaultMenuLine lineOf(const SimulatedEdgeNode* node, SparkplugFault fault) {
    FaultMenuLine line;
    line.fault = kSparkplugFaultNames.name(fault);
    line.labelKey = QStringLiteral("sparkplugsim.fault.") + line.fault;
    line.checked = node && SparkplugFaults::toggle(fault) && node->isFaultActive(fault);
    line.enabled = node && node->isFaultAvailable(fault);
    if (const auto rule = SparkplugFaults::ruleId(fault)) {
        line.tooltipKey = QStringLiteral("sparkplugsim.fault.rule.tooltip");
        line.tooltipArgs = {*rule};
    } else {
        line.tooltipKey = QStringLiteral("sparkplugsim.fault.norule.tooltip");
    }
    return line;
}

std::vector<FaultMenuColumn> columnsFor(const SimulatedEdgeNode* node) {
    FaultMenuGroup session{QStringLiteral("sparkplugsim.faultgroup.session"), {}};
    FaultMenuGroup protocol{QStringLiteral("sparkplugsim.faultgroup.protocol"), {}};
    for (SparkplugFault fault : SparkplugFaults::all) {
        FaultMenuGroup& group = SparkplugFaults::group(fault) == SparkplugFaultGroup::session ? session : protocol;
        group.lines.push_back(lineOf(node, fault));
    }
    return {FaultMenuColumn{std::move(session)}, FaultMenuColumn{std::move(protocol)}};
}

}  // namespace

SparkplugFaultMenuState::SparkplugFaultMenuState(Find find, Inject inject, QObject* parent)
    : QObject(parent), _find(std::move(find)), _inject(std::move(inject)) {
    SimulatedEdgeNode* node = _find ? _find() : nullptr;
    _node = node;
    _columns = columnsFor(node);
}

std::vector<FaultMenuColumn> SparkplugFaultMenuState::columnsOf(const SimulatedEdgeNode& node) { return columnsFor(&node); }

bool SparkplugFaultMenuState::choose(const QString& fault) {
    const FaultMenuLine* line = FaultMenuLines::find(_columns, fault);
    const auto value = kSparkplugFaultNames.fromName(fault);
    if (!line || !line->enabled || !value || _node.isNull() || !_find || !_inject) return false;
    SimulatedEdgeNode* now = _find();
    // _node is known to be non-null here, so the comparison also turns away a null result before
    // it is dereferenced. A node that was replaced while the menu was open fails it too.
    if (now != _node.data() || !now->isFaultAvailable(*value)) return false;
    _inject(now, *value);
    return true;
}

/*
 * Builds the fault menu of one robot and carries out the choice made in it. The constructor looks
 * up the fleet and robot once and turns them into two columns of lines that stay as they were at
 * opening. `choose` checks the name against those lines, then looks the robot up again and injects
 * only if the present state still agrees. The pointers kept from opening are compared there, not
 * followed.
 */
#include "app/simulator/widgets/robot_fault_menu_state.h"

#include "app/simulator/vda5050/simulated_fleet.h"

namespace {

std::vector<FaultMenuColumn> columnsFor(const SimulatedFleet* fleet, const SimulatedRobot* robot, bool version3) {
    auto groupOf = [](RobotFaultGroup group) {
        return FaultMenuGroup{QStringLiteral("vda5050sim.faultgroup.") + kRobotFaultGroupNames.name(group), {}};
    };
    FaultMenuGroup robotGroup = groupOf(RobotFaultGroup::robot);
    FaultMenuGroup connection = groupOf(RobotFaultGroup::connection);
    FaultMenuGroup protocol = groupOf(RobotFaultGroup::protocol);
    for (RobotFault fault : RobotFaults::all) {
        if (RobotFaults::v3Only(fault) && !version3) continue;
        FaultMenuLine line;
        line.fault = kRobotFaultNames.name(fault);
        line.labelKey = QStringLiteral("vda5050sim.fault.") + line.fault;
        // Without a fleet or robot the lines are still built, unchecked and disabled.
        line.checked = fleet && robot && RobotFaults::toggle(fault) && fleet->isFaultActive(*robot, fault);
        line.enabled = fleet && robot && fleet->isFaultAvailable(*robot, fault);
        switch (RobotFaults::group(fault)) {
        case RobotFaultGroup::robot: robotGroup.lines.push_back(std::move(line)); break;
        case RobotFaultGroup::connection: connection.lines.push_back(std::move(line)); break;
        case RobotFaultGroup::protocol: protocol.lines.push_back(std::move(line)); break;
        }
    }
    return {FaultMenuColumn{std::move(robotGroup)}, FaultMenuColumn{std::move(connection), std::move(protocol)}};
}

bool isVersion3(const SimulatedFleet* fleet) {
    return fleet && fleet->device().vda5050 && fleet->source().version == VdaVersion::v3;
}

}  // namespace

RobotFaultMenuState::RobotFaultMenuState(Find find, Inject inject, QObject* parent)
    : QObject(parent), _find(std::move(find)), _inject(std::move(inject)) {
    _opened = _find ? _find() : Target{};
    // A lookup that finds just one of the two counts as none, so `_opened` holds both or neither.
    if (!_opened.fleet || !_opened.robot) _opened = {};
    _columns = columnsFor(_opened.fleet, _opened.robot, isVersion3(_opened.fleet));
}

std::vector<FaultMenuColumn> RobotFaultMenuState::columnsOf(const SimulatedFleet& fleet, const SimulatedRobot& robot) {
    return columnsFor(&fleet, &robot, isVersion3(&fleet));
}

bool RobotFaultMenuState::choose(const QString& fault) {
    const FaultMenuLine* line = FaultMenuLines::find(_columns, fault);
    const auto value = kRobotFaultNames.fromName(fault);
    if (!line || !line->enabled || !value || !_opened.robot || !_find || !_inject) return false;
    const Target now = _find();
    // `_opened.robot` is set here and so is its fleet; the equality therefore also proves
    // `now.fleet` non-null before it is used.
    if (now.fleet != _opened.fleet || now.robot != _opened.robot || !now.fleet->isRunning()) return false;
    // `enabled` dates from the opening, so availability is asked again.
    if (!now.fleet->isFaultAvailable(*now.robot, *value)) return false;
    _inject(now.robot, *value);
    return true;
}

#pragma once

#include "app/simulator/vda5050/robot_fault.h"
#include "app/simulator/widgets/fault_menu_lines.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class SimulatedFleet;
class SimulatedRobot;

// What the fault menu of one robot shows, read once from its fleet when the
// menu opens: the robot faults on the left, the connection and protocol
// faults on the right (the version 3 faults only for a version 3 fleet),
// each line checked when it is a switching fault that is on and enabled
// when the fleet takes it for the robot now. A choice injects the fault, if
// the robot is still the one the menu was opened on, its fleet still runs
// and the fault is still available; closing the menu does nothing.
class RobotFaultMenuState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the simulator dialogs")
    Q_PROPERTY(QVariantList columns READ columns CONSTANT)

public:
    struct Target {
        SimulatedFleet* fleet = nullptr;
        SimulatedRobot* robot = nullptr;
    };
    // The running fleet and the robot the menu is for, as they are now;
    // nulls once they are gone or the fleet stopped.
    using Find = std::function<Target()>;
    using Inject = std::function<void(SimulatedRobot*, RobotFault)>;

    RobotFaultMenuState(Find find, Inject inject, QObject* parent = nullptr);

    static std::vector<FaultMenuColumn> columnsOf(const SimulatedFleet& fleet, const SimulatedRobot& robot);

    QVariantList columns() const { return FaultMenuLines::toVariant(_columns); }
    bool hasRobot() const { return _opened.robot != nullptr; }

    // Injects the named fault; false when nothing was injected.
    Q_INVOKABLE bool choose(const QString& fault);

private:
    Find _find;
    Inject _inject;
    Target _opened;
    std::vector<FaultMenuColumn> _columns;
};

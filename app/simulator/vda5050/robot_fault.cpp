/*
 * Sorts the robot faults by three questions: menu group, version 3 only, and on/off switch. A
 * fault not named in these functions counts as a robot fault of either version that is no switch,
 * so a new one needs a look at each.
 */
#include "app/simulator/vda5050/robot_fault.h"

namespace RobotFaults {

RobotFaultGroup group(RobotFault fault) {
    switch (fault) {
    case RobotFault::connectionBroken:
    case RobotFault::offline:
    case RobotFault::hibernate:
    case RobotFault::reconnect: return RobotFaultGroup::connection;
    case RobotFault::skipHeaderIds:
    case RobotFault::clockSkew:
    case RobotFault::wrongSerialNumber:
    case RobotFault::brokenOrder:
    case RobotFault::lowerOrderUpdate:
    case RobotFault::responseWithoutRequest:
    case RobotFault::unansweredRequest: return RobotFaultGroup::protocol;
    default: return RobotFaultGroup::robot;
    }
}

bool v3Only(RobotFault fault) {
    return fault == RobotFault::urgent || fault == RobotFault::critical || fault == RobotFault::hibernate ||
           fault == RobotFault::responseWithoutRequest || fault == RobotFault::unansweredRequest;
}

// The same five faults have a case in SimulatedFleet::isFaultActive(), which reports whether they
// are on.
bool toggle(RobotFault fault) {
    return fault == RobotFault::emergencyStop || fault == RobotFault::fieldViolation || fault == RobotFault::pause ||
           fault == RobotFault::clockSkew || fault == RobotFault::wrongSerialNumber;
}

}  // namespace RobotFaults

/*
 * Names the faults that can be provoked on a simulated robot and the groups they are shown in. The
 * enumerations, their name tables and the list of faults are kept by hand in the same order, and
 * the functions at the end classify a fault. SimulatedFleet decides from these values what is
 * available and what to do.
 */
#pragma once

#include "app/common/utils/enum_names.h"

// The groups of the robot fault menu, in menu order.
enum class RobotFaultGroup { robot, connection, protocol };

// The 3 is the number of groups and has to grow with the enumeration.
inline constexpr EnumNames<RobotFaultGroup, 3> kRobotFaultGroupNames({{
    {RobotFaultGroup::robot, "robot"},
    {RobotFaultGroup::connection, "connection"},
    {RobotFaultGroup::protocol, "protocol"},
}});

// The conditions a running simulated fleet can provoke on one of its robots.
enum class RobotFault {
    // A new fault also needs an entry in kRobotFaultNames and in RobotFaults::all, and a case in
    // SimulatedFleet::inject(), whose switch has no default.
    warning,
    urgent,
    critical,
    fatal,
    emergencyStop,
    fieldViolation,
    pause,
    lowBattery,
    cancelOrder,
    clearErrors,
    connectionBroken,
    offline,
    hibernate,
    reconnect,
    skipHeaderIds,
    clockSkew,
    wrongSerialNumber,
    brokenOrder,
    lowerOrderUpdate,
    responseWithoutRequest,
    unansweredRequest,
};

// The 21 has to match the number of enumerators above, one pair for each.
inline constexpr EnumNames<RobotFault, 21> kRobotFaultNames({{
    {RobotFault::warning, "warning"},
    {RobotFault::urgent, "urgent"},
    {RobotFault::critical, "critical"},
    {RobotFault::fatal, "fatal"},
    {RobotFault::emergencyStop, "emergencyStop"},
    {RobotFault::fieldViolation, "fieldViolation"},
    {RobotFault::pause, "pause"},
    {RobotFault::lowBattery, "lowBattery"},
    {RobotFault::cancelOrder, "cancelOrder"},
    {RobotFault::clearErrors, "clearErrors"},
    {RobotFault::connectionBroken, "connectionBroken"},
    {RobotFault::offline, "offline"},
    {RobotFault::hibernate, "hibernate"},
    {RobotFault::reconnect, "reconnect"},
    {RobotFault::skipHeaderIds, "skipHeaderIds"},
    {RobotFault::clockSkew, "clockSkew"},
    {RobotFault::wrongSerialNumber, "wrongSerialNumber"},
    {RobotFault::brokenOrder, "brokenOrder"},
    {RobotFault::lowerOrderUpdate, "lowerOrderUpdate"},
    {RobotFault::responseWithoutRequest, "responseWithoutRequest"},
    {RobotFault::unansweredRequest, "unansweredRequest"},
}});

namespace RobotFaults {

// Every fault in declaration order.
inline constexpr RobotFault all[] = {
    RobotFault::warning,          RobotFault::urgent,           RobotFault::critical,
    RobotFault::fatal,            RobotFault::emergencyStop,    RobotFault::fieldViolation,
    RobotFault::pause,            RobotFault::lowBattery,       RobotFault::cancelOrder,
    RobotFault::clearErrors,      RobotFault::connectionBroken, RobotFault::offline,
    RobotFault::hibernate,        RobotFault::reconnect,        RobotFault::skipHeaderIds,
    RobotFault::clockSkew,        RobotFault::wrongSerialNumber, RobotFault::brokenOrder,
    RobotFault::lowerOrderUpdate, RobotFault::responseWithoutRequest, RobotFault::unansweredRequest,
};

// A fault that the function does not name falls into the robot group.
RobotFaultGroup group(RobotFault fault);
// Exists only for robots of VDA 5050 version 3.
bool v3Only(RobotFault fault);
// Switches a condition on and off; the menu shows whether it is on.
bool toggle(RobotFault fault);

}  // namespace RobotFaults

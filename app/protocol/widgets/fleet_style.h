#pragma once

#include "app/protocol/vda5050/fleet_state.h"

#include <QColor>
#include <QString>
#include <optional>

// The colours that stand for a robot's status, a zone's type and a robot's
// connection state, taken from the window's light theme and the program's
// custom colours.
namespace FleetStyle {
QColor colorOf(VehicleStatus status);
// By the exact zone type: "BLOCKED" the error colour, "SPEED_LIMIT" the
// warning colour, anything else the primary colour.
QColor zoneColorOf(const QString& zoneType);
// "ONLINE" green, "OFFLINE" and "CONNECTION_BROKEN" red, anything else and
// no connection state light grey.
QColor connectionColorOf(const std::optional<QString>& connectionState);
}  // namespace FleetStyle

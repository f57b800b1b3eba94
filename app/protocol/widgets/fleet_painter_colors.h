#pragma once

#include "app/protocol/vda5050/fleet_state.h"

#include <QColor>
#include <QString>
#include <functional>

// The colour roles of the fleet map.
struct FleetPainterColors {
    QColor grid;       // grid lines
    QColor text;       // robots' serial numbers
    QColor muted;      // the scale label, trail lines, horizon nodes
    QColor primary;    // order and horizon lines, reached and ahead nodes
    QColor secondary;  // the selection ring, planned and intermediate paths
    QColor outline;    // the thin outline of robot glyphs
    std::function<QColor(VehicleStatus)> statusColor;
    std::function<QColor(const QString&)> zoneColor;

    // The roles of the window's light theme, with FleetStyle's colours.
    static FleetPainterColors of();
};

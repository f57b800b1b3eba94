#pragma once

#include <QtGlobal>

class Vda5050Source;

// The grid map of a simulated fleet.
class FleetLayout {
public:
    // Whether the grid is large enough for the zone set: 4 columns, 3 rows.
    static bool hasRoomForZones(const Vda5050Source& source);
    // The grid nodes a robot may stand on: all, less the one in the blocked
    // zone when there is a zone set, less the charging stations.
    static qint64 freeNodeCount(const Vda5050Source& source);
};

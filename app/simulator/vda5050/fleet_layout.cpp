#include "app/simulator/vda5050/fleet_layout.h"

#include "app/simulator/model/vda5050_source.h"

#include <algorithm>

bool FleetLayout::hasRoomForZones(const Vda5050Source& source) { return source.columns >= 4 && source.rows >= 3; }

qint64 FleetLayout::freeNodeCount(const Vda5050Source& source) {
    // The rules keep columns and rows to 50 each; a stored value beyond is
    // clamped here so that the product cannot overflow.
    const qint64 columns = std::clamp<qint64>(source.columns, -1'000'000, 1'000'000);
    const qint64 rows = std::clamp<qint64>(source.rows, -1'000'000, 1'000'000);
    qint64 free = columns * rows;
    if (source.usesZones() && hasRoomForZones(source)) free -= 1;
    free -= std::min(source.chargingStations, source.columns);
    return free;
}

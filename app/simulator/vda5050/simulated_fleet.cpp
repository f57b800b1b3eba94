#include "app/simulator/vda5050/simulated_fleet.h"

#include "app/simulator/model/simulated_device.h"

#include <algorithm>

double SimulatedFleet::rateOf(const SimulatedDevice& device) {
    if (!device.vda5050) return 0;
    const qint64 ms = device.vda5050->visualizationMs;
    const double visualization = ms >= 1 ? 1000.0 / double(ms) : 0.0;
    return double(std::max<qint64>(device.instanceCount, 0)) * (visualization + 2);
}

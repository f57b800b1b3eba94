#include "app/simulator/sparkplug/simulated_sparkplug_device.h"

#include "app/simulator/model/simulated_device.h"

#include <algorithm>

namespace {

// A count as the estimates take it: a negative one (which the rules refuse)
// would lower a total, so it counts as none.
double counted(qint64 n) { return double(std::max<qint64>(n, 0)); }

}  // namespace

double SimulatedSparkplugDevice::rateOf(const SimulatedDevice& device) {
    if (!device.sparkplug || device.sparkplug->scanMs < 1) return 0;
    double devices = 0;
    for (const SparkplugDeviceSpec& spec : device.sparkplug->devices) devices += counted(spec.count);
    return counted(device.instanceCount) * (devices + 1) * 1000.0 / double(device.sparkplug->scanMs);
}

double SimulatedSparkplugDevice::changesOf(const SimulatedDevice& device) {
    if (!device.sparkplug || device.sparkplug->scanMs < 1) return 0;
    double metrics = double(device.sparkplug->nodeMetrics.size());
    for (const SparkplugDeviceSpec& spec : device.sparkplug->devices) metrics += counted(spec.count) * double(spec.metrics.size());
    return counted(device.instanceCount) * metrics * 1000.0 / double(device.sparkplug->scanMs);
}

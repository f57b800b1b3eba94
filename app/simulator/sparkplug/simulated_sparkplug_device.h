#pragma once

class SimulatedDevice;

// A simulated Sparkplug B device: one edge node per instance.
class SimulatedSparkplugDevice {
public:
    // Messages per second: one NDATA per edge node and one DDATA per device
    // on every scan. 0 without a source or with a scan below 1 ms. Negative
    // counts count as 0.
    static double rateOf(const SimulatedDevice& device);
    // Metric changes per second, every metric changing on every scan.
    static double changesOf(const SimulatedDevice& device);
};

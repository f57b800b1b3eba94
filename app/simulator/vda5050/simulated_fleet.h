#pragma once

class SimulatedDevice;

// A simulated VDA 5050 fleet: one robot per instance of its device.
class SimulatedFleet {
public:
    // Messages per second: per robot two, plus its visualization messages.
    // 0 without a source; a negative robot count counts as 0.
    static double rateOf(const SimulatedDevice& device);
};

#pragma once

#include "app/common/utils/clock.h"
#include "app/simulator/engine/random_source.h"
#include "app/simulator/engine/simulator_connections.h"
#include "app/model/simulation/simulated_device.h"
#include "app/simulator/sparkplug/sparkplug_fault.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class SimulatedEdgeNode;
class SimulatedHost;

// A simulated Sparkplug B device: one edge node per instance and, when the
// source names a primary host to simulate, that host. The host connects
// before the nodes and goes offline after their deaths.
class SimulatedSparkplugDevice : public QObject {
    Q_OBJECT
public:
    // The device must have a Sparkplug source. Each node draws its seed from
    // `random` (below 2147483647) in instance order. Throws
    // GeneratorException when a metric's generator cannot be made.
    SimulatedSparkplugDevice(const SimulatedDevice& device, const SimulatorConnections& connections, RandomSource& random,
                             std::function<void()> onSent = {}, const Clock* clock = nullptr, QObject* parent = nullptr);
    ~SimulatedSparkplugDevice() override;

    // Starts the host (its failure fails this, and no node starts), then
    // every node without waiting for their connections.
    QCoro::Task<> start();
    // Stops the nodes one after another, then the host.
    QCoro::Task<> stop();

    const SimulatedDevice& device() const { return _device; }
    const std::vector<std::unique_ptr<SimulatedEdgeNode>>& nodes() const { return _nodes; }
    SimulatedHost* host() const { return _host.get(); }
    bool running() const { return _running; }
    // Messages the nodes counted; the host's STATE is not counted.
    qint64 sent() const;
    // Passes the fault to one of its own nodes while running.
    void inject(SimulatedEdgeNode* node, SparkplugFault fault);

    // Messages per second: one NDATA per edge node and one DDATA per device
    // on every scan. 0 without a source or with a scan below 1 ms. Negative
    // counts count as 0.
    static double rateOf(const SimulatedDevice& device);
    // Metric changes per second, every metric changing on every scan.
    static double changesOf(const SimulatedDevice& device);

Q_SIGNALS:
    void changed();

private:
    SimulatedDevice _device;
    std::vector<std::unique_ptr<SimulatedEdgeNode>> _nodes;
    std::unique_ptr<SimulatedHost> _host;
    bool _running = false;
};

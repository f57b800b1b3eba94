/*
 * Runs one simulated Sparkplug device as a group of edge nodes, one per instance number, plus an
 * optional host. The constructor builds them all from one copied definition, one set of base
 * connection settings and one start time, but connects nothing. start() and stop() are coroutines
 * that share _running: each sets it before its first wait, so that one can notice the other during
 * a wait. The two static estimates work from a definition alone and need no object.
 */
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"

#include "app/mqtt/side_connection.h"
#include "app/simulator/engine/placeholders.h"
#include "app/model/simulation/simulated_device.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/sparkplug/simulated_host.h"

#include <algorithm>

namespace {

// A count as the estimates take it: a negative one (which the rules refuse)
// would lower a total, so it counts as none.
double counted(qint64 n) { return double(std::max<qint64>(n, 0)); }

}  // namespace

double SimulatedSparkplugDevice::rateOf(const SimulatedDevice& device) {
    if (!device.sparkplug || device.sparkplug->scanMs < 1) return 0;
    double devices = 0;
    for (const SparkplugDeviceSpec& definition : device.sparkplug->devices) devices += counted(definition.count);
    // The 1 added to the devices is the edge node's own message. With 2 instances, 3 devices and a
    // scan of 500 ms this gives 2 * (3 + 1) * 1000 / 500 = 16 messages per second.
    return counted(device.instanceCount) * (devices + 1) * 1000.0 / double(device.sparkplug->scanMs);
}

double SimulatedSparkplugDevice::changesOf(const SimulatedDevice& device) {
    if (!device.sparkplug || device.sparkplug->scanMs < 1) return 0;
    double metrics = double(device.sparkplug->nodeMetrics.size());
    for (const SparkplugDeviceSpec& definition : device.sparkplug->devices) metrics += counted(definition.count) * double(definition.metrics.size());
    // With 2 instances, 4 node metrics, 3 devices of 5 metrics and a scan of 1000 ms this gives 2
    // * (4 + 15) = 38 changes per second.
    return counted(device.instanceCount) * metrics * 1000.0 / double(device.sparkplug->scanMs);
}

SimulatedSparkplugDevice::SimulatedSparkplugDevice(const SimulatedDevice& device, const SimulatorConnections& connections,
                                                   RandomSource& random, std::function<void()> onSent, const Clock* clock,
                                                   QObject* parent)
    : QObject(parent), _device(device.copy()) {
    const SparkplugSource& source = *_device.sparkplug;
    const Clock* time = clock ? clock : &Clock::system();
    const MqttSettings base = connections.settingsProvider();
    const DateTime startTime = DateTime::fromMicrosecondsSinceEpoch(time->nowMicros(), true);
    for (const qint64 instance : _device.instanceNumbers()) {
        const QString nodeId = Placeholders::resolve(source.edgeNodeId, _device.name, instance);
        MqttSettings settings = SideConnection::settingsFor(base, QStringLiteral("spb-") + nodeId);
        // A generator per node keeps the draws of one node from shifting those of another. The
        // seeds depend on the order of this loop.
        auto nodeRandom = std::make_shared<RandomSource>(random.below(2147483647));
        auto node = std::make_unique<SimulatedEdgeNode>(source, connections.adapterFactory, _device.name, instance,
                                                        std::move(nodeRandom), std::move(settings), startTime, time);
        node->onSent = onSent;
        QObject::connect(node.get(), &SimulatedEdgeNode::changed, this, &SimulatedSparkplugDevice::changed);
        _nodes.push_back(std::move(node));
    }
    if (source.primaryHostId && !source.primaryHostId->isEmpty() && source.simulateHost) {
        _host = std::make_unique<SimulatedHost>(*source.primaryHostId, SideConnection::settingsFor(base, QStringLiteral("spb-host")),
                                                connections.adapterFactory, time);
    }
}

SimulatedSparkplugDevice::~SimulatedSparkplugDevice() = default;

qint64 SimulatedSparkplugDevice::sent() const {
    qint64 total = 0;
    for (const auto& node : _nodes) total += node->sent();
    return total;
}

QCoro::Task<> SimulatedSparkplugDevice::start() {
    _running = true;
    Q_EMIT changed();
    if (_host) {
        // A failure passes to the caller; the nodes stay stopped.
        co_await _host->start();
        // stop() may have run while the host was connecting. The host that has just come up is
        // then stopped again, and no node starts.
        if (!_running) {
            co_await _host->stop();
            co_return;
        }
    }
    for (const auto& node : _nodes) node->start();
}

QCoro::Task<> SimulatedSparkplugDevice::stop() {
    // Cleared before the first wait, so that inject() refuses at once and a start() still waiting
    // for the host gives up.
    _running = false;
    for (const auto& node : _nodes) co_await node->stop();
    if (_host) co_await _host->stop();
    Q_EMIT changed();
}

void SimulatedSparkplugDevice::inject(SimulatedEdgeNode* node, SparkplugFault fault) {
    if (!_running) return;
    // The pointer is only compared until it matches a node owned here, so a null or foreign one
    // does nothing.
    for (const auto& own : _nodes)
        if (own.get() == node) {
            node->inject(fault);
            return;
        }
}

// A simulated Sparkplug B device at the limits against mosquitto: 20 edge
// nodes of 20 devices with 5 metrics each, every metric changing on every
// 1 s scan (2,000 changes/s, 420 messages/s), for a given time, without and
// with compression. Prints the CPU this process used per scan and in per
// cent of one core, the messages per second that mosquitto_sub saw, and the
// encoding and gzip cost per message. Ends with 1 when mosquitto_sub saw
// fewer than 95 % of the messages the nodes counted.
//
//   build/release/bench/sparkplug_sim_bench [seconds=60]

#include "app/mqtt/mqtt_adapter.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/simulator/engine/simulator_connections.h"
#include "app/model/simulation/simulated_device.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "mosquitto_broker.h"
#include "process_usage.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

namespace {

// Describes all the load with one definition: `{n}` and `{d}` stand for the instance and device
// numbers, so 20 instances x 20 devices x 5 metrics give 2,000 metrics per 1,000 ms scan. main()
// prints "20 nodes x 20 devices, 2000 changes/s" as fixed text, so a change of these numbers has
// to be made there too.
SimulatedDevice deviceAtTheLimits(bool compress) {
    SparkplugSource source;
    source.groupId = QStringLiteral("Bench");
    source.edgeNodeId = QStringLiteral("Edge{n}");
    source.scanMs = 1000;
    source.compress = compress;
    // No host application runs in this bench. A Sparkplug edge node with a primary host holds back
    // its birth until that host is online, and run() waits for the nodes to be online.
    source.primaryHostId.reset();
    SparkplugDeviceSpec deviceDef;
    deviceDef.id = QStringLiteral("Dev{d}");
    deviceDef.count = 20;
    for (int m = 0; m < 5; ++m) {
        SparkplugMetricSpec metric;
        metric.name = QStringLiteral("Metric%1").arg(m);
        metric.type = SpbDataType::double_;
        metric.generator = std::make_shared<CounterGenerator>();  // changes on every scan
        deviceDef.metrics.push_back(metric);
    }
    source.devices = {deviceDef};
    SimulatedDevice device;
    device.name = QStringLiteral("Bench");
    device.kind = DeviceKind::sparkplug;
    device.instanceCount = 20;
    device.sparkplug = source;
    return device;
}

// Microseconds per call of `f`, over `n` calls.
template <typename F>
double microsPer(int n, F f) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) f();
    // Nanoseconds to microseconds, then per call: 200,000 calls in 400 ms are 400,000 us, so 2.0
    // us each. `n` must be above 0, and the cost of the loop itself is included.
    return double(timer.nsecsElapsed()) / 1000.0 / n;
}

struct Figures {
    double cpuPercent = 0;
    double cpuPerScanMicros = 0;
    double seenPerSecond = 0;
    qint64 counted = 0;
    qint64 seen = 0;
};

Figures run(const test_support::MosquittoBroker& broker, bool compress, int seconds) {
    QProcess sub;
    // `%t` prints just the topic, one line per message, so counting newlines counts messages and
    // the binary payloads can't disturb the count.
    sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), broker.host(), QStringLiteral("-p"),
                                                QString::number(broker.tcpPort()), QStringLiteral("-t"),
                                                QStringLiteral("spBv1.0/Bench/#"), QStringLiteral("-F"), QStringLiteral("%t")});
    sub.waitForStarted();
    // The condition never holds, so this is a plain pause. waitForStarted() only tells that the
    // process runs, not that its subscription has reached the broker.
    test_support::waitUntil([] { return false; }, 500);
    qint64 seen = 0;
    QObject::connect(&sub, &QProcess::readyReadStandardOutput, &sub, [&] { seen += sub.readAllStandardOutput().count('\n'); });

    SimulatedDevice device = deviceAtTheLimits(compress);
    SimulatorConnections connections{[&] { return MqttSettings(broker.host(), QStringLiteral("bench"), broker.tcpPort()); },
                                     [] { return std::make_unique<MqttAdapter>(); }};
    RandomSource random(1);
    SimulatedSparkplugDevice spb(device, connections, random);
    test_support::runTask(spb.start());
    test_support::waitUntil([&] {
        for (const auto& node : spb.nodes())
            if (node->state() != EdgeNodeState::online) return false;
        return true;
    });
    // The baselines are taken once the nodes are online, which keeps connecting and the births out
    // of the CPU figure and the count.
    const qint64 sentAtStart = spb.sent();
    const qint64 seenAtStart = seen;
    const double cpuAtStart = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    test_support::waitUntil([] { return false; }, seconds * 1000);
    const double cpu = processCpuSeconds() - cpuAtStart;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    // Read before stop(), so what the nodes send while stopping isn't counted here. `seen` runs on
    // until the subscriber ends and can include it.
    const qint64 counted = spb.sent() - sentAtStart;
    test_support::runTask(spb.stop());
    test_support::waitUntil([] { return false; }, 1000);  // what is still on its way
    sub.terminate();
    sub.waitForFinished();
    // Takes the output that the handler above hasn't read yet. Both drain what they read, so no
    // line counts twice.
    seen += sub.readAllStandardOutput().count('\n');

    Figures f;
    f.cpuPercent = cpu / elapsed * 100.0;
    // A scan is one edge node's pass over its 20 devices, worked out from the time and not
    // counted: 60 s x 20 nodes x 1000 / 1000 = 1,200 scans. With 1.2 s of CPU that gives 2 % of a
    // core and 1,000 us per scan.
    const double scans = elapsed * double(device.instanceCount) * 1000.0 / double(device.sparkplug->scanMs);
    f.cpuPerScanMicros = cpu * 1e6 / scans;
    f.counted = counted;
    f.seen = seen - seenAtStart;
    f.seenPerSecond = double(f.seen) / elapsed;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi() gives 0 for text that is no number, which becomes 1 s here, as do 0 and negative
    // values.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    test_support::MosquittoBroker::Options options;
    options.verboseLog = false;
    test_support::MosquittoBroker broker(options);
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start: %s\n", qPrintable(broker.error()));
        return 1;
    }

    // One DDATA of a device: 5 Double metrics by alias.
    SpbPayload ddata;
    ddata.timestamp = 1'700'000'000'000;
    ddata.seq = 7;
    for (int m = 0; m < 5; ++m) {
        SpbMetric metric;
        metric.alias = 20 + m;
        metric.timestamp = 1'700'000'000'000;
        metric.value = SpbValue(1234.5 + m);
        metric.valueType = SpbDataType::double_;
        ddata.metrics.push_back(metric);
    }
    QByteArray bytes;
    const double encode = microsPer(200000, [&] { bytes = SparkplugWriter::write(ddata); });
    QByteArray packed;
    // Packs the bytes left by the last encoding call, so the encoding has to be measured first.
    const double gzip = microsPer(20000, [&] { packed = SimulatedEdgeNode::gzip(bytes); });
    std::printf("one DDATA of 5 metrics: %lld bytes, encoding %.2f us; gzip %.2f us (%lld bytes)\n", (long long)bytes.size(), encode,
                gzip, (long long)packed.size());

    bool ok = true;
    for (const bool compress : {false, true}) {
        const Figures f = run(broker, compress, seconds);
        std::printf("%s, 20 nodes x 20 devices, 2000 changes/s, %d s: CPU %.2f %% of a core, %.1f us per scan; "
                    "mosquitto_sub saw %.1f messages/s (%lld of the %lld the nodes counted)\n",
                    compress ? "compressed" : "uncompressed", seconds, f.cpuPercent, f.cpuPerScanMicros, f.seenPerSecond,
                    (long long)f.seen, (long long)f.counted);
        // Without the test for 0, a run in which nothing was sent would pass, as 0 < 0 is false.
        // With 25,200 messages counted, at least 23,940 must be seen. A failure doesn't end the
        // loop, so the compressed run still takes place.
        if (f.counted == 0 || double(f.seen) < 0.95 * double(f.counted)) {
            std::printf("FAILED: mosquitto_sub saw too few messages\n");
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

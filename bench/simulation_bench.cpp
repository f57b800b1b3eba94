// The simulation's checks as the dialogs run them on every keystroke, and the
// simulation's JSON form as every project save and open goes through it.
// Targets: validateDevice of a Sparkplug B device at its limits (20 edge
// nodes, 20 device descriptions of 200 metrics) and of a generated device
// with 100 template topics each under 5 ms; writing and reading 1,000
// devices of 10 topics each under 100 ms.

#include "app/simulator/engine/simulation_rules.h"
#include "bench_check.h"

#include <cstdio>

// Times rule checking and JSON conversion over simulations that two builder functions make up
// front, outside the timed loops. Each benchmark keeps the result of its last iteration and checks
// its size after the loop, so that a fast time over too little work is reported through failBench.
// The flag behind benchFailed is one static handed out by reference; main reads it once all
// benchmarks have run and turns it into the exit code.
bool& benchFailed() {
    static bool failed = false;
    return failed;
}

namespace {

// Builds a single device whose 20 descriptions hold 4,000 metrics per edge node, 80,000 over its
// 20 instances. All metrics are given the same wave generator. The metric names repeat from one
// description to the next; the ids Device0 to Device19 differ.
Simulation sparkplugAtTheLimits() {
    Simulation s;
    SimulatedDevice d;
    d.name = QStringLiteral("Plant");
    d.kind = DeviceKind::sparkplug;
    d.instanceCount = 20;
    d.sparkplug = SparkplugSource{};
    const GeneratorPtr wave = PayloadGenerator::defaultOf(GeneratorType::wave);
    for (int i = 0; i < 20; ++i) {
        SparkplugDeviceSpec definition;
        definition.id = QStringLiteral("Device%1").arg(i);
        for (int m = 0; m < 200; ++m) {
            SparkplugMetricSpec metric;
            metric.name = QStringLiteral("Line/Metric %1").arg(m);
            metric.type = SpbDataType::double_;
            metric.generator = wave;
            definition.metrics.push_back(std::move(metric));
        }
        d.sparkplug->devices.push_back(std::move(definition));
    }
    s.devices.push_back(std::move(d));
    return s;
}

// The index t keeps the topics of one device apart, as in plant/{device}/{n:3}/value7 for t = 7;
// arg fills in only %1 and leaves the braces for the simulation to resolve. The total is devices ×
// topics, so (1000, 10) gives 10,000.
Simulation templateTopics(int devices, int topics) {
    Simulation s;
    for (int i = 0; i < devices; ++i) {
        SimulatedDevice d;
        d.name = QStringLiteral("Device %1").arg(i);
        d.instanceCount = 3;
        for (int t = 0; t < topics; ++t) {
            SimulatedTopic topic;
            topic.topic = QStringLiteral("plant/{device}/{n:3}/value%1").arg(t);
            topic.generator = PayloadGenerator::defaultOf(GeneratorType::template_);
            topic.mqtt5.userProperties.push_back({QStringLiteral("line"), QStringLiteral("{n}")});
            d.topics.push_back(std::move(topic));
        }
        s.devices.push_back(std::move(d));
    }
    return s;
}

void validateSparkplug(benchmark::State& state) {
    const Simulation s = sparkplugAtTheLimits();
    std::size_t findings = 0;
    for (auto _ : state) {
        const auto issues = SimulationRules::validateDevice(s.devices[0], s);
        findings = issues.size();
        benchmark::DoNotOptimize(findings);
    }
    // 20 × 4,000 metric changes per second: that one finding and no other.
    if (findings != 1) failBench(state, "expected one finding, got " + std::to_string(findings));
}

void validateTemplates(benchmark::State& state) {
    const Simulation s = templateTopics(1, 100);
    // Starts at 1 because the expected result is 0: the check below then passes only when an
    // iteration has really stored its count.
    std::size_t findings = 1;
    for (auto _ : state) {
        findings = SimulationRules::validateDevice(s.devices[0], s).size();
        benchmark::DoNotOptimize(findings);
    }
    if (findings != 0) failBench(state, "expected no finding, got " + std::to_string(findings));
}

void writeSimulation(benchmark::State& state) {
    const Simulation s = templateTopics(1000, 10);
    std::size_t devices = 0;
    for (auto _ : state) {
        // The JSON value lives inside the loop body, so freeing it counts towards the time as
        // well.
        const ordered_json j = s.toJson();
        devices = j.at("devices").size();
        benchmark::DoNotOptimize(devices);
    }
    if (devices != 1000) failBench(state, "wrote " + std::to_string(devices) + " devices");
}

void readSimulation(benchmark::State& state) {
    // Converted once before the loop, so that only reading is timed.
    const ordered_json j = templateTopics(1000, 10).toJson();
    std::size_t topics = 0;
    for (auto _ : state) {
        const Simulation s = Simulation::fromJson(j);
        // The count starts afresh each time; without this, two iterations would add up to 20,000
        // and fail the check.
        topics = 0;
        for (const auto& d : s.devices) topics += d.topics.size();
        benchmark::DoNotOptimize(topics);
    }
    if (topics != 10'000) failBench(state, "read " + std::to_string(topics) + " topics");
}

}  // namespace

BENCHMARK(validateSparkplug)->Name("simulation/validate/sparkplug_20_nodes_20x200_metrics")->Unit(benchmark::kMillisecond);
BENCHMARK(validateTemplates)->Name("simulation/validate/generated_100_template_topics")->Unit(benchmark::kMillisecond);
BENCHMARK(writeSimulation)->Name("simulation/json/write_1000_devices_x_10_topics")->Unit(benchmark::kMillisecond);
BENCHMARK(readSimulation)->Name("simulation/json/read_1000_devices_x_10_topics")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Initialize takes the flags it knows out of argv, so whatever is left for the next line to
    // report is a mistyped or foreign argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("targets: each validation < 5 ms; writing and reading 1,000 devices x 10 topics < 100 ms each\n");
    return benchFailed() ? 1 : 0;
}

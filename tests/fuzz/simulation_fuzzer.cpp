// libFuzzer target for a project's simulation as stored: the JSON text is
// read as a simulation, written and read back (which must settle: the
// second write equals the first), checked with the simulation rules, and,
// for each device the rules pass, run the way the runner runs it before
// any timer: every topic's resolved topics and rate, and a few samples of
// every generator (topics, template fields, Sparkplug B metrics) for the
// device's first and last instance; Sparkplug B and VDA 5050 devices also
// get their rate, change and layout estimates. A read that fails must fail
// with the reader's own error; nothing may crash, hang, overflow or read out
// of bounds.
#include "app/common/utils/date_time.h"
#include "app/common/utils/json_text_parser.h"
#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/model/simulation/simulation.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/fleet_layout.h"
#include "app/simulator/vda5050/simulated_fleet.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "simulation fuzzer: %s\n", what);
    std::abort();
}

// Samples drawn from each generator instance.
constexpr int kSamples = 3;

void sample(const GeneratorPtr& generator, const SimulatedDevice& device, qint64 instance) {
    if (!generator) return;
    GeneratorContext context;
    context.random = std::make_shared<RandomSource>(std::uint64_t(instance));
    context.instanceNumber = instance;
    context.deviceName = device.name;
    context.startTime = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true);
    std::unique_ptr<GeneratorInstance> running;
    try {
        running = createGeneratorInstance(generator, context);
    } catch (const GeneratorException&) {
        return;  // a route too short, no image folder: the runner's finding
    }
    DateTime now = context.startTime;
    for (int i = 0; i < kSamples; ++i) {
        now = now.addMicroseconds(1'000'000);
        try {
            const GeneratedValue value = running->next(now, 1'000'000);
            (void)value.payload();
            (void)value.describe();
        } catch (const GeneratorException&) {
            return;
        }
    }
}

void run(const SimulatedDevice& device) {
    const qint64 first = device.firstInstance;
    const qint64 last = first + (device.instanceCount - 1);  // the rules passed: no overflow
    for (const SimulatedTopic& topic : device.topics) {
        const QStringList topics = SimulationRules::resolvedTopics(device, topic);
        check(topics.size() == device.instanceCount, "a resolved topic per instance");
        const double rate = SimulationRules::topicRate(device, topic);
        check(std::isfinite(rate) && rate >= 0, "a valid topic has a finite rate");
        sample(topic.generator, device, first);
        if (last != first) sample(topic.generator, device, last);
    }
    if (device.kind == DeviceKind::sparkplug && device.sparkplug) {
        (void)SimulatedSparkplugDevice::rateOf(device);
        (void)SimulatedSparkplugDevice::changesOf(device);
        (void)Placeholders::resolve(device.sparkplug->edgeNodeId, device.name, last);
        for (const SparkplugMetricSpec& metric : device.sparkplug->nodeMetrics) sample(metric.generator, device, first);
        for (const SparkplugDeviceSpec& edgeDevice : device.sparkplug->devices) {
            for (const SparkplugMetricSpec& metric : edgeDevice.metrics) sample(metric.generator, device, first);
        }
    }
    if (device.kind == DeviceKind::vda5050 && device.vda5050) {
        (void)SimulatedFleet::rateOf(device);
        (void)FleetLayout::hasRoomForZones(*device.vda5050);
        (void)FleetLayout::grid(*device.vda5050);
        (void)Placeholders::resolve(device.vda5050->serialNumber, device.name, last);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<ordered_json> json = JsonTextParser::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) return 0;
    Simulation simulation;
    try {
        simulation = Simulation::fromJson(*json);
    } catch (const VlmError&) {
        return 0;
    }
    const ordered_json written = simulation.toJson();
    Simulation again;
    try {
        again = Simulation::fromJson(written);
    } catch (const VlmError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        check(false, "a written simulation does not read");
    }
    check(again.toJson() == written, "writing what was read back does not settle");

    std::vector<const SimulatedDevice*> devices;
    for (const SimulatedDevice& device : simulation.devices) devices.push_back(&device);
    for (const SimulationIssue& issue : SimulationRules::validateSimulation(simulation, devices)) (void)issue.describe();
    for (const SimulatedDevice& device : simulation.devices) {
        std::vector<std::pair<const SimulatedDevice*, const SimulatedTopic*>> pairs;
        for (const SimulatedTopic& topic : device.topics) pairs.emplace_back(&device, &topic);
        (void)SimulationRules::estimateRate(pairs);
        if (SimulationRules::validateDevice(device, simulation).empty()) run(device);
    }
    return 0;
}

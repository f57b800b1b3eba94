// VDA 5050 messages through the reader and the writer: a typical version 3
// state (20 node states, 10 action states, errors, position; about 3 KB of
// JSON), from the decoded JSON value and from the JSON text, in both
// directions; and the loading of the bundled schemas of both versions.
// Items per second are messages. Targets: 50,000 messages/s each way on one
// core; a schema load under 50 ms. The program fails when a measured side
// did not do the whole job.

#include "app/common/utils/compact_json.h"
#include "app/common/utils/json_text_parser.h"
#include "app/protocol/vda5050/vda5050_reader.h"
#include "app/protocol/vda5050/vda5050_schemas.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "app/protocol/vda5050/vda_state.h"
#include "bench_check.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <cstdio>

// Builds one fixed robot state and times its way out through the writer and back in through the
// reader, each time as a JSON value and as text. The read cases take their input from the same
// writer, prepared before the timed loop, so the cost of writing stays out of their figures. What
// was read is checked against the counts typicalState puts in, so typicalState and complete have
// to change together. Schema loading is timed on its own, once per version. main runs the
// registered cases and then turns the flag kept here into the exit code.
bool& benchFailed() {
    static bool failed = false;
    return failed;
}

namespace {

VdaState typicalState() {
    VdaState s(VdaHeader{48213, DateTime::utc(2024, 3, 5, 7, 8, 9, 987), QStringLiteral("3.0.0"),
                         QStringLiteral("Acme Robotics"), QStringLiteral("AMR-0042")});
    s.orderId = QStringLiteral("order-2024-03-05-0815");
    s.orderUpdateId = 3;
    s.lastNodeId = QStringLiteral("node-0");
    s.lastNodeSequenceId = 0;
    for (int i = 0; i < 20; ++i) {
        // The next few nodes with their positions, as a robot reports its horizon.
        std::optional<VdaNodePosition> at;
        // Only i = 0 to 4 get a position, the last at x 6.0 and y 1.0. The other fifteen stay
        // without one, so both forms of a node state pass through the writer and the reader.
        if (i < 5) at = VdaNodePosition{1.5 * i, 0.25 * i, 1.5707963267948966, QStringLiteral("hall-1")};
        // Sequence ids are even, from 2 for node-1 to 40 for node-20, because nodes and edges of
        // an order share one numbering. The first ten nodes are released, the last ten are not.
        s.nodeStates.push_back(VdaNodeState{QStringLiteral("node-%1").arg(i + 1), 2 * (i + 1), i < 10, std::nullopt, at});
    }
    for (int i = 0; i < 10; ++i) {
        s.actionStates.push_back(VdaActionState{QStringLiteral("action-%1").arg(i), QStringLiteral("pick"),
                                                i < 3 ? QStringLiteral("FINISHED") : QStringLiteral("WAITING"),
                                                std::nullopt, i < 3 ? std::optional<QString>(QStringLiteral("ok")) : std::nullopt});
    }
    s.position = VdaPosition{12.345, 6.789, 0.785, QStringLiteral("hall-1"), true, 0.97, 0.02};
    s.velocity = VdaVelocity{0.8, 0.0, 0.05};
    s.driving = true;
    s.paused = false;
    s.distanceSinceLastNode = 1.234;
    s.powerSupply = VdaPowerSupply{76.5, false, 48.1, std::nullopt, 98.0, 12000.0};
    s.operatingMode = QStringLiteral("AUTOMATIC");
    s.errors = {VdaError{QStringLiteral("laserWarning"), QStringLiteral("WARNING"), QStringLiteral("field partly blocked"),
                         std::nullopt, {{QStringLiteral("nodeId"), QStringLiteral("node-3")}}},
                VdaError{QStringLiteral("batteryLow"), QStringLiteral("WARNING"), std::nullopt,
                         QStringLiteral("charge soon"), {}}};
    s.safetyState = VdaSafetyState{QStringLiteral("NONE"), false};
    return s;
}

constexpr Vda5050Writer kWriter{VdaVersion::v3};

// A null pointer and a message of another type both leave the cast as null and count as
// incomplete.
bool complete(const VdaMessage* m) {
    const auto* s = dynamic_cast<const VdaState*>(m);
    return s != nullptr && s->nodeStates.size() == 20 && s->actionStates.size() == 10 && s->errors.size() == 2 &&
           s->position.has_value();
}

void BM_VdaStateWrite(benchmark::State& state) {
    const VdaState s = typicalState();
    for (auto _ : state) {
        ordered_json json = kWriter.toJson(s);
        // On a non-const value, operator[] adds a missing key as null, whose size is 0, so a state
        // written without its nodes is reported here too.
        if (json["nodeStates"].size() != 20) failBench(state, "short state written");
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VdaStateWriteText(benchmark::State& state) {
    const VdaState s = typicalState();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = CompactJson::write(kWriter.toJson(s));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Looks at the text of the last iteration, which stands for the others as the input never
    // changes. The bound leaves some room below the usual size.
    if (bytes < 2500) failBench(state, "state text shorter than expected");
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations());
}

void BM_VdaStateRead(benchmark::State& state) {
    const ordered_json json = kWriter.toJson(typicalState());
    for (auto _ : state) {
        const auto m = Vda5050Reader::read(u"state", json);
        if (!complete(m.get())) failBench(state, "short state read");
        benchmark::DoNotOptimize(m.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VdaStateReadText(benchmark::State& state) {
    const std::string text = kWriter.toJson(typicalState()).dump();
    for (auto _ : state) {
        // Parsing is part of the timed work here, so the gap to BM_VdaStateRead is the price of
        // turning text into a JSON value.
        const std::optional<ordered_json> json = JsonTextParser::parse(text);
        const auto m = Vda5050Reader::read(u"state", *json);
        if (!complete(m.get())) failBench(state, "short state read");
        benchmark::DoNotOptimize(m.get());
    }
    state.counters["bytes"] = double(text.size());
    state.SetItemsProcessed(state.iterations());
}

void BM_VdaSchemasLoad(benchmark::State& state) {
    // The benchmark's argument is the major version: 2 picks v2, anything else v3.
    const VdaVersion version = state.range(0) == 2 ? VdaVersion::v2 : VdaVersion::v3;
    for (auto _ : state) {
        // The load is a coroutine. waitFor blocks until it is done and may run an event loop for
        // that, so the application object in main has to exist first.
        const ordered_json schemas = QCoro::waitFor(Vda5050Schemas::load(version));
        if (schemas.size() != std::size_t(Vda5050Schemas::topicsOf(version).size())) failBench(state, "schemas missing");
        benchmark::DoNotOptimize(schemas);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_VdaStateWrite);
BENCHMARK(BM_VdaStateWriteText);
BENCHMARK(BM_VdaStateRead);
BENCHMARK(BM_VdaStateReadText);
BENCHMARK(BM_VdaSchemasLoad)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows. Whatever is left is unknown and ends the program
    // before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return benchFailed() ? 1 : 0;
}

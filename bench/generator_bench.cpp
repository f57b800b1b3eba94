// Samples per second of the payload generators on one core: each numeric
// kind (target at least 2,000,000/s) and the example template (at least
// 300,000/s), seeded, with samples one second apart.

#include "app/simulator/engine/generator_instance.h"
#include "bench_check.h"

#include <cstdio>

// One flag for the whole program, handed out by reference so that a failed check can set it and
// main can turn it into the exit code.
bool& benchFailed() {
    static bool failed = false;
    return failed;
}

namespace {

void sample(benchmark::State& state, GeneratorPtr generator) {
    GeneratorContext context;
    context.random = std::make_shared<RandomSource>(42);
    // The digit separator splits seconds from microseconds: this is 2024-05-01 12:00:00 UTC. With
    // the fixed seed it gives every run the same starting point.
    context.startTime = DateTime::fromMicrosecondsSinceEpoch(1714564800'000000, true);
    auto instance = createGeneratorInstance(generator, context);
    DateTime now = context.startTime;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        now = now.addMicroseconds(1'000'000);
        const GeneratedValue v = instance->next(now, 1'000'000);
        // A sample without text adds 0, so a total below one byte per iteration means that texts
        // were missing or empty.
        bytes += v.text ? v.text->size() : 0;
    }
    // Every sample made a text.
    if (bytes < std::int64_t(state.iterations())) failBench(state, "a sample gave no text");
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(sample, randomNumber, PayloadGenerator::defaultOf(GeneratorType::randomNumber))->Name("generator/randomNumber");
BENCHMARK_CAPTURE(sample, counter, PayloadGenerator::defaultOf(GeneratorType::counter))->Name("generator/counter");
BENCHMARK_CAPTURE(sample, randomWalk, PayloadGenerator::defaultOf(GeneratorType::randomWalk))->Name("generator/randomWalk");
BENCHMARK_CAPTURE(sample, wave, PayloadGenerator::defaultOf(GeneratorType::wave))->Name("generator/wave");
// The macro uses the word template only as name text; the enumerator needs its underscore because
// template is a C++ keyword.
BENCHMARK_CAPTURE(sample, template, PayloadGenerator::defaultOf(GeneratorType::template_))->Name("generator/template_example");

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The rates are printed for the reader to compare; missing a target doesn't change the exit
    // code.
    std::printf("targets: each numeric kind >= 2,000,000 samples/s; the example template >= 300,000 samples/s\n");
    return benchFailed() ? 1 : 0;
}

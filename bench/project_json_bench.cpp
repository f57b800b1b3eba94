// A project with many topic colours through its JSON paths: the JSON form
// (every save builds it), the change hash (every change check), the reader,
// and the preferences document as text in both directions (a save writes the
// whole document and reads it back first). With 1,000, 10,000 and 100,000
// colours each time per colour should stay flat; the fitted complexity is
// printed after each group. Items per second are topic colours.

#include "app/common/utils/json_text_parser.h"
#include "app/model/project.h"
#include "app/project/local_store_data.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

Project projectWithColors(std::int64_t count) {
    Project p(MqttSettings(), QStringLiteral("Plant"));
    p.id = QStringLiteral("0b7a5c8e-1f2d-11ee-be56-0242ac120002");
    for (std::int64_t i = 0; i < count; ++i) {
        // Topics as a plant publishes them: a shared prefix, a varying tail.
        const QString topic = QStringLiteral("plant/hall-%1/line-%2/sensor-%3/temperature").arg(i % 7).arg(i % 113).arg(i);
        p.topicColors.insert(topic, TopicColor::defaultColors[std::size_t(i) % TopicColor::defaultColors.size()]);
    }
    return p;
}

LocalStoreData storeWith(Project p) {
    LocalStoreData data = LocalStoreData::empty();
    LocalStoreData::ProjectEntry entry;
    const QString name = p.name;
    entry.project = std::move(p);
    data.projects->insert(name, std::move(entry));
    return data;
}

void finish(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_ProjectToJson(benchmark::State& state) {
    const Project p = projectWithColors(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(p.toJson());
    finish(state);
}

void BM_ProjectHash(benchmark::State& state) {
    const Project p = projectWithColors(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(p.getHash());
    finish(state);
}

void BM_ProjectFromJson(benchmark::State& state) {
    const ordered_json json = projectWithColors(state.range(0)).toJson();
    for (auto _ : state) benchmark::DoNotOptimize(Project::fromJson(json));
    finish(state);
}

// The text that a save stores: the document's JSON form, dumped.
void BM_StoreWriteText(benchmark::State& state) {
    const LocalStoreData data = storeWith(projectWithColors(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(data.toJson().dump());
    finish(state);
}

// The stored text read back as the local store reads it.
void BM_StoreReadText(benchmark::State& state) {
    const std::string text = storeWith(projectWithColors(state.range(0))).toJson().dump();
    for (auto _ : state) {
        const std::optional<ordered_json> json = JsonTextParser::parse(text);
        QStringList problems;
        bool dropped = false;
        benchmark::DoNotOptimize(LocalStoreData::fromJson(*json, problems, dropped));
    }
    finish(state);
}

void colourCounts(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMillisecond)->Complexity();
}

}  // namespace

BENCHMARK(BM_ProjectToJson)->Apply(colourCounts);
BENCHMARK(BM_ProjectHash)->Apply(colourCounts);
BENCHMARK(BM_ProjectFromJson)->Apply(colourCounts);
BENCHMARK(BM_StoreWriteText)->Apply(colourCounts);
BENCHMARK(BM_StoreReadText)->Apply(colourCounts);

BENCHMARK_MAIN();

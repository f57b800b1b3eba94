// The simulator dialogs' view models: one keystroke in the topic field of a
// 1,000-instance device (the topic rules, the resolved range and the title
// summary that the dialog reads again), and one preview of each generator
// kind (20 samples, one for a template).
#include "app/simulator/widgets/topic_edit_viewmodel.h"
#include "bench_check.h"

#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_TopicKeystroke(benchmark::State& state) {
    SimulatedDevice device;
    device.name = QStringLiteral("pump");
    device.instanceCount = 1000;
    TopicEditViewmodel model(device, std::nullopt, true);
    auto* topic = static_cast<FormControl*>(model.form()->control(QStringLiteral("topic")));
    qint64 changes = 0;
    int notified = 0;
    model.addListener([&] { ++notified; });
    for (auto _ : state) {
        topic->updateFromUser(changes % 2 ? QStringLiteral("plant/{device}/{n:4}/value") : QStringLiteral("plant/{device}/{n:4}/valu"));
        benchmark::DoNotOptimize(model.resolvedRange());
        benchmark::DoNotOptimize(model.mqttSummary());
        benchmark::DoNotOptimize(model.payloadTabValid());
        ++changes;
    }
    if (notified != changes || model.resolvedRange() != (changes % 2 ? QStringLiteral("plant/pump/0001/valu … plant/pump/1000/valu")
                                                                     : QStringLiteral("plant/pump/0001/value … plant/pump/1000/value")))
        failBench(state, "the keystrokes did not all reach the form");
    state.counters["keystrokes"] = double(changes);
}
BENCHMARK(BM_TopicKeystroke)->Unit(benchmark::kMicrosecond);

void BM_Preview(benchmark::State& state) {
    const auto type = GeneratorType(state.range(0));
    QTemporaryDir dir;
    GeneratorEditorModel model(PayloadGenerator::defaultOf(type));
    if (type == GeneratorType::randomImage) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(dir.filePath(QStringLiteral("a.png")));
        static_cast<FormControl*>(model.control(QStringLiteral("folderPath")))->updateFromUser(dir.path());
    }
    const int expected = type == GeneratorType::template_ ? 1 : GeneratorEditorModel::kPreviewSamples;
    qint64 samples = 0;
    for (auto _ : state) {
        model.generatePreview(QStringLiteral("pump"), 1, std::chrono::milliseconds(1000));
        if (!model.preview() || model.preview()->error || model.preview()->samples.size() != expected) {
            failBench(state, "the preview did not make its samples");
            return;
        }
        samples += model.preview()->samples.size();
    }
    state.SetLabel(kGeneratorTypeKeys.name(type).toStdString());
    state.counters["samples"] = double(samples);
}
BENCHMARK(BM_Preview)->DenseRange(0, int(GeneratorType::template_))->Unit(benchmark::kMicrosecond);

}  // namespace

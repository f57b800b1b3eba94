// The simulator dialogs' view models: one keystroke in the topic field of a
// 1,000-instance device (the topic rules, the resolved range and the title
// summary that the dialog reads again), and one preview of each generator
// kind (20 samples, one for a template); one keystroke in the Sparkplug
// device dialog at its limits (20 device rows of 200 metrics each): the
// findings, the rate and the birth topics that the dialog reads again.
#include "app/simulator/widgets/sparkplug_device_viewmodel.h"
#include "app/simulator/widgets/topic_edit_viewmodel.h"
#include "bench_check.h"

#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Each iteration is one edit followed by the three reads. The two texts differ by their last
// letter and take turns, so each edit after the first really changes the field. The listener must
// be told exactly once per edit.
void BM_TopicKeystroke(benchmark::State& state) {
    SimulatedDevice device;
    device.name = QStringLiteral("pump");
    device.instanceCount = 1000;
    TopicEditViewmodel model(device, std::nullopt, true);
    // The cast is unchecked: the control named topic has to be a FormControl, since updateFromUser
    // is called through it.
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
    // The last edit had the index changes - 1, so an odd count ends on the shorter text: after 3
    // edits the indexes were 0, 1 and 2, and 2 picks valu. The range spans the first and the last
    // of the 1,000 instances, with {n:4} padded to four digits.
    if (notified != changes || model.resolvedRange() != (changes % 2 ? QStringLiteral("plant/pump/0001/valu … plant/pump/1000/valu")
                                                                     : QStringLiteral("plant/pump/0001/value … plant/pump/1000/value")))
        failBench(state, "the keystrokes did not all reach the form");
    state.counters["keystrokes"] = double(changes);
}
BENCHMARK(BM_TopicKeystroke)->Unit(benchmark::kMicrosecond);

// The benchmark's argument is the generator kind as a number. The directory is declared before the
// model, so it is removed only after the model is gone.
void BM_Preview(benchmark::State& state) {
    const auto type = GeneratorType(state.range(0));
    QTemporaryDir dir;
    GeneratorEditorModel model(PayloadGenerator::defaultOf(type));
    // This kind draws on a folder, so it gets one with a single small picture. Writing the file
    // happens before the loop and stays out of the time.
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
        // The order matters: the preview must exist before its error and samples are looked at.
        if (!model.preview() || model.preview()->error || model.preview()->samples.size() != expected) {
            failBench(state, "the preview did not make its samples");
            return;
        }
        samples += model.preview()->samples.size();
    }
    state.SetLabel(kGeneratorTypeKeys.name(type).toStdString());
    state.counters["samples"] = double(samples);
}
// The range includes both ends, so it covers the kinds numbered from 0 up to template_; a kind
// numbered after template_ would not be run.
BENCHMARK(BM_Preview)->DenseRange(0, int(GeneratorType::template_))->Unit(benchmark::kMicrosecond);

// The device and the view model are built once before the loop, so an iteration costs only the
// edit of the scan time and the three reads. The scan alternates between 10 s and 100 s, starting
// with 10 s, which moves the rate and the findings each time.
void BM_SparkplugDeviceKeystroke(benchmark::State& state) {
    SimulatedDevice device;
    device.name = QStringLiteral("plant");
    device.kind = DeviceKind::sparkplug;
    device.instanceCount = 20;
    device.sparkplug = SparkplugSource();
    for (int r = 0; r < 20; ++r) {
        SparkplugDeviceSpec definition;
        definition.id = QStringLiteral("Dev%1").arg(r);
        for (int m = 0; m < 200; ++m) {
            SparkplugMetricSpec metric = SparkplugMetricViewmodel::newMetric();
            metric.name = QStringLiteral("Line/m%1").arg(m);
            definition.metrics.push_back(metric);
        }
        device.sparkplug->devices.push_back(std::move(definition));
    }
    SparkplugDeviceViewmodel model(device, Simulation(), false);
    auto* scan = static_cast<FormControl*>(model.form()->control(QStringLiteral("scan")));
    qint64 keystrokes = 0;
    int notified = 0;
    model.addListener([&] { ++notified; });
    for (auto _ : state) {
        scan->updateFromUser(keystrokes % 2 ? QStringLiteral("100000") : QStringLiteral("10000"));
        benchmark::DoNotOptimize(model.issueTexts());
        benchmark::DoNotOptimize(model.rateText());
        benchmark::DoNotOptimize(model.resolvedTopics());
        ++keystrokes;
    }
    // 20 nodes × (1 NDATA + 20 DDATA) per scan; 4,000 metrics per node.
    const double expectedRate = 20.0 * 21 * 1000 / (keystrokes % 2 ? 10000 : 100000);
    // At a 10 s scan 20 × 4,000 metrics change 8,000 times a second: one finding.
    const std::size_t expectedFindings = keystrokes % 2 ? 1 : 0;
    // An odd count ends at the 10 s scan: 20 × 21 / 10 = 42 messages a second and one finding. An
    // even count ends at 100 s: 4.2 a second, 800 metric changes and no finding. The rate is
    // compared exactly, without a tolerance. Row 19 is the last of the 20 devices.
    if (notified != keystrokes || model.rate() != expectedRate || model.metrics(19).size() != 200u ||
        model.issues().size() != expectedFindings ||
        model.resolvedTopics() != QStringLiteral("spBv1.0/Plant1/NBIRTH/Edge1 … spBv1.0/Plant1/NBIRTH/Edge20"))
        failBench(state, "the keystrokes did not all reach the form");
    state.counters["keystrokes"] = double(keystrokes);
    // Reads 1 or 0 depending on whether the iteration count was odd or even, so a difference
    // between two runs is expected.
    state.counters["findings"] = double(model.issues().size());
}
BENCHMARK(BM_SparkplugDeviceKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

// The documentation tab's observed panel shown offscreen (360×800) with the
// facts of a busy node: 200 instances over two parameters, 20 user
// properties, a numeric range and a ten-line payload. Each round gives the
// panel the other of two such sets of facts and renders a frame: the
// facts' texts, the tiles, chips and the interval strip laid out and
// painted ("newFacts:1"), or renders a frame of the panel as it stands
// ("newFacts:0"). The figure to keep under 5 ms is the mean per repaint. It fails
// when a frame does not show the nine tiles or the strip was not painted.

#include "app/documentation/widgets/observed_panel.h"
#include "bench_check.h"

#include "app/ombrix_ui.h"

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

ObservedTopic busyFacts(int variant) {
    const DateTime from = DateTime::now();
    ObservedTopic o(DiscoverySource::recording, QStringLiteral("line-%1").arg(variant), from, from.addMicroseconds(600'000'000));
    o.messages = 120'000 + variant;
    o.instanceCount = 200;
    o.qosCounts = {{1, 100'000}, {0, 20'000 + variant}};
    o.interval.medianMs = 1000 + variant;
    o.interval.p10Ms = 800;
    o.interval.p90Ms = 1400;
    o.interval.minMs = 3;
    o.interval.maxMs = 60'000;
    o.interval.rate = 9.5 + variant;
    o.sizeMin = 80;
    o.sizeMax = 1200;
    o.sizeAverage = 400.4;
    o.numericMin = -40;
    o.numericMax = 125.5;
    QStringList lines, stations;
    for (int i = 0; i < 100; ++i) lines << QStringLiteral("line-%1").arg(i + variant);
    for (int i = 0; i < 100; ++i) stations << QStringLiteral("st%1").arg(i);
    o.parameterValues.insert(QStringLiteral("line"), lines);
    o.parameterValues.insert(QStringLiteral("station"), stations);
    for (int i = 0; i < 20; ++i) o.userPropertyKeys.insert(QStringLiteral("prop%1").arg(i), 1000 * i);
    QStringList payload;
    for (int i = 0; i < 30; ++i) payload << QStringLiteral("  \"field%1\": %2,").arg(i).arg(i * variant);
    o.lastPayload = payload.join(QLatin1Char('\n'));
    o.lastTopic = QStringLiteral("plant/line-1/station-3/temp");
    o.lastPayloadAt = from;
    return o;
}

int countNamed(QQuickItem* item, const QString& name) {
    int n = 0;
    for (QQuickItem* c : item->childItems()) n += (c->objectName() == name ? 1 : 0) + countNamed(c, name);
    return n;
}

void BM_ObservedPanelRepaint(benchmark::State& state) {
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Ombrix\n"
                      "ApplicationWindow { width: 360; height: 800; visible: true\n"
                      " ObservedPanelModel { id: m; objectName: \"model\" }\n"
                      " ObservedPanel { model: m; anchors.fill: parent } }\n",
                      QUrl(QStringLiteral("qrc:/bench/observed.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        failBench(state, "no window: " + component.errorString().toStdString());
        return;
    }
    auto* model = root->findChild<ObservedPanelModel*>(QStringLiteral("model"));
    const ObservedTopic facts[2] = {busyFacts(0), busyFacts(1)};
    model->setFacts(facts[1]);
    window->grabWindow();
    const bool newFacts = state.range(0) == 1;
    auto* strip = root->findChild<ObservedIntervalStrip*>(QStringLiteral("observedStrip"));
    if (!strip) {
        failBench(state, "no interval strip");
        return;
    }
    int round = 0;
    int shortFrames = 0;
    for (auto _ : state) {
        // A repaint of the panel as it stands (the strip asked to paint
        // anew), or one with the other facts, rebuilt first.
        if (newFacts) model->setFacts(facts[round % 2]);
        else strip->update();
        const QImage frame = window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        if (countNamed(window->contentItem(), QStringLiteral("observedTile")) != 9 || frame.isNull()) ++shortFrames;
        ++round;
        state.ResumeTiming();
    }
    if (shortFrames > 0) failBench(state, std::to_string(shortFrames) + " frames without the nine tiles");
    state.counters["repaints"] = round;
    state.counters["ms_per_repaint"] = benchmark::Counter(double(round) / 1000.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The interval strip alone, painted into an image of the panel's width.
void BM_ObservedStripPaint(benchmark::State& state) {
    ObservedIntervalStrip strip;
    strip.setWidth(336);
    strip.setHeight(24);
    strip.setProperty("p10Ms", 800.0);
    strip.setProperty("p90Ms", 1400.0);
    strip.setProperty("medianMs", 1000.0);
    strip.setProperty("maxMs", 60000.0);
    QImage image(336, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (auto _ : state) {
        QPainter painter(&image);
        strip.paint(&painter);
    }
    // The median mark at ln(1000)/ln(72000) of the width.
    const QRectF mark = strip.median();
    if (image.pixelColor(mark.center().toPoint()) == QColor(Qt::white)) failBench(state, "the median mark was not painted");
}

}  // namespace

BENCHMARK(BM_ObservedPanelRepaint)->Arg(0)->Arg(1)->ArgName("newFacts")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObservedStripPaint)->Unit(benchmark::kMicrosecond);

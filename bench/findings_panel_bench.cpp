// The findings panel of the documentation tab shown offscreen (1280×800)
// over a check of mosquitto that holds 10,000 findings: what one check tick
// costs the panel. Each round gives 2,000 findings another occurrence and
// adds 20 new ones, then times the panel's refresh (counts, filters and the
// list model brought up to date, the list view following its signals) and,
// apart, the events processed after it (the view's polish and layout). The figure to keep under 10 ms is
// "ms_per_refresh". It fails when the list does not hold every finding, a
// refresh reset the list, or a changed count did not reach the list.

#include "app/documentation/check_service.h"
#include "app/documentation/widgets/findings_panel_viewmodel.h"
#include "bench_check.h"
#include "mosquitto_broker.h"
#include "run_task.h"

#include "app/ombrix_ui.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kDocumented = 2'000;
constexpr int kFindings = 10'000;
constexpr int kTouchedPerTick = 2'000;
constexpr int kNewPerTick = 20;

RecordedMessage messageOn(const QString& topic, const QByteArray& payload) {
    RecordedMessage m;
    m.topic = topic;
    m.payload = payload;
    m.payloadLength = payload.size();
    return m;
}

QString documentedTopic(int i) { return QStringLiteral("plant/line%1/sensor%2").arg(i % 40).arg(i); }
QString undocumentedTopic(int i) { return QStringLiteral("plant/extra/device%1/value").arg(i); }

void BM_FindingsPanelTick(benchmark::State& state) {
    test_support::MosquittoBroker broker;
    if (!broker.start()) {
        failBench(state, "mosquitto did not start: " + broker.error().toStdString());
        return;
    }
    // Documented JSON topics whose payloads are not JSON (errors), and
    // topics that nothing documents (warnings).
    auto documentation = std::make_shared<TopicDocumentation>();
    for (int i = 0; i < kDocumented; ++i) {
        auto node = std::make_shared<DocNode>(documentedTopic(i));
        node->topic = TopicSpec();
        node->topic->payload.format = PayloadFormat::json;
        documentation->nodes.push_back(node);
    }
    documentation->sortNodes();
    CheckService::Options options;
    options.withProjects = false;
    CheckService check(options);
    CheckService::StartOptions start;
    start.documentation = documentation;
    start.settings = MqttSettings(test_support::MosquittoBroker::host(), QStringLiteral("findings-bench"), broker.tcpPort());
    start.filters = QStringList{QStringLiteral("plant/#")};
    try {
        test_support::runTask(check.start(start));
    } catch (const std::exception& e) {
        failBench(state, std::string("the check did not start: ") + e.what());
        return;
    }
    ConformanceChecker& checker = *check.checker();
    const DateTime now = DateTime::now();
    for (int i = 0; i < kDocumented; ++i) checker.check(messageOn(documentedTopic(i), "not json"), now);
    int undocumented = 0;
    for (; undocumented < kFindings - kDocumented - 100; ++undocumented)
        checker.check(messageOn(undocumentedTopic(undocumented), "1"), now);

    FindingsPanelViewmodel panel(check);
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Ombrix\n"
                      "ApplicationWindow { width: 1280; height: 800; visible: true\n"
                      " property var vm: null\n"
                      " FindingsPanel { anchors.fill: parent; panel: vm } }\n",
                      QUrl(QStringLiteral("qrc:/bench/findings.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        failBench(state, component.errorString().toStdString());
        return;
    }
    window->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(&panel)));
    QCoreApplication::processEvents();
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());

    int resets = 0;
    int changed = 0;
    QObject::connect(panel.findings(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(panel.findings(), &QAbstractItemModel::dataChanged, [&] { ++changed; });
    double refreshSeconds = 0;
    double frameSeconds = 0;
    int round = 0;
    int touchedFrom = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The traffic of one tick: more of the known findings, a few new ones
        // while the checker has room for them.
        for (int k = 0; k < kTouchedPerTick; ++k) {
            const int i = (touchedFrom + k) % undocumented;
            checker.check(messageOn(undocumentedTopic(i), "2"), now);
        }
        touchedFrom = (touchedFrom + kTouchedPerTick) % undocumented;
        if (checker.findingCount() < kFindings) {
            for (int k = 0; k < kNewPerTick && checker.findingCount() < kFindings; ++k)
                checker.check(messageOn(undocumentedTopic(undocumented++), "1"), now);
        }
        ++round;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        panel.refresh();
        const auto t1 = std::chrono::steady_clock::now();
        // What follows on the loop: the view's polish and layout.
        quickWindow->update();
        QCoreApplication::processEvents();
        const auto t2 = std::chrono::steady_clock::now();
        refreshSeconds += std::chrono::duration<double>(t1 - t0).count();
        frameSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ms_per_refresh"] = refreshSeconds * 1000.0 / n;
    state.counters["ms_per_frame"] = frameSeconds * 1000.0 / n;
    state.counters["rows"] = panel.findings()->rowCount();
    state.counters["resets"] = double(resets);
    if (panel.findings()->rowCount() != int(checker.findingCount()) || checker.findingCount() != kFindings)
        failBench(state, "the list shows " + std::to_string(panel.findings()->rowCount()) + " of " +
                             std::to_string(checker.findingCount()) + " findings (" + std::to_string(kFindings) +
                             " meant)");
    if (resets > 0) failBench(state, "a refresh reset the list");
    if (round > 0 && changed == 0) failBench(state, "no changed count reached the list");
    if (panel.errorCount() != kDocumented) failBench(state, "the head counts " + std::to_string(panel.errorCount()) + " errors");
    check.stop();
}

}  // namespace

BENCHMARK(BM_FindingsPanelTick)->Unit(benchmark::kMillisecond)->Iterations(50);

// One refresh of the topic tree's model with 10,000 topics in the tree,
// after 5,000 more messages on known topics and 100 new topics: the work the
// tree does at each notification of the view model (at most every 500 ms).
// Measured on the model alone, and with the tree view shown offscreen (the
// TreeView follows the model's signals; the events processed afterwards
// include its relayout). The figure to keep well under 20 ms is the mean
// time per iteration ("ms_per_refresh").

#include "app/messages/message_source.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/topic_tree_model.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/ombrix_ui.h"
#include "app/project/project_manager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include "bench_check.h"
#include "buffer_source.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kTopics = 10'000;
constexpr int kMessagesPerRound = 5'000;
constexpr int kNewTopicsPerRound = 100;


QString topicOf(int i) {
    // Ten halls, a hundred lines, a sensor per topic.
    return QStringLiteral("plant/hall-%1/line-%2/sensor-%3").arg(i % 10).arg(i % 100).arg(i);
}

ReceivedMqttMessagePtr messageOn(const QString& topic) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = topic;
    m->payload = QByteArrayLiteral("{\"t\":21.5}");
    m->receivedOn = DateTime::now();
    return m;
}

struct Rig {
    MqttAdapter adapter;
    ProjectManager manager{[this] { return adapter.disconnect(); }};
    test_support::BufferSource source{true, TopicColor(0xFF3F51B5u)};
    std::unique_ptr<MessageViewerViewmodel> vm;
    int nextTopic = 0;
    int nextKnown = 0;

    Rig() {
        for (; nextTopic < kTopics; ++nextTopic) source.buffer.storeMessage(messageOn(topicOf(nextTopic)));
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = &source;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
    }
    ~Rig() { vm->dispose(); }

    // 5,000 messages on known topics, then 100 new topics.
    void traffic(int messages = kMessagesPerRound, int newTopics = kNewTopicsPerRound) {
        for (int i = 0; i < messages; ++i) {
            source.buffer.storeMessage(messageOn(topicOf(nextKnown)));
            nextKnown = (nextKnown + 7) % kTopics;
        }
        for (int i = 0; i < newTopics; ++i) source.buffer.storeMessage(messageOn(topicOf(nextTopic++)));
    }
};

// The rows of topics that have messages, in the whole tree below `parent`.
int topicRows(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    int rows = 0;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.data(index, TopicTreeModel::HasMessagesRole).toBool()) ++rows;
        rows += topicRows(model, index);
    }
    return rows;
}

// Every topic stored must have its row after the last refresh.
void checkRows(benchmark::State& state, const QAbstractItemModel& model, int topics) {
    const int rows = topicRows(model);
    if (rows != topics)
        failBench(state, "the tree shows " + std::to_string(rows) + " of " + std::to_string(topics) + " topics");
}

void report(benchmark::State& state, double totalSeconds) {
    state.counters["ms_per_refresh"] =
        benchmark::Counter(totalSeconds * 1000.0 / double(state.iterations()), benchmark::Counter::kDefaults);
}

void BM_TopicTreeRefresh(benchmark::State& state) {
    Rig rig;
    TopicTreeModel model;
    model.setViewModel(rig.vm.get());
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.traffic();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        model.refresh();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, total);
    state.counters["rows_top"] = model.rowCount();
    checkRows(state, model, rig.nextTopic);
}

void BM_TopicTreeRefreshShown(benchmark::State& state) {
    Rig rig;
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Ombrix\n"
                      "ApplicationWindow { width: 1200; height: 900; visible: true\n"
                      " property var vm: null\n"
                      " TreeMessagesViewer { objectName: \"tree\"; anchors.fill: parent; viewModel: vm } }\n",
                      QUrl(QStringLiteral("qrc:/bench/window.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        failBench(state, component.errorString().toStdString());
        return;
    }
    window->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(rig.vm.get())));
    QCoreApplication::processEvents();
    auto* model = window->findChild<TopicTreeModel*>(QStringLiteral("topicTreeModel"));
    if (!model) {
        failBench(state, "no model");
        return;
    }
    double total = 0;
    double signals = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.traffic(int(state.range(0)), int(state.range(1)));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        model->refresh();
        const auto handled = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        signals += std::chrono::duration<double>(handled - start).count();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, total);
    checkRows(state, *model, rig.nextTopic);
    // The refresh with the view's handling of its signals, before the frame.
    state.counters["ms_refresh_signals"] = signals * 1000.0 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_TopicTreeRefresh)->Unit(benchmark::kMillisecond)->Iterations(50);
// (messages on known topics, new topics) per round; the first is the figure.
BENCHMARK(BM_TopicTreeRefreshShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Args({kMessagesPerRound, kNewTopicsPerRound})
    ->Args({kMessagesPerRound, 0})
    ->Args({0, kNewTopicsPerRound});

// One refresh of the topic viewer's grouped and sequential lists with a full
// buffer: 100,000 buffered messages over 10,000 topics, then a number of new
// messages (25,000: half a second at 50,000 messages per second; 100: a quiet
// broker) stored since the last refresh. Each figure is one refresh of one
// model as the view model's notification runs it, beside a rebuild of the
// same list from the buffer's query (what a list without incremental
// updates would do at every notification). The screen figures add the QML
// list's update and one rendered frame.

#include "app/messages/message_source.h"
#include "app/message_viewer/widgets/grouped_messages_model.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/sequential_messages_model.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"

#include "app/ombrix_ui.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include "bench_check.h"
#include "buffer_source.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int kBuffered = 100'000;
constexpr int kTopics = 10'000;


// A buffer at its cap, a view model on it, and a supply of messages 10 µs apart.
struct Viewer {
    Viewer() : manager([this] { return adapter.disconnect(); }) {
        for (int i = 0; i < kTopics; ++i) topics.push_back(QStringLiteral("plant/line%1/sensor%2").arg(i % 100).arg(i));
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = &source;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
        store(kBuffered);
    }
    ~Viewer() { vm->dispose(); }

    void store(int count) {
        for (int i = 0; i < count; ++i, ++serial) {
            auto m = std::make_shared<ReceivedMqttMessage>();
            m->topic = topics[std::size_t(serial % kTopics)];
            m->payload = QByteArray(64, 'p');
            m->receivedOn = DateTime::fromMicrosecondsSinceEpoch(start + serial * 10, false);
            source.buffer.storeMessage(std::move(m));
        }
    }
    void setFilter(const QString& text) { vm->filterState().setFilter(text); }

    MqttAdapter adapter;
    ProjectManager manager;
    test_support::BufferSource source{true, TopicColor(0xFF3F51B5u)};
    std::unique_ptr<MessageViewerViewmodel> vm;
    std::vector<QString> topics;
    qint64 start = DateTime::local(2024, 5, 1, 10).microsecondsSinceEpoch();
    qint64 serial = 0;
};

template <typename Model>
void refresh(benchmark::State& state, const char* filter) {
    Viewer viewer;
    viewer.setFilter(QString::fromLatin1(filter));
    Model model;
    model.setViewModel(viewer.vm.get());
    const int arrived = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        viewer.store(arrived);
        state.ResumeTiming();
        model.refresh();
    }
    state.counters["rows"] = double(model.rowCount());
    state.counters["arrived"] = double(arrived);
    // The list must end as the buffer's own query has it.
    const MQTTMessageBuffer& buffer = viewer.source.buffer;
    std::size_t expected = 0;
    if constexpr (std::is_same_v<Model, SequentialMessagesModel>)
        expected = buffer.getMessages(viewer.vm->filter()).size();
    else
        expected = buffer.getGroupMessages(viewer.vm->groupTimePeriod(), viewer.vm->filter()).size();
    if (std::size_t(model.rowCount()) != expected)
        failBench(state, "the list has " + std::to_string(model.rowCount()) + " rows, the buffer " + std::to_string(expected));
}

void BM_SequentialRefresh(benchmark::State& state) { refresh<SequentialMessagesModel>(state, ""); }
void BM_GroupedRefresh(benchmark::State& state) { refresh<GroupedMessagesModel>(state, ""); }
// A filter that lets one message in a hundred through: every new message is tested.
void BM_SequentialRefreshFiltered(benchmark::State& state) { refresh<SequentialMessagesModel>(state, "sensor7"); }
void BM_GroupedRefreshFiltered(benchmark::State& state) { refresh<GroupedMessagesModel>(state, "sensor7"); }

// The peer: the lists rebuilt from the buffer's queries at every refresh.
void rebuildSequential(benchmark::State& state, const char* filter) {
    Viewer viewer;
    viewer.setFilter(QString::fromLatin1(filter));
    MessageChipsModel model;
    model.setViewModelObject(viewer.vm.get());
    const int arrived = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        viewer.store(arrived);
        state.ResumeTiming();
        model.resetMessages(viewer.source.buffer.getMessages(viewer.vm->filter()));
    }
    state.counters["rows"] = double(model.rowCount());
}

void BM_SequentialRebuild(benchmark::State& state) { rebuildSequential(state, ""); }
void BM_SequentialRebuildFiltered(benchmark::State& state) { rebuildSequential(state, "sensor7"); }

void BM_GroupedRebuild(benchmark::State& state) {
    Viewer viewer;
    const int arrived = int(state.range(0));
    std::size_t groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        viewer.store(arrived);
        state.ResumeTiming();
        auto grouped = viewer.source.buffer.getGroupMessages(viewer.vm->groupTimePeriod(), viewer.vm->filter());
        std::vector<std::unique_ptr<MessageChipsModel>> rows;
        for (auto& group : grouped) {
            rows.push_back(std::make_unique<MessageChipsModel>());
            rows.back()->resetMessages(std::move(group.messages));
        }
        groups = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(groups);
}

// The whole screen: the notification, the list's update and one rendered
// frame of a 1200 × 800 window (software renderer, offscreen).
void screenRefresh(benchmark::State& state, const char* type) {
    Viewer viewer;
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("benchViewModel"), viewer.vm.get());
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport Ombrix\n") + type +
                          " { width: 1200; height: 800; viewModel: benchViewModel }\n",
                      QUrl(QStringLiteral("qrc:/bench/lists.qml")));
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    if (!view) {
        failBench(state, component.errorString().toStdString());
        return;
    }
    QQuickWindow window;
    window.resize(1200, 800);
    view->setParentItem(window.contentItem());
    window.show();
    window.grabWindow();
    const int arrived = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        viewer.store(arrived);
        state.ResumeTiming();
        viewer.vm->notifyListeners();
        benchmark::DoNotOptimize(window.grabWindow());
    }
    state.counters["arrived"] = double(arrived);
}

void BM_SequentialScreen(benchmark::State& state) { screenRefresh(state, "SequentialMessagesViewer"); }
void BM_GroupedScreen(benchmark::State& state) { screenRefresh(state, "GroupedMessagesViewer"); }

}  // namespace

BENCHMARK(BM_SequentialScreen)->Arg(25'000)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedScreen)->Arg(25'000)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialRefresh)->Arg(25'000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupedRefresh)->Arg(25'000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SequentialRefreshFiltered)->Arg(25'000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupedRefreshFiltered)->Arg(25'000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SequentialRebuild)->Arg(25'000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SequentialRebuildFiltered)->Arg(25'000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupedRebuild)->Arg(25'000)->Arg(100)->Unit(benchmark::kMicrosecond);

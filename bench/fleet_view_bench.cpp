// The fleet view with 10,000 robots:
// - one refresh of the view (what it does at each notification of the view
//   model, at most every 500 ms, and once a second for the ages): the
//   robots sorted, the robot table brought in step row by row, the bar's
//   maps and counts. Measured on the presenter alone for the robot, charge
//   and age columns, after 15,000 new states between refreshes (half a
//   second at 30,000 states/s). The figure to keep under 20 ms is
//   "ms_per_refresh".
// - the view shown (offscreen, 1280 × 800: the table, the map with every
//   robot drawn) while 30,000 states a second arrive for 3 s, in batches of
//   300 every 10 ms as the adapter hands them over, after the first build:
//   the longest gap between the ticks of a 10 ms timer ("max_gap_ms", to
//   stay under 50), the states taken, the table's resets (none may be) and
//   the resident memory after the first build and at the end ("rss_*_mib").
//   No broker: the states are written beforehand, so the figures are the
//   viewer's and the view's share of the loop.
// The program fails when the table lost a robot or was reset, or the fleet
// did not take every state.

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/ombrix_ui.h"
#include "app/project/project_manager.h"
#include "app/protocol/widgets/fleet_viewer_presenter.h"
#include "bench_check.h"
#include "buffer_source.h"
#include "process_usage.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kRobots = 10'000;
constexpr int kStatesPerRefresh = 15'000;

QString topicOf(int robot) { return QStringLiteral("uagv/v2/Bench/R-%1/state").arg(robot); }

// A robot's state of about 600 bytes, its position moved on by `step`.
QByteArray stateOf(int robot, qint64 headerId, int step) {
    return QStringLiteral(
               R"({"headerId":%1,"timestamp":"2024-05-01T12:00:00.000Z","version":"2.0.0","manufacturer":"Bench",)"
               R"("serialNumber":"R-%2","agvPosition":{"x":%3,"y":%4,"theta":0.0,"mapId":"hall","positionInitialized":true},)"
               R"("orderId":"order-%2","orderUpdateId":1,"lastNodeId":"n1","lastNodeSequenceId":2,"nodeStates":[],)"
               R"("edgeStates":[],"driving":true,"operatingMode":"AUTOMATIC","actionStates":[],)"
               R"("batteryState":{"batteryCharge":%5,"charging":false},"errors":[],)"
               R"("safetyState":{"eStop":"NONE","fieldViolation":false}})")
        .arg(headerId)
        .arg(robot)
        .arg(0.1 * step)
        .arg(robot % 1000)
        .arg(20 + (robot + step) % 80)
        .toUtf8();
}

ReceivedMqttMessagePtr messageOf(int robot, const QByteArray& payload) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = topicOf(robot);
    m->payload = payload;
    m->receivedOn = DateTime::now();
    return m;
}

struct Rig {
    MqttAdapter adapter;
    ProjectManager manager{[this] { return adapter.disconnect(); }};
    test_support::BufferSource source{true};
    std::unique_ptr<MessageViewerViewmodel> vm;
    qint64 sent = 0;

    Rig() {
        std::vector<ReceivedMqttMessagePtr> first;
        for (int r = 0; r < kRobots; ++r) first.push_back(messageOf(r, stateOf(r, ++sent, 0)));
        source.buffer.storeAll(first);
        MessageViewerViewmodel::Dependencies dependencies;
        dependencies.source = &source;
        dependencies.adapter = &adapter;
        dependencies.projectManager = &manager;
        vm = std::make_unique<MessageViewerViewmodel>(std::move(dependencies));
        vm->setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Fleet);
    }
    ~Rig() { vm->dispose(); }

    void deliver(const ReceivedMqttMessagePtr& message) {
        source.buffer.storeMessage(message);
        Q_EMIT source.messageReceivedEvent(message);
    }
};

void BM_FleetViewRefresh(benchmark::State& state) {
    Rig rig;
    rig.vm->fleetView().sortFleet(FleetLiveView::FleetColumn(state.range(0)), true);
    FleetViewerPresenter presenter;
    presenter.setFleetView(&rig.vm->fleetView());
    double total = 0;
    int step = 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kStatesPerRefresh; ++i) {
            const int robot = int(rig.sent % kRobots);
            rig.deliver(messageOf(robot, stateOf(robot, ++rig.sent, step)));
        }
        ++step;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        presenter.refresh();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_refresh"] = total * 1000.0 / double(state.iterations());
    if (presenter.table()->rowCount() != kRobots)
        failBench(state, "the table shows " + std::to_string(presenter.table()->rowCount()) + " of " +
                             std::to_string(kRobots) + " robots");
}

void BM_FleetViewUnderLoad(benchmark::State& state) {
    Rig rig;
    QQmlEngine engine;
    ombrixUiInitialise(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Ombrix\n"
                      "ApplicationWindow { width: 1280; height: 800; visible: true\n"
                      " property var vm: null\n"
                      " FleetViewer { objectName: \"view\"; anchors.fill: parent; fleetView: vm } }\n",
                      QUrl(QStringLiteral("qrc:/bench/fleet.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        failBench(state, component.errorString().toStdString());
        return;
    }
    window->setProperty("vm", QVariant::fromValue(static_cast<QObject*>(&rig.vm->fleetView())));
    auto* view = window->findChild<QQuickItem*>(QStringLiteral("view"));
    auto* presenter = view ? view->property("presenter").value<FleetViewerPresenter*>() : nullptr;
    if (!presenter) {
        failBench(state, "no fleet view");
        return;
    }
    // The first build, drawn.
    QElapsedTimer firstBuild;
    firstBuild.start();
    while (presenter->table()->rowCount() < kRobots && firstBuild.elapsed() < 60'000) QCoreApplication::processEvents();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    state.counters["first_build_ms"] = double(firstBuild.elapsed());

    // 300 batches of 300 states, written beforehand: the robots in turn,
    // each moved on at every round.
    constexpr int kBatches = 300;
    constexpr int kPerBatch = 300;
    std::vector<QByteArray> payloads;
    payloads.reserve(kBatches * kPerBatch);
    for (int i = 0; i < kBatches * kPerBatch; ++i)
        payloads.push_back(stateOf(i % kRobots, rig.sent + 1 + i, 1 + i / kRobots));
    int resets = 0;
    QObject::connect(presenter->table(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    const long long rssFirst = processStatusKb("VmRSS");
    double maxGap = 0;
    int over50 = 0;
    qint64 taken = 0;
    for (auto _ : state) {
        QEventLoop loop;
        int batch = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
            maxGap = std::max(maxGap, gap);
            if (gap > 50) ++over50;
            sinceTick.restart();
        });
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        feeder.setInterval(10);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            for (int i = 0; i < kPerBatch; ++i) {
                const int n = batch * kPerBatch + i;
                rig.deliver(messageOf(n % kRobots, payloads[std::size_t(n)]));
                ++taken;
            }
            if (++batch == kBatches) loop.quit();
        });
        sinceTick.start();
        ticker.start();
        feeder.start();
        loop.exec();
    }
    rig.sent += taken;
    state.counters["max_gap_ms"] = maxGap;
    state.counters["gaps_over_50ms"] = over50;
    state.counters["messages"] = double(taken);
    state.counters["resets"] = resets;
    state.counters["rss_first_build_mib"] = double(rssFirst) / 1024;
    state.counters["rss_end_mib"] = double(processStatusKb("VmRSS")) / 1024;
    presenter->refresh();
    if (presenter->table()->rowCount() != kRobots || resets != 0)
        failBench(state, "the table shows " + std::to_string(presenter->table()->rowCount()) + " robots after " +
                             std::to_string(resets) + " resets");
    // Every robot's last state is the last one sent to it.
    const auto* last = rig.vm->fleetView().fleet().vehicle(topicOf(int((taken - 1) % kRobots)).chopped(6));
    if (!last || !last->state || last->state->header.headerId != rig.sent)
        failBench(state, "the fleet did not take every state");
}

}  // namespace

BENCHMARK(BM_FleetViewRefresh)
    ->Arg(int(FleetLiveView::FleetColumn::robot))
    ->Arg(int(FleetLiveView::FleetColumn::charge))
    ->Arg(int(FleetLiveView::FleetColumn::age))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_FleetViewUnderLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

// The simulator tab on screen while a simulation near the limit runs against
// a broker, for bench/simulator_tab_load.py: a fleet of 200 robots, a
// Sparkplug B device of 20 edge nodes and 50 generated topics (about 990
// messages per second in all), every device unfolded, the tab shown at
// 1280×800 for the given seconds.
//
// Prints: the messages the simulation published (its own count), its rows,
// the number of statistics refreshes of the tab and their longest and mean
// cost (the view model's notification, the rows rebuilt and the changed
// rows' bindings), and the longest gap between ticks of a 10 ms timer.

#include "app/ombrix_ui.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/widgets/simulation_list_model.h"
#include "app/simulator/widgets/simulator_page_state.h"
#include "english_table.h"
#include "simulator_world.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

SimulatedTopic topicOf(const QString& text, qint64 ms) {
    SimulatedTopic t;
    t.topic = text;
    t.interval = {ms, ms};
    t.generator = std::make_shared<CounterGenerator>();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: simulator_tab_run <host> <port> <seconds>\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);

    test_support::loadEnglish();
    MqttSettings settings(host, QStringLiteral("bench-simulator-tab"), port);
    settings.protocolVersion = MqttProtocolVersion::v311;
    test_support::SimulatorWorld world(settings);
    if (!world.adapter.isConnected()) {
        std::fprintf(stderr, "no connection to the broker\n");
        return 1;
    }
    SimulatorRunner& runner = world.simulator->runner();

    // Refresh cost: from the runner's statistics event to the end of its
    // handling, the view model and the rows being the slots in between.
    QElapsedTimer refreshClock;
    bool measuring = false;
    qint64 refreshes = 0;
    double refreshMaxMs = 0, refreshTotalMs = 0;
    QObject::connect(&runner, &SimulatorRunner::statsChangedEvent, &app, [&] { refreshClock.start(); });

    SimulatorPageState state(SimulatorServices{*world.simulator, world.adapter, world.projects, world.viewer.get()});
    SimulatorViewmodel& vm = *state.viewmodel();
    QObject::connect(&runner, &SimulatorRunner::statsChangedEvent, &app, [&] {
        if (!measuring) return;
        const double ms = refreshClock.nsecsElapsed() / 1e6;
        ++refreshes;
        refreshTotalMs += ms;
        refreshMaxMs = std::max(refreshMaxMs, ms);
    });

    SimulatedDevice fleet = vm.newVda5050Device();
    fleet.name = QStringLiteral("Fleet");
    fleet.instanceCount = 200;
    fleet.vda5050->visualizationMs = 1000;
    // Room for 200 robots on the map.
    fleet.vda5050->columns = 20;
    fleet.vda5050->rows = 20;
    fleet = vm.addDevice(fleet);
    SimulatedDevice edge = vm.newSparkplugDevice();
    edge.name = QStringLiteral("Edge nodes");
    edge.instanceCount = 20;
    edge = vm.addDevice(edge);
    SimulatedDevice line;
    line.name = QStringLiteral("Line");
    for (int i = 0; i < 50; ++i) line.topics.push_back(topicOf(QStringLiteral("bench/line/t%1").arg(i), 143));
    line = vm.addDevice(line);

    QQmlEngine engine;
    ombrixUiInitialise(engine);
    VlmDialogService dialogs(&engine);
    QQuickWindow window;
    window.resize(1280, 800);
    window.setColor(QColor(0xFA, 0xFA, 0xFA));
    dialogs.setHost(window.contentItem());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Ombrix\nSimulatorPage { makesState: false }\n",
                      QUrl(QStringLiteral("qrc:/bench/tab.qml")));
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"pageState", QVariant::fromValue<QObject*>(&state)}, {"dialogs", QVariant::fromValue<QObject*>(&dialogs)}})));
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(1280, 800));
    // For comparison: the same run with the tab hidden (its rows are still made).
    if (qEnvironmentVariableIsEmpty("OMBRIX_BENCH_HIDDEN")) window.show();

    QStringList errors;
    vm.showError = [&](const QString& text) { errors << text; };
    vm.startAll();
    const double expectedRate = vm.runningRate();
    for (const SimulatedDevice& device : vm.devices()) {
        const auto& stats = vm.deviceStatsOf(device);
        if (stats.error) std::fprintf(stderr, "%s: %s\n", qPrintable(device.name), qPrintable(*stats.error));
    }
    if (!errors.isEmpty() || !vm.isAnyRunning()) {
        std::fprintf(stderr, "the simulation did not start: %s\n", qPrintable(errors.join(QStringLiteral("; "))));
        return 1;
    }

    // The event loop's gaps: a 10 ms timer's ticks.
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (measuring && sinceTick.isValid()) longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.start();
    });
    tick.start(10);

    // The first seconds connect the edge nodes and start the robots; the
    // measurement starts once everything publishes.
    qint64 sentAtStart = 0;
    QElapsedTimer measured;
    QTimer::singleShot(3000, &app, [&] {
        sentAtStart = runner.totalSent();
        measured.start();
        sinceTick.invalidate();
        measuring = true;
    });
    int exitCode = 0;
    QTimer::singleShot(3000 + seconds * 1000, &app, [&] {
        measuring = false;
        const double elapsed = measured.nsecsElapsed() / 1e9;
        const qint64 sentMeasured = runner.totalSent() - sentAtStart;
        const int rows = state.list()->rowCount();
        // The rows alone, made again without a view.
        QElapsedTimer build;
        build.start();
        for (int i = 0; i < 20; ++i) SimulationRows::of(vm);
        const double rowsBuildMs = build.nsecsElapsed() / 1e6 / 20;
        int nodesOnline = 0;
        if (SimulatedSparkplugDevice* sparkplug = vm.sparkplugOf(edge)) {
            for (const auto& node : sparkplug->nodes()) nodesOnline += node->state() == EdgeNodeState::online ? 1 : 0;
        }
        vm.stopAll();
        // Sparkplug deaths and fleet goodbyes go out on stopping.
        QTimer::singleShot(1500, &app, [&, elapsed, sentMeasured, rows, nodesOnline, rowsBuildMs] {
            std::printf("estimated_rate %.1f\nmeasured_rate %.1f\npublished %lld\nrows %d\nnodes_online %d\n"
                        "refreshes %lld\nrefresh_max_ms %.3f\nrefresh_mean_ms %.3f\nlongest_gap_ms %.3f\nrows_build_ms %.3f\n",
                        expectedRate, sentMeasured / elapsed, static_cast<long long>(runner.totalSent()), rows,
                        nodesOnline, static_cast<long long>(refreshes), refreshMaxMs,
                        refreshes ? refreshTotalMs / double(refreshes) : 0.0, longestGapNs / 1e6, rowsBuildMs);
            std::fflush(stdout);
            exitCode = rows < 200 + 20 + 50 + 3 || refreshes == 0 || nodesOnline < 20 ? 1 : 0;
            if (exitCode) std::fprintf(stderr, "short run: %d rows, %d of 20 nodes online, %lld refreshes\n", rows,
                                       nodesOnline, static_cast<long long>(refreshes));
            app.exit(exitCode);
        });
    });
    const int result = app.exec();
    page.reset();
    state.dispose();
    return result;
}

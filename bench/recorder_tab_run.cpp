// The recorder tab on screen following a recording under load, for
// bench/recorder_tab_load.py: the whole tab (RecorderPage) in a window of
// 1280 x 800 over the recording services, the live recording selected,
// records <filter> from a broker until <count> messages were received, then
// stops and prints, one per line:
//   received <n> / stored <n>
//   longest_gap_ms <ms>     the longest gap between two ticks of a 10 ms timer
//   overview_refreshes <n> / overview_max_ms <ms> / overview_mean_ms <ms>
//   overview_rows <n>       the live overview's topics at the stop
// Then lists a library of <library> recordings written for the run and
// prints how long the list took to be listed again and shown:
//   library <n> / relist_ms <ms> / list_rows <n>
//   recorder_tab_run <host> <port> <client id> <filter> <count> <library> [timeout s]
// Prints "ready" once the recording runs.
#include "app/ombrix_ui.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/widgets/recorder_page_state.h"
#include "app/recorder/widgets/recording_list_model.h"
#include "app/recorder/widgets/recording_overview_model.h"
#include "english_table.h"
#include "recorder_bench_run.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <algorithm>

namespace {

// Writes `n` small finished recordings into the library.
QCoro::Task<> writeLibrary(RecordingLibrary& library, int n) {
    for (int i = 0; i < n; ++i) {
        const DateTime start = DateTime::local(2024, 1, 1 + i % 28, i % 24, i % 60, 0);
        auto file = co_await library.create(QStringLiteral("Run %1").arg(i), start);
        const QString name = file->name();
        RecordingHeader header(QStringLiteral("bench"), QStringLiteral("127.0.0.1:1883"), QStringLiteral("bench"), {},
                               QStringLiteral("run-%1").arg(i), MqttProtocolVersion::v311, start);
        header.projectName = QStringLiteral("bench");
        auto writer = co_await RecordingWriter::start(std::move(file), header);
        for (int m = 0; m < 20; ++m) {
            RecordedMessage message;
            message.offsetMicros = m * 100'000;
            message.topic = QStringLiteral("load/%1").arg(m % 5);
            message.payload = QByteArray("21.5");
            message.payloadLength = 4;
            writer->addMessage(message);
        }
        co_await writer->finish(2'000'000, QStringLiteral("Run %1").arg(i), {}, {}, QStringLiteral("bench"));
        library.finishedWriting(name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication app(argc, argv);
    if (argc < 7) {
        std::fprintf(stderr, "usage: recorder_tab_run <host> <port> <client id> <filter> <count> <library> [timeout s]\n");
        return 2;
    }
    const RecorderRunArgs args = RecorderRunArgs::of(argv);
    const int libraryCount = std::atoi(argv[6]);
    const int timeoutSeconds = argc > 7 ? std::atoi(argv[7]) : 120;

    RecorderRunServices world;
    test_support::loadEnglish();
    RecordingLibrary& library = world.library;
    RecorderService& recorder = world.recorder;
    RecorderPageState state(world.services());
    RecorderViewmodel& vm = *state.viewmodel();

    QQmlEngine engine;
    ombrixUiInitialise(engine);
    VlmDialogService dialogs(&engine);
    QQuickWindow window;
    window.resize(1280, 800);
    window.setColor(QColor(0xFA, 0xFA, 0xFA));
    dialogs.setHost(window.contentItem());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Ombrix\nRecorderPage { makesState: false }\n", QUrl(QStringLiteral("qrc:/bench/tab.qml")));
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"pageState", QVariant::fromValue<QObject*>(&state)},
                                               {"dialogs", QVariant::fromValue<QObject*>(&dialogs)}})));
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(1280, 800));
    window.show();

    // The event loop's gaps: a 10 ms timer's ticks.
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    bool measuring = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (measuring && sinceTick.isValid()) longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.start();
    });
    tick.start(10);

    RecordingOverviewModel& overview = *state.overview();
    qint64 refreshes = 0;
    double refreshMaxMs = 0, refreshTotalMs = 0;
    QObject::connect(&overview, &RecordingOverviewModel::changed, &app, [&] {
        if (!measuring) return;
        // Read once the refresh has ended (its figure is set after this signal).
        QTimer::singleShot(0, &app, [&] {
            const double ms = overview.lastRefreshNanos() / 1e6;
            ++refreshes;
            refreshTotalMs += ms;
            refreshMaxMs = std::max(refreshMaxMs, ms);
        });
    });

    int exitCode = 0;
    RecorderRunEnd runEnd(recorder, args.count, timeoutSeconds, [&](bool timedOut) -> QCoro::Task<> {
        measuring = false;
        const int rows = overview.rowCount();
        qint64 stored = recorder.storedMessages();
        const std::optional<RecordingInfo> info = co_await vm.stopRecording();
        if (info) stored = info->footer.summary.messages;
        std::printf("received %lld\nstored %lld\nlongest_gap_ms %.3f\noverview_refreshes %lld\noverview_max_ms %.3f\n"
                    "overview_mean_ms %.3f\noverview_rows %d\n",
                    static_cast<long long>(recorder.received()), static_cast<long long>(stored), longestGapNs / 1e6,
                    static_cast<long long>(refreshes), refreshMaxMs, refreshes ? refreshTotalMs / refreshes : 0.0, rows);
        std::fflush(stdout);
        // The library of many recordings: listed again and shown.
        co_await writeLibrary(library, libraryCount);
        QElapsedTimer relist;
        relist.start();
        co_await vm.loadRecordings();
        QCoreApplication::processEvents();
        const double relistMs = relist.nsecsElapsed() / 1e6;
        std::printf("library %d\nrelist_ms %.3f\nlist_rows %d\n", libraryCount, relistMs, state.list()->count());
        std::fflush(stdout);
        exitCode = timedOut || state.list()->count() < libraryCount ? 1 : 0;
        app.exit(exitCode);
    });

    auto run = [&]() -> QCoro::Task<> {
        if (!co_await world.startRecording(args, vm)) {
            app.exit(1);
            co_return;
        }
        if (!vm.liveSelected()) {
            std::fprintf(stderr, "start failed: the live recording is not selected\n");
            app.exit(1);
            co_return;
        }
        measuring = true;
        runEnd.ready();
    };
    run();
    const int code = app.exec();
    page.reset();
    state.dispose();
    return code == 0 ? exitCode : code;
}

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
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/ombrix_ui.h"
#include "app/project/project_manager.h"
#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recorder_page_state.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_list_model.h"
#include "app/recorder/widgets/recording_overview_model.h"
#include "english_table.h"
#include "settings_sandbox.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = std::atoi(argv[2]);
    const QString clientId = QString::fromLocal8Bit(argv[3]);
    const QString filter = QString::fromLocal8Bit(argv[4]);
    const qint64 count = std::atoll(argv[5]);
    const int libraryCount = std::atoi(argv[6]);
    const int timeoutSeconds = argc > 7 ? std::atoi(argv[7]) : 120;

    test_support::SettingsSandbox sandbox;
    test_support::loadEnglish();
    QTemporaryDir dir;
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(dir.path()));
    MqttAdapter adapter;
    ProjectManager projects([&adapter] { return adapter.disconnect(); });
    RecorderService::Options options;
    options.projectManager = &projects;
    options.reconnect = false;
    RecorderService recorder(library, []() -> QCoro::Task<QString> { co_return QStringLiteral("bench"); }, options);
    PlaybackService playback(library, adapter, projects);
    RecordingAnalysisService analysis(library);
    RecorderPageState state(RecorderServices{recorder, playback, library, projects, adapter, analysis});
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
    bool stopping = false;
    QTimer check;
    auto finish = [&](bool timedOut) -> QCoro::Task<> {
        stopping = true;
        check.stop();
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
    };
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!stopping && recorder.received() >= count) finish(false);
    });
    QTimer::singleShot(timeoutSeconds * 1000, [&] {
        if (!stopping) finish(true);
    });

    auto run = [&]() -> QCoro::Task<> {
        MqttSettings settings(host, clientId, port);
        settings.protocolVersion = MqttProtocolVersion::v311;
        auto project = std::make_shared<Project>(settings, QStringLiteral("bench"));
        if (!co_await projects.openProject(project)) {
            std::fprintf(stderr, "the project did not open\n");
            app.exit(1);
            co_return;
        }
        QStringList errors;
        vm.notices.onError = [&](const QString& text) { errors << text; };
        RecorderConfig config;
        config.name = QStringLiteral("bench");
        RecorderFilter f;
        f.filter = filter;
        f.qos = MqttQos::atMostOnce;
        config.filters.append(f);
        co_await vm.startRecording(config);
        if (!errors.isEmpty() || !vm.isRecording() || !vm.liveSelected()) {
            std::fprintf(stderr, "start failed: %s\n", qPrintable(errors.join(QStringLiteral("; "))));
            app.exit(1);
            co_return;
        }
        measuring = true;
        std::printf("ready\n");
        std::fflush(stdout);
        check.start(50);
    };
    run();
    const int code = app.exec();
    page.reset();
    state.dispose();
    return code == 0 ? exitCode : code;
}

#pragma once

// What the recorder screens' runs under load share (recorder_tab_run,
// recorder_view_run): their arguments, the recording services over one
// broker (preferences in a sandbox, the library in a temporary folder), the
// start of a recording of one filter through the recorder tab's view model,
// and the end of the run once enough messages were received or the time is
// up. Each run measures and prints its own figures.

#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "settings_sandbox.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

// <host> <port> <client id> <filter> <count> from argv[1] to argv[5].
struct RecorderRunArgs {
    QString host;
    int port = 0;
    QString clientId;
    QString filter;
    qint64 count = 0;

    static RecorderRunArgs of(char** argv) {
        return RecorderRunArgs{QString::fromLocal8Bit(argv[1]), std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]),
                               QString::fromLocal8Bit(argv[4]), std::atoll(argv[5])};
    }
};

// The services the recorder screens stand on, as the window has them.
struct RecorderRunServices {
    test_support::SettingsSandbox sandbox;
    QTemporaryDir dir;
    RecordingLibrary library{std::make_unique<FolderRecordingStore>(dir.path())};
    MqttAdapter adapter;
    ProjectManager projects{[this] { return adapter.disconnect(); }};
    RecorderService recorder{library, []() -> QCoro::Task<QString> { co_return QStringLiteral("bench"); }, options(projects)};
    PlaybackService playback{library, adapter, projects};
    RecordingAnalysisService analysis{library};

    RecorderServices services() { return RecorderServices{recorder, playback, library, projects, adapter, analysis}; }

    // Opens a project on the run's broker and records its filter through
    // `vm`; false, said on standard error, when the recording did not start.
    QCoro::Task<bool> startRecording(const RecorderRunArgs& args, RecorderViewmodel& vm) {
        MqttSettings settings(args.host, args.clientId, args.port);
        settings.protocolVersion = MqttProtocolVersion::v311;
        auto project = std::make_shared<Project>(settings, QStringLiteral("bench"));
        if (!co_await projects.openProject(project)) {
            std::fprintf(stderr, "the project did not open\n");
            co_return false;
        }
        // The start's errors are gathered here; the callback before is put back.
        QStringList errors;
        RecorderNotices::Callback before = std::exchange(vm.notices.onError, [&errors](const QString& text) { errors << text; });
        RecorderConfig config;
        config.name = QStringLiteral("bench");
        RecorderFilter f;
        f.filter = args.filter;
        f.qos = MqttQos::atMostOnce;
        config.filters.append(f);
        co_await vm.startRecording(config);
        vm.notices.onError = std::move(before);
        if (!errors.isEmpty() || !vm.isRecording()) {
            std::fprintf(stderr, "start failed: %s\n", qPrintable(errors.join(QStringLiteral("; "))));
            co_return false;
        }
        co_return true;
    }

private:
    static RecorderService::Options options(ProjectManager& projects) {
        RecorderService::Options o;
        o.projectManager = &projects;
        o.reconnect = false;
        return o;
    }
};

// Ends a run once: with `finish(false)` when the recorder has received the
// run's count (looked at every 50 ms after `ready`), or with `finish(true)`
// when the time is up first. `finish` prints the figures and exits the loop.
class RecorderRunEnd {
public:
    using Finish = std::function<QCoro::Task<>(bool timedOut)>;

    RecorderRunEnd(RecorderService& recorder, qint64 count, int timeoutSeconds, Finish finish)
        : _finish(std::move(finish)) {
        QObject::connect(&_check, &QTimer::timeout, [this, &recorder, count] {
            if (recorder.received() >= count) end(false);
        });
        _timeout.setSingleShot(true);
        QObject::connect(&_timeout, &QTimer::timeout, [this] { end(true); });
        _timeout.start(timeoutSeconds * 1000);
    }

    // Says "ready" (the load may begin) and starts looking at the count.
    void ready() {
        std::printf("ready\n");
        std::fflush(stdout);
        _check.start(50);
    }

private:
    void end(bool timedOut) {
        if (_ended) return;
        _ended = true;
        _check.stop();
        _timeout.stop();
        _finish(timedOut);
    }

    Finish _finish;
    QTimer _check;
    QTimer _timeout;
    bool _ended = false;
};

/*
 * Joins one set of recording services so that a test can act on them directly or through the
 * bundle that `services()` returns. Asynchronous steps go through `runTask`, which spins the event
 * loop until the coroutine ends and throws after 20 seconds or on the coroutine's own error.
 * `write` stores fixtures through the same `library` that playback, analysis and the recorder use,
 * so they need no recorder run.
 */
#pragma once

// The recording engine's long-lived services over a temporary recordings
// folder and an open project on a test broker, for the recorder screens'
// tests: what the service registry holds in the program.

#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "mosquitto_broker.h"
#include "run_task.h"

#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

namespace test_support {

// What a fixture recording holds.
struct FixtureRecording {
    QString name;
    QString id;
    DateTime startedAt = DateTime::local(2024, 6, 1, 12, 0, 0);
    // Goes into the header before any message is written, while `footerProject` is passed only at
    // the finish, so the two may differ or be absent independently.
    std::optional<QString> headerProject;
    std::optional<QString> footerProject;
    // (offset in microseconds, topic, payload)
    std::vector<std::tuple<qint64, QString, QByteArray>> messages;
    // Passed on as given, not derived from `messages`: with a last offset of 5,000,000 and this
    // left at 0, the recording is finished with a duration of 0.
    qint64 durationMicros = 0;
    QList<Bookmark> bookmarks;
};

// Member order matters: `folder` precedes `library`, and both precede the services built on them,
// because members are constructed in this order and destroyed in reverse.
class RecorderWorld {
public:
    QTemporaryDir folder;
    MqttAdapter adapter;
    ProjectManager projects{[this] { return adapter.disconnect(); }};
    RecordingLibrary library{std::make_unique<FolderRecordingStore>(folder.path())};
    std::unique_ptr<RecorderService> recorder;
    // Read through the lambda below at each call, so a test can change it after construction.
    double simulatorRate = 0;
    PlaybackService playback{library, adapter, projects, [this] { return simulatorRate; }};
    RecordingAnalysisService analysis{library};

    RecorderWorld() {
        RecorderService::Options options;
        options.projectManager = &projects;
        recorder = std::make_unique<RecorderService>(
            library, []() -> QCoro::Task<QString> { co_return QStringLiteral("9.9.9"); }, options);
    }
    ~RecorderWorld() {
        // A recording still under way is stopped to its end before `dispose`, while the library
        // and its folder still exist.
        if (recorder->state() != RecorderState::idle) runTask(recorder->stop());
        recorder->dispose();
    }

    RecorderServices services() { return RecorderServices{*recorder, playback, library, projects, adapter, analysis}; }

    // Opens a project named `name` on the broker, with these subscriptions.
    std::shared_ptr<Project> openProject(const QString& name, const MosquittoBroker* broker = nullptr,
                                         std::vector<TopicSubscription> subscriptions = {}) {
        // Without a broker the settings carry port 1.
        MqttSettings settings(MosquittoBroker::host(), QStringLiteral("recorder-world"), broker ? broker->tcpPort() : 1);
        auto project = std::make_shared<Project>(settings, name);
        project->topicSubscriptions = std::move(subscriptions);
        runTask(projects.openProject(project));
        return project;
    }

    // Writes a finished recording through the library; answers its listing.
    RecordingInfo write(const FixtureRecording& fixture) {
        auto file = runTask(library.create(fixture.name, fixture.startedAt));
        // Taken now because `file` is moved into the writer below; the name is needed again to
        // find the listing.
        const QString fileName = file->name();
        RecordingHeader header(QStringLiteral("9.9.9"), QStringLiteral("localhost:1883"), QStringLiteral("fixture"),
                               {}, fixture.id, MqttProtocolVersion::v5, fixture.startedAt);
        header.projectName = fixture.headerProject;
        auto writer = runTask(RecordingWriter::start(std::move(file), header));
        for (const auto& [offset, topic, payload] : fixture.messages) {
            RecordedMessage m;
            m.offsetMicros = offset;
            m.topic = topic;
            m.payload = payload;
            m.payloadLength = payload.size();
            writer->addMessage(m);
        }
        runTask(writer->finish(fixture.durationMicros, fixture.name, fixture.bookmarks, {}, fixture.footerProject));
        library.finishedWriting(fileName);
        for (const RecordingInfo& info : runTask(library.list())) {
            if (info.file == fileName) return info;
        }
        // No listing matched the file name: the caller gets a default-constructed info, not an
        // error.
        return {};
    }
};

}  // namespace test_support

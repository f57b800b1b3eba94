/*
 * Saves the messages in a source's buffer as a recording, together with the open project's name,
 * subscriptions and connection settings. saveAsRecording() gathers all of this before it first
 * waits, then hands it to the recorder. saveBufferAs() starts that task without waiting for it and
 * reports the outcome through one of two signals.
 */
#include "app/message_viewer/widgets/buffer_saver.h"

#include "app/messages/message_source.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/recording_info.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QPointer>
#include <exception>
#include <optional>
#include <utility>

// Without a recorder, saveAsRecording() looks one up at each call, so the service need not be
// registered yet here. The source and the project manager are held by reference and must outlive
// the saver.
BufferSaver::BufferSaver(MessageSource& source, ProjectManager& projects, RecorderService* recorder, QObject* parent)
    : VlmChangeNotifier(parent), _source(source), _projects(projects), _recorder(recorder) {}

// A condition for the caller to ask about; saveAsRecording() does not check it and also runs
// without a project, then with no filters or project name.
bool BufferSaver::canSaveAsRecording() const {
    return _source.isLive() && _projects.currentProject() && _source.messageBuffer().length() > 0;
}

QString BufferSaver::defaultRecordingName() const {
    const auto& project = _projects.currentProject();
    return project ? project->name : QStringLiteral("Topic viewer");
}

qint64 BufferSaver::droppedCount() const { return _source.messageBuffer().droppedCount(); }
qint64 BufferSaver::messageCount() const { return _source.messageBuffer().length(); }

QCoro::Task<RecordingInfo> BufferSaver::saveAsRecording(QString name) {
    RecorderService& recorder = _recorder ? *_recorder : ServiceRegistry::instance().get<RecorderService>();
    const auto& buffer = _source.messageBuffer();
    QList<ReceivedMqttMessagePtr> messages;
    // Collects the message pointers before the co_await, so messages that arrive or a clear during
    // the save do not change what is saved.
    messages.reserve(buffer.length());
    for (qsizetype i = 0; i < buffer.length(); ++i) messages.append(buffer.at(i));
    QList<RecorderFilter> filters;
    std::optional<QString> projectName;
    MqttSettings settings;
    if (const auto project = _projects.currentProject()) {
        for (const TopicSubscription& subscription : project->topicSubscriptions) {
            RecorderFilter filter;
            filter.filter = TopicSubscription::topicFilterOf(subscription.topic);
            filter.qos = subscription.qos;
            filter.color = subscription.color;
            filters.append(filter);
        }
        projectName = project->name;
        settings = project->mqttSettings.copy();
    }
    RecordingInfo info = co_await recorder.saveMessages(std::move(name), std::move(messages), std::move(filters),
                                                        std::move(projectName), std::move(settings));
    co_return info;
}

void BufferSaver::saveBufferAs(const QString& name) {
    const QPointer<BufferSaver> self(this);
    // Taken in the same turn as the collected messages, because a QCoro task runs at once up to
    // its first wait; the number raised later therefore matches the recording.
    const qint64 count = _source.messageBuffer().length();
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine, while captures would vanish with the temporary lambda at the end of the
    // statement.
    [](QPointer<BufferSaver> self, QString name, qint64 count) -> QCoro::Task<> {
        QString error;
        try {
            co_await self->saveAsRecording(name);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        // The saver may have been deleted during the save; then there is nobody to raise a signal.
        if (!self) co_return;
        if (error.isEmpty())
            Q_EMIT self->recordingSaved(name, count);
        else
            Q_EMIT self->recordingSaveFailed(error);
    }(self, name, count);
}

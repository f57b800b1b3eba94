#pragma once

#include "app/common/utils/clock.h"
#include "app/documentation/side_run_state.h"
#include "app/documentation/engine/discovery_merger.h"
#include "app/documentation/engine/doc_index.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/mqtt/side_connection.h"
#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/recorder_filter.h"
#include "app/recorder/storage/recording_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class DocumentationAnalyzer;
class MessageSource;
class ProjectManager;
class RecordingLibrary;

using DiscoveryState = SideRunState;
// "DiscoveryState.running"
QString printedDiscoveryState(DiscoveryState state);

struct DiscoveryErrorEventArgs {
    QString message;
};

// Runs one discovery at a time: the broker's traffic on a side connection of
// its own (tag "doc"), the message viewer's buffer or a recording, fed
// through the run's filters into a traffic analyzer. When the run ends it
// builds the result against the documentation, keeps it for review and
// announces it; `apply` writes a reviewed result into the open project's
// documentation.
class DiscoveryService : public QObject {
    Q_OBJECT
public:
    // A retained message this soon after the filters were subscribed belongs
    // to the broker's retained snapshot.
    static constexpr qint64 kSnapshotWindowMicros = 2'000'000;

    struct Options {
        SideConnection::ConnectionFactory connectionFactory;  // MqttAdapter's own by default
        bool reconnect = true;
        // Takes the project manager from the service registry and follows
        // its closing; the command line goes without.
        bool withProjects = true;
        ProjectManager* projects = nullptr;   // instead of the registry's
        MessageSource* messages = nullptr;    // the buffer a buffer run reads
        const Clock* clock = nullptr;         // the run's stopwatch; the system clock by default
    };

    explicit DiscoveryService(QObject* parent = nullptr) : DiscoveryService(Options(), parent) {}
    explicit DiscoveryService(Options options, QObject* parent = nullptr);
    ~DiscoveryService() override;

    // The number of messages in the buffer that a buffer run reads; 0 without one.
    qint64 bufferedMessages() const;

    // Starts a run. Completes once a live run is connected and has sent its
    // subscriptions, at once for the other sources, whose reading goes on.
    // Throws StateError when a run is under way ("A discovery is already
    // running") or nothing to compare with or connect to is there
    // ("Discovery needs an open project"), ArgumentError without an
    // including filter; a failed connection's error reaches the caller.
    QCoro::Task<> start(DiscoverySettings settings, std::optional<RecordingInfo> recording, DiscoverySource source,
                        std::optional<MqttSettings> broker = std::nullopt, TopicDocumentation* documentation = nullptr,
                        RecordingLibrary* library = nullptr);
    // Ends the run: a live run is finished with its result; a recording or
    // buffer run ends at its next message; a connecting run is cancelled.
    QCoro::Task<> stop();
    // Writes a reviewed result into the open project's documentation; the
    // paths that could not be added. Empty without an open project.
    QStringList apply(DiscoveryResult& result);
    // Stops following the project manager and cancels a run under way.
    void dispose();

    DiscoveryState state() const { return _state; }
    const std::optional<DiscoverySettings>& settings() const { return _settings; }
    DiscoverySource source() const { return _source; }
    const DocumentationAnalyzer* analyzer() const { return _analyzer.get(); }
    DiscoveryResult* lastResult() const { return _lastResult.get(); }
    qint64 newTopicCount() const { return _newTopicCount; }
    bool connectionLost() const { return _connectionLost; }
    // After a recording was read to its end: where its records stopped short
    // of the end the file gives them (a damaged file), else none; and the
    // messages read before that.
    const std::optional<RecordsDamage>& recordingDamage() const { return _recordingDamage; }
    qint64 messagesRead() const { return _read; }
    const QStringList& errors() const { return _errors; }
    // 0…1, or none while idle or when nothing tells.
    std::optional<double> progress() const;
    qint64 elapsedMicros() const { return _stopwatch ? _stopwatch->elapsedMicros() : 0; }
    qint64 topicCount() const;
    int reconnectAttempt() const { return _connection ? _connection->reconnectAttempt() : 0; }

Q_SIGNALS:
    void stateChangedEvent();
    void tickEvent();
    void resultEvent();
    void errorEvent(const DiscoveryErrorEventArgs& args);

private:
    QCoro::Task<> _liveStart(std::shared_ptr<DocumentationAnalyzer> run, MqttSettings broker);
    void _subscribe(MqttAdapter& adapter);
    void _onLiveMessage(const ReceivedMqttMessagePtr& message);
    void _onDisconnected();
    void _intake(const RecordedMessage& message, const DateTime& time);
    QCoro::Task<> _readBuffer(std::shared_ptr<DocumentationAnalyzer> run);
    QCoro::Task<> _readRecording(std::shared_ptr<DocumentationAnalyzer> run, RecordingInfo recording);
    void _finish();
    void _cancel();
    void _closeConnection();
    void _startTick();
    void _setState(DiscoveryState state);
    void _error(const QString& message);
    TopicDocumentation* _openDocumentation() const;

    SideConnection::ConnectionFactory _connectionFactory;
    bool _reconnect;
    ProjectManager* _projects = nullptr;
    MessageSource* _messages = nullptr;
    const Clock* _clock;

    DiscoveryState _state = DiscoveryState::idle;
    std::optional<DiscoverySettings> _settings;
    DiscoverySource _source = DiscoverySource::live;
    std::shared_ptr<DocumentationAnalyzer> _analyzer;
    std::shared_ptr<SideConnection> _connection;
    // The connection while it connects: a cancel closes it, which ends the connect.
    std::shared_ptr<SideConnection> _connecting;
    QList<QMetaObject::Connection> _connectionEvents;
    std::optional<DocIndex> _startIndex;
    std::vector<RecorderFilter> _filters;
    QStringList _ignoreFilters;
    QStringList _errors;
    bool _mqtt5 = true;
    TopicDocumentation* _documentation = nullptr;
    RecordingLibrary* _library = nullptr;
    bool _connectionLost = false;
    std::unique_ptr<Stopwatch> _stopwatch;
    qint64 _subscriptionTime = 0;
    qint64 _newTopicCount = 0;
    qint64 _total = 0;
    std::optional<RecordsDamage> _recordingDamage;
    qint64 _read = 0;
    bool _stopRequested = false;
    std::unique_ptr<QTimer> _durationTimer;
    std::unique_ptr<QTimer> _tickTimer;
    bool _finishing = false;
    std::unique_ptr<DiscoveryResult> _lastResult;
    QMetaObject::Connection _projectClosed;
};

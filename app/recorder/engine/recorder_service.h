#pragma once

#include "app/common/utils/async_lock.h"
#include "app/common/utils/clock.h"
#include "app/common/utils/date_time.h"
#include "app/messages/topic_color.h"
#include "app/messages/topic_subscription.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/mqtt/side_connection.h"
#include "app/mqtt/subscribe_failed_event_args.h"
#include "app/project/project_manager.h"
#include "app/recorder/engine/recorder_error_event_args.h"
#include "app/recorder/engine/recorder_state.h"
#include "app/recorder/engine/recording_finished_event_args.h"
#include "app/recorder/engine/recording_ring.h"
#include "app/recorder/engine/recording_stop_reason.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/format/recording_summary.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/format/summary_builder.h"
#include "app/model/recording/recorder_config.h"
#include "app/model/recording/recorder_filter.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/storage/recording_library.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Records a broker's traffic into recording files of the library, over a
// side connection of its own: at once, from a start condition with a
// pre-roll kept in memory, or as a flight recorder that keeps a window of
// traffic in memory and writes it out when a save is asked for. One
// recording at a time; every stop, for whatever reason, ends in one finish.
class RecorderService : public QObject {
    Q_OBJECT

public:
    using AppVersion = std::function<QCoro::Task<QString>()>;
    // Asks the user whether a running recording may be stopped; none counts as yes.
    using CloseConfirmation = std::function<QCoro::Task<std::optional<bool>>()>;

    struct Options {
        SideConnection::ConnectionFactory connectionFactory;  // none: a plain MqttAdapter
        bool reconnect = true;
        // Take the project manager from the service registry (unless given
        // below), guard its close and stop on its closed event.
        bool withProjects = true;
        ProjectManager* projectManager = nullptr;
        const Clock* clock = nullptr;  // none: the system clock
    };

    static constexpr qint64 kPreRollMaxBytes = 209'715'200;  // 200 MiB
    static constexpr qint64 kSnapshotWindowMicros = 2'000'000;
    static constexpr qint64 kTickMicros = 1'000'000;
    static constexpr qint64 kStatsDebounceMicros = 500'000;

    RecorderService(RecordingLibrary& library, AppVersion appVersion, Options options, QObject* parent = nullptr);
    RecorderService(RecordingLibrary& library, AppVersion appVersion) : RecorderService(library, std::move(appVersion), Options{}) {}
    ~RecorderService() override;

    CloseConfirmation closeConfirmation;

    // Completes once the recording runs or waits for its start condition.
    // Throws StateError "A recording is already running" unless idle, and
    // "Recording needs an open project" without project and settings; a
    // failure to connect or to create the file is passed on. A stop while
    // connecting cancels it, and it then completes without error.
    QCoro::Task<> start(RecorderConfig config, std::optional<QString> projectName = std::nullopt,
                        std::optional<MqttSettings> settings = std::nullopt);
    // Stops with the reason `user`; the kept file, or none. Never fails.
    QCoro::Task<std::optional<RecordingInfo>> stop();
    // Writes the messages, ordered by arrival, as a new recording of origin
    // viewerBuffer. Throws StateError "There are no messages to save"; any
    // later failure deletes the file and is passed on. Raises no event.
    QCoro::Task<RecordingInfo> saveMessages(QString name, QList<ReceivedMqttMessagePtr> messages,
                                            QList<RecorderFilter> filters, std::optional<QString> projectName,
                                            MqttSettings settings);

    // A bookmark at the stopwatch's present offset; only while waiting,
    // recording or reconnecting.
    void addBookmark(const QString& label);
    QList<Bookmark> bookmarks() const { return _bookmarks; }
    std::chrono::microseconds elapsed() const;
    std::chrono::microseconds flightSpan() const;
    QList<RecorderFilter> filters() const { return QList<RecorderFilter>(_filters.begin(), _filters.end()); }
    std::optional<TopicColor> colorOf(const QString& topic);
    std::optional<RecordingSummary> liveSummary() const;
    bool canSaveFlight() const;
    bool flightSavePending() const { return _flightSaveTimer != nullptr; }
    int reconnectAttempt() const { return _activeConnection ? _activeConnection->reconnectAttempt() : 0; }

    RecorderState state() const { return _state; }
    // While reconnecting: the state that the connection was lost in
    // (`waiting` or `recording`).
    RecorderState stateBeforeLoss() const { return _stateBeforeLoss; }
    const std::optional<RecorderConfig>& config() const { return _config; }
    qint64 received() const { return _received; }
    qint64 excluded() const { return _excluded; }
    int saves() const { return _saves; }
    const DateTime& startTime() const { return _startTime; }

    qint64 storedBytes() const;
    qint64 storedMessages() const;
    bool isFlightRecorder() const { return _config && _config->mode == RecorderMode::flightRecorder; }

    // Schedules a flight save after the flight post-roll (the screens' save command).
    void requestFlightSave();
    QCoro::Task<bool> _canCloseProject();
    // Detaches from the project manager.
    void dispose();

    // The effective filters: includes that no other include covers, each
    // coloured (its own colour, else that of the project subscription of the
    // same filter, shared prefix removed, else a random default colour),
    // then the excludes without colour.
    static std::vector<RecorderFilter> _withColors(const std::vector<RecorderFilter>& filters,
                                                   const std::vector<TopicSubscription>& subscriptions);
    bool _isSnapshotTime(qint64 offsetMicros) const;
    bool _isResentRetained(qint64 offsetMicros) const;

Q_SIGNALS:
    void changedEvent();
    void statsEvent();
    void finishedEvent(const RecordingFinishedEventArgs& args);
    void flightSavedEvent(const RecordingFinishedEventArgs& args);
    void errorEvent(const RecorderErrorEventArgs& args);

private:
    using ItemList = QList<RecordingRingItem>;
    struct StopRun {
        AsyncLock done;  // held until the finish has completed
        std::optional<RecordingInfo> result;
    };

    qint64 _now() const { return _stopwatch ? _stopwatch->elapsedMicros() : 0; }
    void _subscribe(MqttAdapter& adapter);
    void _onMessage(const ReceivedMqttMessagePtr& message);
    void _onConnectionLost();
    void _onReconnecting();
    void _onReconnected();
    void _onSubscribeFailed(const SubscribeFailedEventArgs& args);
    void _onProjectClosed();
    void _trigger(qint64 triggerOffset);
    QCoro::Task<> _openTriggered();
    void _write(const RecordingRingItem& item);
    void _flush();
    QCoro::Task<> _runFlush();
    void _checkLimits();
    void _onStopCondition();
    void _startDurationTimer();
    void _onTick();
    void _markStatsDirty();
    QCoro::Task<> _saveFlight();
    bool _maxSavesReached() const;
    QCoro::Task<std::unique_ptr<RecordingWriter>> _createWriter(QString name, DateTime startTime, RecordingOrigin origin);
    QCoro::Task<> _discard(std::unique_ptr<RecordingWriter> writer);
    void _addMarker(const QString& kind);
    QList<Bookmark> _bookmarksBetween(qint64 from, qint64 to) const;
    QCoro::Task<std::optional<RecordingInfo>> _stop(RecordingStopReason reason);
    QCoro::Task<> _finish(std::shared_ptr<StopRun> run, RecordingStopReason reason);
    void _cancelStart(RecordingStopReason reason);
    void _detachConnection();
    void _clearSession();
    void _setState(RecorderState state);
    void _error(const QString& message);
    std::unique_ptr<ClockTimer> _singleShot(qint64 micros, std::function<void()> action);
    static void _dropTimer(std::unique_ptr<ClockTimer>& timer);

    RecordingLibrary& _library;
    AppVersion _appVersion;
    SideConnection::ConnectionFactory _connectionFactory;
    bool _reconnect;
    ProjectManager* _projectManager = nullptr;
    ProjectManager::CloseGuardHandle _closeGuard;
    QMetaObject::Connection _projectClosedConnection;
    const Clock& _clock;

    RecorderState _state = RecorderState::idle;
    RecorderState _stateBeforeLoss = RecorderState::recording;
    std::optional<RecorderConfig> _config;
    std::vector<RecorderFilter> _filters;
    MqttSettings _settings;
    std::optional<QString> _projectName;
    QString _appVersionText;
    DateTime _startTime;
    std::shared_ptr<SideConnection> _pendingConnection;
    std::shared_ptr<SideConnection> _activeConnection;
    std::unique_ptr<RecordingWriter> _writer;
    qint64 _baseOffset = 0;
    std::optional<ItemList> _pendingItems;
    std::unique_ptr<RecordingRing> _ring;
    std::unique_ptr<SummaryBuilder> _summary;
    QSet<QString> _seenTopics;
    qint64 _subscribedAt = 0;
    bool _resubscribed = false;
    qint64 _received = 0;
    qint64 _excluded = 0;
    int _saves = 0;
    QList<Bookmark> _bookmarks;
    QHash<QString, std::optional<TopicColor>> _colorCache;
    std::unique_ptr<Stopwatch> _stopwatch;
    std::unique_ptr<ClockTimer> _tickTimer;
    std::unique_ptr<ClockTimer> _durationTimer;
    std::unique_ptr<ClockTimer> _postRollTimer;
    std::unique_ptr<ClockTimer> _flightSaveTimer;
    std::unique_ptr<ClockTimer> _statsTimer;
    bool _statsDirty = false;
    AsyncLock _flushing;
    AsyncLock _opening;
    AsyncLock _saving;
    std::shared_ptr<StopRun> _stopInProgress;
};

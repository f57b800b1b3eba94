#pragma once

#include "app/common/utils/clock.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/recorder/engine/playback_rate_exception.h"
#include "app/recorder/engine/recording_player.h"
#include "app/model/recording/playback_options.h"
#include "app/recorder/storage/recording_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class MqttAdapter;
class ProjectManager;
class RecordingLibrary;
class RecordingReader;

// Replays recordings on the main connection, one player at a time. A
// playback at a speed other than 0 whose estimated rate would pass what the
// running simulation leaves of the 1000 messages per second is refused; at
// speed 0 the player keeps to that remainder. A lost main connection and a
// closed project end the playback.
class PlaybackService : public QObject {
    Q_OBJECT
public:
    // The simulator's running rate in messages per second.
    using SimulatorRate = std::function<double()>;

    static constexpr double kBudget = 1000;

    // Takes the main connection and the project manager from the service
    // registry.
    explicit PlaybackService(RecordingLibrary& library, SimulatorRate simulatorRate = {}, QObject* parent = nullptr);
    PlaybackService(RecordingLibrary& library, MqttAdapter& adapter, ProjectManager& projects,
                    SimulatorRate simulatorRate = {}, const Clock* clock = nullptr, QObject* parent = nullptr);
    ~PlaybackService() override;

    // 1000 minus the simulator's running rate, not below 0.
    double availableRate() const;

    // Resumes the paused player of the recording, or starts the recording
    // anew. Throws PlaybackRateException when refused for its rate.
    QCoro::Task<> play(RecordingInfo recording, PlaybackOptions options);
    void pause();
    QCoro::Task<> step(RecordingInfo recording, PlaybackOptions options);
    QCoro::Task<> stop();
    void setSpeed(double speed);
    void setLoop(bool loop);
    QCoro::Task<> applyOptions(RecordingInfo recording, PlaybackOptions options);
    // Stops the playback of the recording with that id, if it is the current one.
    QCoro::Task<> release(QString recordingId);

    bool isPlayingRecording(const QString& recordingId) const;
    bool isActive() const;
    PlaybackState state() const;
    RecordingPlayer* player() const { return _player; }
    const std::optional<RecordingInfo>& currentRecording() const { return _current; }
    // Where the simulator's running rate comes from; none reads as 0.
    void setSimulatorRate(SimulatorRate simulatorRate) { _simulatorRate = std::move(simulatorRate); }

Q_SIGNALS:
    void changedEvent();
    void stoppedByDisconnectEvent();
    void finishedEvent();

private:
    double _simulatorRateNow() const;
    bool _isCurrent(const RecordingInfo& recording) const;
    QCoro::Task<> _open(RecordingInfo recording, PlaybackOptions options);
    QCoro::Task<> _closePlayer();
    QCoro::Task<> _closeAndNotify();
    void _onChanged();
    void _onFinished();
    void _onConnectionLost();
    void _onDisconnected();
    void _onProjectClosed();
    void _detach(QCoro::Task<> task);

    RecordingLibrary& _library;
    MqttAdapter& _adapter;
    ProjectManager& _projects;
    MqttAdapterPublisher _publisher;
    SimulatorRate _simulatorRate;
    const Clock* _clock;
    QPointer<RecordingPlayer> _player;
    std::shared_ptr<RecordingReader> _reader;
    std::optional<RecordingInfo> _current;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

/*
 * Declares a command that plays a recording to an MQTT broker, and a session object that carries
 * out one such run on an adapter it does not own. The session has room for a single reader and
 * player and, for several instances, for a simulator runner with one recorded device. Its signals
 * let a waiting coroutine learn that the run or a reconnect has ended. The command and the adapter
 * are held by reference, so both must outlive the session.
 */
#pragma once

#include "app/cli/broker_options.h"
#include "app/cli/cli_command.h"
#include "app/cli/cli_reconnector.h"
#include "app/cli/recording_arguments.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/recorder/engine/recording_player.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/playback_options.h"
#include "app/simulator/engine/simulator_runner.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

// "replay": publishes a recording to a broker without a window, once or as
// several instances, until its end, a time limit or Ctrl+C.
class ReplayCommand : public CliCommand {
public:
    static constexpr double kMaxRateLimit = 20000;

    explicit ReplayCommand(CliContext& context);
    QString invocation() const override;
    QCoro::Task<int> run() override;

    PlaybackOptions _playbackOptions(const RecordingInfo& info) const;
    void _printPlan(const RecordingInfo& info, const MqttSettings& settings, const PlaybackOptions& options, int instances,
                    double estimatedRate, double peakRate) const;

    BrokerOptions _broker;
    RecordingArguments _recordings;
};

// One run of the replay command on its connected adapter.
class ReplaySession : public QObject {
    Q_OBJECT
public:
    ReplaySession(ReplayCommand& command, MqttAdapter& adapter, MqttSettings settings, std::shared_ptr<RecordingLibrary> library,
                  RecordingInfo info, double maxRate, PlaybackOptions options, int instances,
                  std::chrono::microseconds statsEvery, bool reconnect);
    ~ReplaySession() override;

    QCoro::Task<int> execute();
    // The position is optional so that "no position given" stays distinct from an explicit 0.
    QCoro::Task<> _startPlayer(std::optional<qint64> startPosition);
    // Several instances play as one recorded device of a simulator runner.
    QCoro::Task<> _startRunner();
    void _onRunStateChanged();
    void _stop(const QString& reason);
    QCoro::Task<> _reconnectLoop();
    qint64 _sent() const;
    void _onDisconnected();
    void _onInterrupt();
    void _printStats();

Q_SIGNALS:
    void doneEvent();
    void _reconnectEnded();

private:
    Output& out() const { return _command.out(); }
    QCoro::Task<> _dropPlayer();

    ReplayCommand& _command;
    MqttAdapter& _adapter;
    // A copy, so unlike the two references above it does not depend on the caller's object staying
    // alive. Members are initialised in declaration order, which makes it ready before
    // _reconnector and _publisher are built.
    MqttSettings _settings;
    CliReconnector _reconnector;
    // Shared ownership keeps the library alive for as long as the session holds it.
    std::shared_ptr<RecordingLibrary> _library;
    RecordingInfo _info;
    double _maxRate;
    PlaybackOptions _options;
    int _instances;
    std::chrono::microseconds _statsEvery;
    bool _reconnect;
    MqttAdapterPublisher _publisher;

    std::optional<QString> _done;
    // Members are destroyed in reverse order, so the player declared below goes before this
    // reader.
    std::unique_ptr<RecordingReader> _reader;
    std::unique_ptr<RecordingPlayer> _player;
    std::unique_ptr<SimulatorRunner> _runner;
    std::optional<SimulatedDevice> _device;
    bool _runnerStarted = false;
    qint64 _sentBefore = 0;
    qint64 _lastSent = 0;
    bool _reconnecting = false;
};

#pragma once

#include "app/cli/broker_options.h"
#include "app/cli/cli_command.h"
#include "app/cli/cli_reconnector.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/recorder/storage/recording_info.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/model/simulation/simulation.h"

#include <QObject>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// "simulate": runs the simulation of a saved project against a broker
// without a window, on a simulator runner of its own, until a time limit,
// Ctrl+C, a lost connection or the end of everything that runs.
class SimulateCommand : public CliCommand {
public:
    static constexpr double kMaxRateLimit = 20000;
    using Pair = std::pair<const SimulatedDevice*, const SimulatedTopic*>;
    // Recorded devices' recordings by device id.
    using Recordings = std::map<QString, RecordingInfo>;

    struct Options {
        std::optional<std::chrono::microseconds> duration;
        double maxRate = 1000;
        std::optional<std::int64_t> seed;
        std::chrono::microseconds statsEvery{0};
        bool reconnect = false;
        bool clearRetained = false;
    };

    explicit SimulateCommand(CliContext& context);
    QCoro::Task<int> run() override;

    Options _parseOptions() const;
    std::vector<SimulatedDevice> _selectDevices(const Simulation& simulation) const;
    const SimulatedDevice& _deviceByName(const Simulation& simulation, const QString& text) const;
    void _validate(const Simulation& simulation, const std::vector<SimulatedDevice>& devices, const std::vector<Pair>& pairs) const;
    QCoro::Task<Recordings> _findRecordings(std::vector<SimulatedDevice> devices);
    void _printPlan(const Project& project, const MqttSettings& settings, const std::vector<SimulatedDevice>& devices,
                    const Recordings& recordings, double estimatedRate) const;
    void _printTopics(const std::vector<SimulatedDevice>& devices, const Recordings& recordings) const;
    static QString _speed(double speed);

    BrokerOptions _broker;
    // The library the recordings were found in; the run opens them through it.
    std::shared_ptr<RecordingLibrary> _library;
};

// One run of the simulate command on its connected adapter.
class SimulateRun : public QObject {
    Q_OBJECT
public:
    SimulateRun(SimulateCommand& command, MqttAdapter& adapter, MqttSettings settings, std::vector<SimulatedDevice> devices,
                SimulateCommand::Options options, SimulateCommand::Recordings recordings);
    ~SimulateRun() override;

    QCoro::Task<int> execute();
    void _finish(const QString& reason);
    void _onTopicError(const TopicErrorEventArgs& args);
    void _onDisconnected();
    void _onRunStateChanged();
    void _onInterrupt();
    void _printStats();
    QCoro::Task<> _reconnect();

Q_SIGNALS:
    void doneEvent();
    void _reconnectEnded();

private:
    Output& out() const { return _command.out(); }
    QCoro::Task<std::unique_ptr<RecordingFile>> _open(RecordedSource source);

    SimulateCommand& _command;
    MqttAdapter& _adapter;
    MqttSettings _settings;
    CliReconnector _reconnector;
    std::vector<SimulatedDevice> _devices;
    std::vector<SimulateCommand::Pair> _pairs;
    SimulateCommand::Options _options;
    SimulateCommand::Recordings _recordings;
    MqttAdapterPublisher _publisher;
    std::unique_ptr<SimulatorRunner> _runner;
    std::optional<QString> _done;
    bool _reconnecting = false;
    qint64 _lastSent = 0;
    bool _wasRunning = false;
    bool _started = false;
};

#pragma once

#include "app/common/utils/clock.h"
#include "app/mqtt/mqtt_message_properties.h"
#include "app/mqtt/publishing_port.h"
#include "app/recorder/format/recording_file.h"
#include "app/recorder/format/recording_footer.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/random_source.h"
#include "app/simulator/engine/simulator_connections.h"
#include "app/simulator/engine/topic_stats.h"
#include "app/model/simulation/simulation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ClockTimer;
class QTimer;
class RecordingPlayer;
class RecordingReader;
class SimulatedFleet;
class SimulatedSparkplugDevice;

// Makes a simulation publish: every instance of a generated topic on a
// schedule of its own (one timer over a queue of planned ticks serves them
// all), a recorded device as one recording player per
// instance, VDA 5050 and Sparkplug B devices through objects of their own.
// It keeps per-topic and per-device statistics and announces what changed
// through four events (statistics at most every 500 ms). It does not check
// the simulation's rate limit: its owner does before it starts anything.
//
// Everything runs on the event loop. Failures of single topics and devices
// never leave the runner: they are stored in the statistics and announced by
// `topicErrorEvent`.
class SimulatorRunner : public QObject {
    Q_OBJECT
public:
    using TopicStats = simulator::TopicStats;
    // Opens the file of a recorded device's recording; fails with
    // FileNotFoundError when the recording is not there.
    using RecordingOpener = std::function<QCoro::Task<std::unique_ptr<RecordingFile>>(const RecordedSource&)>;

    // A recording up to this size is read once into memory; a larger one is
    // mapped once. Either way every instance reads the same bytes.
    static constexpr qint64 kInMemoryLimit = 67'108'864;
    static constexpr qint64 kMaxStaggerMicros = 10'000'000;
    static constexpr qint64 kStatsFlushMs = 500;
    static constexpr int kDescribedPayloadBytes = 200;

    struct Options {
        std::optional<std::int64_t> seed;
        std::optional<SimulatorConnections> connections;
        // The time source (start times, ticks, timers); the system clock
        // with the event loop's precise timers when none.
        const Clock* clock = nullptr;
    };

    SimulatorRunner(SimulatorPublisher& publisher, RecordingOpener openRecording, Options options, QObject* parent = nullptr);
    SimulatorRunner(SimulatorPublisher& publisher, RecordingOpener openRecording, QObject* parent = nullptr)
        : SimulatorRunner(publisher, std::move(openRecording), Options{}, parent) {}
    ~SimulatorRunner() override;

    SimulatorPublisher& publisher() const { return _publisher; }
    std::optional<std::int64_t> seed() const { return _seed; }
    const std::optional<SimulatorConnections>& connections() const { return _connections; }

    // ---- starting and stopping ----
    // Starts the listed topics of a generated device in order (a running
    // topic is restarted), then one changedEvent.
    void start(const SimulatedDevice& device, const std::vector<SimulatedTopic>& topics);
    void startDevice(const SimulatedDevice& device);
    // Every device in list order (running ones are restarted), then one changedEvent.
    void startAll(const Simulation& simulation);
    // Completes when the device runs or its start was refused, failed or
    // superseded; never throws.
    QCoro::Task<> startRecorded(SimulatedDevice device);

    void stopTopics(const QStringList& topicIds);
    void stopTopic(const QString& topicId) { stopTopics({topicId}); }
    void stopDevice(const SimulatedDevice& device);
    // Stops everything; statistics and the last fleets and Sparkplug devices stay.
    void stopAll();
    // stopAll, then forgets every statistic, played topic list and last
    // fleet or Sparkplug device, and raises statsChangedEvent.
    void reset();
    // stopAll and no statistics flush afterwards; the runner is not used again.
    void dispose();

    // ---- retained messages the simulation left ----
    // One empty retained message per instance of every retaining topic, in
    // pair order and ascending instance order, at the topic's QoS; the
    // number sent. 0 and nothing sent while the publisher is not connected.
    int clearRetained(const std::vector<std::pair<const SimulatedDevice*, const SimulatedTopic*>>& pairs);
    // Empty retained messages at QoS 1 for the STATE of every simulated
    // primary host, then for the connection topic of every robot; the
    // number sent, 0 while not connected.
    int clearRetainedConnections(const std::vector<SimulatedDevice>& devices);

    // ---- queries ----
    bool isRunning(const QString& topicId) const { return _topicRuns.count(topicId) > 0; }
    QStringList runningTopicIds() const;
    bool isDeviceRunning(const QString& deviceId) const;
    bool isAnyRunning() const;
    // Messages per second of everything that runs.
    double runningRate() const;

    TopicRunState stateOf(const QString& topicId) const;
    TopicStats& statsOf(const QString& key) { return _topicStats[key]; }
    TopicStats& deviceStatsOf(const QString& deviceId) { return _deviceStats[deviceId]; }
    TopicStats& recordedStatsOf(const QString& deviceId, const QString& recordedTopic) {
        return statsOf(recordedKey(deviceId, recordedTopic));
    }
    // Topic statistics plus the counts of the last fleets and Sparkplug
    // devices; device statistics count the same messages again and are left out.
    qint64 totalSent() const;
    int errorCount() const;

    SimulatedFleet* fleetOf(const QString& deviceId) const;
    SimulatedSparkplugDevice* sparkplugOf(const QString& deviceId) const;

    // The position in microseconds of the first instance's player; none
    // without a recorded run or players.
    std::optional<qint64> positionOf(const QString& deviceId) const;
    // The recorded topics that the device's last replay plays, in the
    // footer's order; none when none was built since the last reset.
    std::optional<QStringList> playedTopicsOf(const QString& deviceId) const;

    static QString recordedKey(const QString& deviceId, const QString& recordedTopic) {
        return deviceId + QLatin1Char('|') + recordedTopic;
    }

    // ---- shared with tests and the recorded-device code ----
    // The seed of one random source: from the seed's low 32 bits, each step
    // (h × 31 + code unit) kept to 31 bits, last (h × 31 + n).
    static std::uint32_t seedFor(std::int64_t seed, const QString& id, qint64 n);
    // One interval in milliseconds: minMs plus an integer draw below
    // (max(minMs, maxMs) − minMs + 1); so always minMs when maxMs is below it.
    static qint64 intervalDraw(const PublishInterval& interval, RandomSource& random);
    // The planned time of an instance's next tick after the one planned for
    // `due` ran at `now`: one interval after `due`, so that lateness does not
    // add up. An instance whose next tick would be due already (it fell an
    // interval or more behind: a stalled loop, a suspended machine) starts
    // again from now instead of catching up with a burst: its next tick is
    // the first one after now on its own grid, so it keeps its place among
    // the other instances.
    static qint64 nextDue(qint64 due, qint64 intervalMicros, qint64 now);
    // Delays are armed in whole milliseconds: the nearest one, 0 allowed.
    static qint64 roundToMillis(qint64 micros);
    // The stagger window of a replay: played topics × duration ÷ their
    // messages, at most 10 s; 0 when nothing is played.
    static qint64 staggerOf(const RecordingFooter& footer, const QStringList& playedTopics);
    // "<binary 0.2 KB>" for a payload over 200 bytes or not UTF-8, else its text.
    static QString describeRecorded(const QByteArray& payload, qint64 payloadLength);

Q_SIGNALS:
    // What runs changed, or a device error.
    void changedEvent();
    // Statistics changed; at most once every 500 ms.
    void statsChangedEvent();
    // The first failed publication after a successful one.
    void connectionLostEvent();
    void topicErrorEvent(const TopicErrorEventArgs& args);

private:
    struct InstanceRun;
    struct TopicRun;
    struct RecordedRun;

    void _startTopics(const SimulatedDevice& device, std::vector<SimulatedTopic> topics);
    void _startTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    void _startDevice(const SimulatedDevice& device);
    // VDA 5050 and Sparkplug B devices run through objects of their own,
    // which these start and stop.
    void _startFleet(const SimulatedDevice& device);
    void _startSparkplug(const SimulatedDevice& device);
    void _stopFleet(const QString& deviceId, bool publishOffline);
    // Publishes one JSON message of a fleet (content type JSON on MQTT 5);
    // whether it went out.
    bool _publishJson(const QString& deviceId, const QString& topic, const ordered_json& json, MqttQos qos, bool retain);
    void _stopSparkplug(const QString& deviceId);
    // An empty retained message without properties; whether it went out.
    bool _clearOne(const QString& topic, MqttQos qos);
    QCoro::Task<> _runSparkplug(SimulatedDevice device, std::shared_ptr<SimulatedSparkplugDevice> sparkplug);

    // One planned tick of an instance; the queue is a heap, earliest first,
    // ties in the order they were planned.
    struct Tick {
        qint64 due = 0;
        quint64 order = 0;
        TopicRun* run = nullptr;
        std::size_t index = 0;
        bool operator>(const Tick& other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    // Every tick whose planned time has come, earliest first, then the timer
    // for the next one.
    void _fireDue();
    void _fire(TopicRun& run, std::size_t index, qint64 due);
    void _publish(const TopicRun& run, const InstanceRun& instance, const GeneratedValue& value);
    std::optional<MqttMessageProperties> _propertiesOf(const SimulatedTopic& topic, const InstanceRun& instance,
                                                       const GeneratedValue& value) const;
    qint64 _sampleInterval(const PublishInterval& interval) { return intervalDraw(interval, _random); }
    void _plan(TopicRun& run, std::size_t index, qint64 due);
    void _armTicks();
    void _removeTopicRun(const QString& topicId);

    void _playRecorded(const SimulatedDevice& device, std::vector<std::unique_ptr<RecordingReader>>& readers);
    void _recordedPublished(const QString& deviceId, qint64 instance, const QByteArray& payload, qint64 payloadLength,
                            const QString& recordedTopic);
    void _recordedFinished(const RecordedRun* run);
    void _removeRecordedRun(const QString& deviceId);

    void _markStatsDirty();
    void _flushStats();
    void _reportError(const QString& device, const QString& topic, const QString& message);
    void _setGeneratorError(const SimulatedDevice& device, const SimulatedTopic& topic, const GeneratorException& error);
    void _setDeviceError(const SimulatedDevice& device, SimulationIssueKind kind, const QString& message, const QString& detail);
    void _setStartFailed(const SimulatedDevice& device, const QString& failure);
    void _reportConnectionLost();

    qint64 _now() const { return _clock->nowMicros(); }
    // Monotonic microseconds since the runner was made: the time base of
    // planned ticks, which a change of the wall clock does not move.
    qint64 _steadyNow() const { return _steady->elapsedMicros(); }
    // A one-shot timer on the runner's clock: on the system clock a precise
    // timer of the event loop (whole milliseconds, never early), or, to the
    // microsecond, the clock's own precise timer.
    struct Timer;
    std::unique_ptr<Timer> _newTimer(std::function<void()> onTimeout, bool toTheMicrosecond = false);

    SimulatorPublisher& _publisher;
    std::optional<std::int64_t> _seed;
    RandomSource _random;
    RecordingOpener _openRecording;
    std::optional<SimulatorConnections> _connections;
    const Clock* _clock;
    bool _systemClock;
    std::unique_ptr<Stopwatch> _steady;

    std::map<QString, std::shared_ptr<TopicRun>> _topicRuns;
    std::map<QString, std::shared_ptr<RecordedRun>> _recordedRuns;
    std::map<QString, std::shared_ptr<int>> _startTokens;
    std::map<QString, std::shared_ptr<SimulatedFleet>> _fleets;
    std::map<QString, std::shared_ptr<SimulatedFleet>> _lastFleets;
    std::map<QString, std::shared_ptr<SimulatedSparkplugDevice>> _sparkplugDevices;
    std::map<QString, std::shared_ptr<SimulatedSparkplugDevice>> _lastSparkplugDevices;
    std::map<QString, QStringList> _playedTopics;
    std::map<QString, TopicStats> _topicStats;
    std::map<QString, TopicStats> _deviceStats;
    std::unique_ptr<Timer> _flushTimer;
    std::vector<Tick> _ticks;
    quint64 _tickOrder = 0;
    std::unique_ptr<Timer> _tickTimer;
    // The planned time the tick timer is armed for; none while it is not.
    std::optional<qint64> _armedFor;
    bool _statsDirty = false;
    bool _lostReported = false;
    // Expires with the runner: asynchronous starts test it after each wait.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

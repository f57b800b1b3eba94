#pragma once

#include "app/common/utils/clock.h"
#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/sparkplug/spb_payload.h"
#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/random_source.h"
#include "app/model/simulation/sparkplug_source.h"
#include "app/simulator/sparkplug/sparkplug_fault.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class MqttAdapter;

enum class EdgeNodeState { stopped, connecting, waitingForHost, online, reconnecting };

inline constexpr EnumNames<EdgeNodeState, 5> kEdgeNodeStateNames({{
    {EdgeNodeState::stopped, "stopped"},
    {EdgeNodeState::connecting, "connecting"},
    {EdgeNodeState::waitingForHost, "waitingForHost"},
    {EdgeNodeState::online, "online"},
    {EdgeNodeState::reconnecting, "reconnecting"},
}});

// One simulated Sparkplug B edge node: one instance of a Sparkplug device,
// on a broker connection of its own whose last will is its NDEATH. It
// expands the source into devices and metrics, keeps the session (bdSeq per
// connection attempt, seq per message), waits for the primary host when one
// is named, publishes births, data of changed metrics and deaths, answers
// rebirth and write commands, reconnects on its own (1, 2, 5, 10, 30 s) and
// breaks the rules on request (`inject`).
//
// Everything runs on the event loop; the timers come from the clock, so
// tests drive them on a test clock. Nothing from the broker (commands,
// STATE) can stop the node: what does not read is dropped.
class SimulatedEdgeNode : public QObject {
    Q_OBJECT
public:
    using AdapterFactory = std::function<std::unique_ptr<MqttAdapter>()>;

    // The largest command or STATE payload that is read at all; larger ones
    // are dropped unread.
    static constexpr qsizetype kMaxIncomingBytes = 1 << 20;
    // The alias of the "Node Control/Rebirth" metric; the node's own
    // metrics take 1 and up.
    static constexpr qint64 kRebirthAlias = 0;
    static constexpr qint64 kUnknownAlias = 65000;
    static constexpr qint64 kLeaveRetryMs = 1000;
    // The automatic delays between connection attempts; the last repeats.
    static const std::vector<qint64>& backOffMs();

    // Throws GeneratorException when a metric's generator cannot be made.
    SimulatedEdgeNode(const SparkplugSource& source, AdapterFactory adapterFactory, const QString& deviceName,
                      qint64 instance, std::shared_ptr<RandomSource> random, MqttSettings settings,
                      const DateTime& startTime, const Clock* clock = nullptr, QObject* parent = nullptr);
    ~SimulatedEdgeNode() override;

    // Connects (once); never fails: errors lead to retries.
    void start();
    // Ends the session for good: NDEATH when online, then a normal
    // DISCONNECT (so the broker drops the will). Completes when the
    // DISCONNECT has gone out.
    QCoro::Task<> stop();

    const SparkplugSource& source() const { return _source; }
    const MqttSettings& settings() const { return _settings; }
    const QString& groupId() const { return _groupId; }
    const QString& edgeNodeId() const { return _edgeNodeId; }
    EdgeNodeState state() const { return _state; }
    int bdSeq() const { return _bdSeq; }
    int seq() const { return _seq; }
    qint64 sent() const { return _sent; }

    QStringList deviceIds() const;
    bool isDeviceOnline(const QString& deviceId) const;
    // DBIRTH or DDEATH of one device; only the flag while not online.
    void setDeviceOnline(const QString& deviceId, bool online);

    bool isFaultAvailable(SparkplugFault fault) const;
    bool isFaultActive(SparkplugFault fault) const;
    void inject(SparkplugFault fault);

    QString nodeTopic(const QString& verb) const;
    QString deviceTopic(const QString& verb, const QString& deviceId) const;
    std::optional<QString> hostTopic() const { return _hostTopic; }

    // Called after each counted message.
    std::function<void()> onSent;

    // The gzip form (zlib, window bits 31) of the bytes.
    static QByteArray gzip(const QByteArray& bytes);
    // The NDEATH payload, also the will's.
    static QByteArray deathPayload(qint64 bdSeq);

Q_SIGNALS:
    // The state, a device's flag or a fault changed.
    void changed();

private:
    struct Metric {
        SparkplugMetricSpec definition;
        std::optional<qint64> alias;
        std::unique_ptr<GeneratorInstance> instance;
        SpbValue value;
        SpbValue lastSent;
        bool held = false;
    };
    struct Device {
        QString id;
        std::vector<Metric*> metrics;
        bool online = true;
    };

    QCoro::Task<> _connect();
    void _onHostState(const QByteArray& payload);
    void _leave(std::optional<qint64> withBdSeq = std::nullopt);
    void _scheduleRetry(std::optional<qint64> delayMs = std::nullopt);
    void _onDisconnected();
    void _detach();
    // Detaches the adapter and disconnects it with DISCONNECT; the task
    // completes when that is done.
    QCoro::Task<> _close();
    void _setState(EdgeNodeState state);

    int _takeSeq();
    qint64 _nowMs() const;
    void _publish(const QString& topic, SpbPayload payload);
    void _publishDeath(std::optional<qint64> withBdSeq = std::nullopt);
    void _counted();
    void _birth();
    void _deviceBirth(Device& device);
    SpbMetric _definition(Metric& metric, qint64 t);
    SpbMetric _change(Metric& metric, qint64 t);
    void _scan();
    void _sample(const DateTime& now, qint64 elapsedMicros);
    void _publishChanges(const QString& topic, const std::vector<Metric*>& metrics, bool all = false);
    void _onMessage(const ReceivedMqttMessagePtr& message);
    void _onNodeCommand(SpbPayload& payload);
    std::vector<Metric*> _write(SpbPayload& payload, const std::vector<Metric*>& targets);
    std::vector<Metric*> _allMetrics() const;
    Device* _device(const QString& id);

    SparkplugSource _source;
    MqttSettings _settings;
    AdapterFactory _adapterFactory;
    const Clock* _clock;
    QString _groupId;
    QString _edgeNodeId;
    std::optional<QString> _hostTopic;
    std::vector<std::unique_ptr<Metric>> _metricStore;
    std::vector<Metric*> _nodeMetrics;
    std::vector<Device> _devices;
    std::unordered_map<qint64, Metric*> _byAlias;

    EdgeNodeState _state = EdgeNodeState::stopped;
    int _bdSeq = -1;
    int _nextBdSeq = 0;
    int _seq = 0;
    qint64 _sent = 0;

    std::unique_ptr<MqttAdapter> _adapter;
    QMetaObject::Connection _disconnectedConnection;
    QMetaObject::Connection _messageConnection;
    std::unique_ptr<ClockTimer> _scanTimer;
    std::unique_ptr<ClockTimer> _retryTimer;
    int _attempts = 0;
    bool _stopped = true;
    // Grows with every stop, so that a connect of an earlier run that
    // completes late is not taken.
    int _generation = 0;
    bool _closing = false;
    std::optional<qint64> _lastHostTimestamp;
    bool _dataAfterDeath = false;
    bool _noTimestamp = false;
    DateTime _lastSample;
    // Expires with the node: a connect that completes later finds it gone.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

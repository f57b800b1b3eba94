/*
 * Plays one Sparkplug B edge node and its devices over an MQTT connection of its own, including
 * faults on demand. start() leads to _connect(), which registers the death message as the will and
 * subscribes to commands; _birth() then announces all metrics, at once or when the primary host
 * reports itself online, and starts the scan timer. Each _scan() samples the generators and
 * publishes what changed. A lost or abandoned connection returns to _connect() through
 * _scheduleRetry() until stop(). _metricStore owns the metrics, and the node, the devices and the
 * alias map only point into it.
 */
#include "app/simulator/sparkplug/simulated_edge_node.h"

#include "app/common/utils/json_qt.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/sparkplug/sparkplug_adapters.h"
#include "app/simulator/sparkplug/sparkplug_values.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace {

// Datatype codes as Sparkplug B numbers them. They go out in the messages, so they must not be
// renumbered.
constexpr qint64 kInt32 = 3;
constexpr qint64 kInt64 = 4;
constexpr qint64 kBoolean = 11;
constexpr qint64 kString = 12;

// Announced in the node's birth and matched in _onNodeCommand(), so both must use the same text.
const QString kRebirthName = QStringLiteral("Node Control/Rebirth");

}  // namespace

// Indexed by the number of attempts so far, the last entry serving for all further ones: the first
// retry waits 1 s, the fifth and later ones 30 s.
const std::vector<qint64>& SimulatedEdgeNode::backOffMs() {
    static const std::vector<qint64> delays{1000, 2000, 5000, 10000, 30000};
    return delays;
}

// Builds every metric and takes a first sample, but does not connect. The placeholders in the edge
// node's id are resolved here once; the group id is used as configured.
SimulatedEdgeNode::SimulatedEdgeNode(const SparkplugSource& source, AdapterFactory adapterFactory, const QString& deviceName,
                                     qint64 instance, std::shared_ptr<RandomSource> random, MqttSettings settings,
                                     const DateTime& startTime, const Clock* clock, QObject* parent)
    : QObject(parent),
      _source(source.copy()),
      _settings(std::move(settings)),
      _adapterFactory(std::move(adapterFactory)),
      _clock(clock ? clock : &Clock::system()),
      _groupId(source.groupId),
      _edgeNodeId(Placeholders::resolve(source.edgeNodeId, deviceName, instance)),
      _lastSample(startTime) {
    // An empty host id counts as none: _hostTopic stays unset and the node announces itself as
    // soon as it is connected.
    if (_source.primaryHostId && !_source.primaryHostId->isEmpty())
        _hostTopic = QStringLiteral("spBv1.0/STATE/") + *_source.primaryHostId;

    GeneratorContext context;
    context.random = random ? std::move(random) : std::make_shared<RandomSource>();
    context.instanceNumber = instance;
    context.deviceName = deviceName;
    context.startTime = startTime;

    // Aliases run on through the node's metrics and then each device's, so one map serves the
    // whole node. With two node metrics and two devices of three metrics each, the node has 1 and
    // 2, the devices 3 to 5 and 6 to 8.
    qint64 nextAlias = 1;
    auto make = [&](const SparkplugMetricSpec& definition) {
        auto metric = std::make_unique<Metric>();
        metric->definition = definition;
        metric->instance = createGeneratorInstance(definition.generator, context);
        if (_source.aliases) {
            metric->alias = nextAlias++;
            // The pointer stays valid while the store grows, because the store holds unique_ptrs
            // and not the metrics themselves.
            _byAlias[*metric->alias] = metric.get();
        }
        _metricStore.push_back(std::move(metric));
        return _metricStore.back().get();
    };
    for (const SparkplugMetricSpec& definition : _source.nodeMetrics) _nodeMetrics.push_back(make(definition));
    for (const SparkplugDeviceSpec& definition : _source.devices) {
        // One specification makes count devices: "Pump{d}" with a count of 3 gives Pump1, Pump2
        // and Pump3. A count of 0 gives none.
        for (qint64 k = 1; k <= definition.count; ++k) {
            Device device;
            QString id = definition.id;
            id.replace(QStringLiteral("{d}"), QString::number(k));
            // The instance placeholders, then "{device}" as the name made
            // safe for a topic level.
            device.id = Placeholders::resolve(id, deviceName, instance);
            for (const SparkplugMetricSpec& metricSpec : definition.metrics) device.metrics.push_back(make(metricSpec));
            _devices.push_back(std::move(device));
        }
    }
    // Gives the metrics values before the first birth, with no time elapsed.
    _sample(startTime, 0);
}

SimulatedEdgeNode::~SimulatedEdgeNode() {
    // Set first, so that nothing during the teardown schedules another attempt. The adapter is
    // handed over, because a destructor cannot wait for a disconnect.
    _stopped = true;
    if (_adapter) {
        _detach();
        retireAdapter(std::move(_adapter));
    }
}

// ---- topics ----

QString SimulatedEdgeNode::nodeTopic(const QString& verb) const {
    return SparkplugProfile::topicOf(verb, _groupId, _edgeNodeId);
}

// Callers rely on an empty device id giving the topic up to and including the last slash:
// _connect() appends the wildcard to it and _onMessage() uses it as a prefix.
QString SimulatedEdgeNode::deviceTopic(const QString& verb, const QString& deviceId) const {
    return SparkplugProfile::topicOf(verb, _groupId, _edgeNodeId, deviceId);
}

QStringList SimulatedEdgeNode::deviceIds() const {
    QStringList ids;
    for (const Device& device : _devices) ids << device.id;
    return ids;
}

// Null for an unknown id. The pointer stays good because the list of devices does not change after
// construction.
SimulatedEdgeNode::Device* SimulatedEdgeNode::_device(const QString& id) {
    for (Device& device : _devices)
        if (device.id == id) return &device;
    return nullptr;
}

bool SimulatedEdgeNode::isDeviceOnline(const QString& deviceId) const {
    for (const Device& device : _devices)
        if (device.id == deviceId) return device.online;
    return false;
}

std::vector<SimulatedEdgeNode::Metric*> SimulatedEdgeNode::_allMetrics() const {
    std::vector<Metric*> all;
    for (const auto& metric : _metricStore) all.push_back(metric.get());
    return all;
}

// ---- session ----

void SimulatedEdgeNode::_setState(EdgeNodeState state) {
    if (_state == state) return;
    _state = state;
    Q_EMIT changed();
}

void SimulatedEdgeNode::start() {
    // A node already started is left alone, so a second call opens no second connection.
    if (!_stopped) return;
    _stopped = false;
    _connect();
}

// One attempt to connect. The node may be destroyed, stopped or restarted during the wait, so the
// tests after it come in a fixed order: does the node exist, did the attempt fail, is it still
// wanted.
QCoro::Task<> SimulatedEdgeNode::_connect() {
    const std::weak_ptr<int> alive = _life;
    // stop() followed by start() leaves _stopped false again; only the changed generation then
    // shows that this attempt is out of date.
    const int generation = _generation;
    _setState(_attempts == 0 ? EdgeNodeState::connecting : EdgeNodeState::reconnecting);
    // Taken before connecting, because the will has to carry it. A failed attempt uses up its
    // number too, and 255 is followed by 0.
    const int b = _nextBdSeq;
    _nextBdSeq = (b + 1) % 256;
    std::unique_ptr<MqttAdapter> adapter = _adapterFactory();
    // The broker publishes this itself if the connection breaks, so the death names the same
    // number as the births of this connection.
    MqttWill will{nodeTopic(QStringLiteral("NDEATH")), deathPayload(b), MqttQos::atLeastOnce, false};
    bool failed = false;
    try {
        co_await adapter->connect(_settings, will);
    } catch (...) {
        // Only noted here: the retry touches members, so it has to wait for the test that the node
        // still exists.
        failed = true;
    }
    if (alive.expired()) {
        retireAdapter(std::move(adapter));
        co_return;
    }
    if (failed) {
        retireAdapter(std::move(adapter));
        _scheduleRetry();
        co_return;
    }
    if (_stopped || generation != _generation) {
        retireAdapter(std::move(adapter));
        co_return;
    }
    // Set only after success, so births and deaths never carry the number of a failed attempt.
    _bdSeq = b;
    _attempts = 0;
    _adapter = std::move(adapter);
    // Attached before subscribing, so that no message or loss goes unnoticed. The handles are kept
    // for _detach().
    _disconnectedConnection = _adapter->onDisconnected(this, [this] { _onDisconnected(); });
    _messageConnection = _adapter->onMessageReceived(this, [this](const ReceivedMqttMessagePtr& message) { _onMessage(message); });
    try {
        // Commands are subscribed to before the birth, so that one sent in answer to it arrives.
        _adapter->subscribeToTopic({nodeTopic(QStringLiteral("NCMD")), MqttQos::atLeastOnce});
        _adapter->subscribeToTopic({deviceTopic(QStringLiteral("DCMD"), QString()) + QLatin1Char('+'), MqttQos::atLeastOnce});
        if (!_hostTopic) {
            _birth();
        } else {
            // The state comes before the subscription: the host's message may follow at once, and
            // _onHostState() announces the node only from this state.
            _setState(EdgeNodeState::waitingForHost);
            _adapter->subscribeToTopic({*_hostTopic, MqttQos::atLeastOnce});
        }
    } catch (...) {
        // The connection went away meanwhile; its loss schedules the retry.
    }
}

void SimulatedEdgeNode::_onHostState(const QByteArray& payload) {
    if (payload.size() > kMaxIncomingBytes) return;
    // Parsed with exceptions turned off; text that is not JSON comes back as discarded.
    const ordered_json json = ordered_json::parse(payload.constBegin(), payload.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return;
    const auto online = json.find("online");
    if (online == json.end() || !online->is_boolean()) return;
    // The timestamp is optional and only guards the order: an older message than the last is
    // ignored, an equal one is accepted, and one without a timestamp is taken as it comes.
    if (const auto timestamp = json.find("timestamp"); timestamp != json.end() && timestamp->is_number()) {
        const double raw = timestamp->get<double>();
        qint64 value;
        if (timestamp->is_number_integer()) {
            // An unsigned number beyond the signed range becomes the largest qint64 rather than
            // turning negative.
            value = timestamp->is_number_unsigned() ? qint64(std::min<quint64>(timestamp->get<quint64>(), quint64(INT64_MAX)))
                                                    : timestamp->get<qint64>();
        } else {
            if (!std::isfinite(raw)) return;
            // Converting a double outside the range of qint64 is undefined, so it is clamped
            // first; 9.2e18 lies just below 2^63, about 9.22e18.
            value = raw >= 9.2e18 ? INT64_MAX : raw <= -9.2e18 ? INT64_MIN : qint64(raw);
        }
        if (_lastHostTimestamp && value < *_lastHostTimestamp) return;
        _lastHostTimestamp = value;
    }
    const bool isOnline = online->get<bool>();
    // Only a change matters: "online" while already online, or "offline" while still waiting, does
    // nothing.
    if (isOnline && _state == EdgeNodeState::waitingForHost) {
        _birth();
    } else if (!isOnline && _state == EdgeNodeState::online) {
        _leave(_bdSeq);
    }
}

// The death is published explicitly because a broker discards the will after an orderly
// disconnect. _close() is not awaited, but it has taken the adapter out of _adapter before it
// first suspends.
void SimulatedEdgeNode::_leave(std::optional<qint64> withBdSeq) {
    _publishDeath(withBdSeq);
    _close();
    _scheduleRetry(kLeaveRetryMs);
}

// A delay passed in replaces the one from the table but still counts as an attempt.
void SimulatedEdgeNode::_scheduleRetry(std::optional<qint64> delayMs) {
    if (_stopped) return;
    // No sampling between connections; the next _birth() makes a new timer.
    _scanTimer.reset();
    const std::vector<qint64>& table = backOffMs();
    // With two attempts behind it this picks 5000 ms; from the fifth entry on the index stays at
    // 4.
    const qint64 delay = delayMs ? *delayMs : table[std::size_t(std::min<int>(_attempts, int(table.size()) - 1))];
    ++_attempts;
    _setState(EdgeNodeState::reconnecting);
    // Replacing the timer also drops one still pending, so there is never more than one retry
    // waiting.
    _retryTimer = _clock->timer(Qt::CoarseTimer);
    _retryTimer->setSingleShot(true);
    QObject::connect(_retryTimer.get(), &ClockTimer::timeout, this, [this] {
        // The timer is still inside its own signal here, so it must not be deleted directly.
        // Releasing it first leaves _retryTimer free for the next retry.
        _retryTimer.release()->deleteLater();
        if (!_stopped) _connect();
    });
    _retryTimer->start(delay * 1000);
}

void SimulatedEdgeNode::_onDisconnected() {
    if (_closing) return;
    if (_adapter) {
        // Detached first, so that the adapter cannot call back while it is being retired.
        _detach();
        retireAdapter(std::move(_adapter));
    }
    _scheduleRetry();
}

void SimulatedEdgeNode::_detach() {
    QObject::disconnect(_disconnectedConnection);
    QObject::disconnect(_messageConnection);
}

QCoro::Task<> SimulatedEdgeNode::_close() {
    if (!_adapter) co_return;
    _closing = true;
    _detach();
    // Ownership moves into the coroutine, so the node has no adapter any more while the disconnect
    // is still under way.
    std::unique_ptr<MqttAdapter> adapter = std::move(_adapter);
    _closing = false;
    co_await disconnectAdapter(std::move(adapter));
}

// The raised generation makes an attempt still in flight discard its adapter. A death is sent only
// from the online state and has to go out before the connection closes.
QCoro::Task<> SimulatedEdgeNode::stop() {
    _stopped = true;
    ++_generation;
    _retryTimer.reset();
    _scanTimer.reset();
    if (_state == EdgeNodeState::online) _publishDeath();
    _setState(EdgeNodeState::stopped);
    co_await _close();
}

// ---- messages ----

qint64 SimulatedEdgeNode::_nowMs() const {
    const qint64 micros = _clock->nowMicros();
    // Rounds down for times before the epoch as well: -1 µs gives -1 ms, where plain division
    // would give 0.
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

// Numbers run from 0 to 255 and start over. Each is taken just before its message is published, so
// the numbers follow the order of sending; deaths take none.
int SimulatedEdgeNode::_takeSeq() {
    const int s = _seq;
    _seq = (_seq + 1) % 256;
    return s;
}

QByteArray SimulatedEdgeNode::gzip(const QByteArray& bytes) {
    z_stream stream{};
    // 31 is the largest window, 15 bits, plus 16, which tells zlib to write a gzip header and
    // trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out;
    // The bound for the whole input leaves room to finish in a single deflate call; any other
    // outcome returns empty bytes.
    out.resize(qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return {};
    out.truncate(written);
    return out;
}

// Serves both as the will and as the death the node publishes itself, so the two look alike. It
// carries no sequence number and no timestamp.
QByteArray SimulatedEdgeNode::deathPayload(qint64 bdSeq) {
    SpbPayload payload;
    SpbMetric metric;
    metric.name = QStringLiteral("bdSeq");
    metric.datatype = kInt64;
    metric.value = SpbValue(bdSeq);
    payload.metrics.push_back(std::move(metric));
    return SparkplugWriter::write(payload);
}

void SimulatedEdgeNode::_counted() {
    ++_sent;
    if (onSent) onSent();
}

void SimulatedEdgeNode::_publish(const QString& topic, SpbPayload payload) {
    if (!_adapter) return;
    // Drops only the payload's timestamp; the metrics keep theirs.
    if (_noTimestamp) payload.timestamp.reset();
    QByteArray bytes = SparkplugWriter::write(payload);
    // The whole payload, with its sequence number and timestamp, goes into the body; the wrapper
    // adds only its marker and the name of the algorithm.
    if (_source.compress) {
        SpbPayload wrapper;
        wrapper.uuid = QStringLiteral("SPBV1.0_COMPRESSED");
        wrapper.body = gzip(bytes);
        SpbMetric algorithm;
        algorithm.name = QStringLiteral("algorithm");
        algorithm.datatype = kString;
        algorithm.value = SpbValue(QStringLiteral("GZIP"));
        wrapper.metrics.push_back(std::move(algorithm));
        bytes = SparkplugWriter::write(wrapper);
    }
    try {
        _adapter->publish(topic, bytes, MqttPayloadType::binary, false, MqttQos::atMostOnce);
    } catch (...) {
        return;  // not connected any more: dropped and not counted
    }
    _counted();
}

// Bypasses _publish(), so a death is never compressed and goes out at least once, like the will. A
// number passed in replaces that of the connection.
void SimulatedEdgeNode::_publishDeath(std::optional<qint64> withBdSeq) {
    if (!_adapter) return;
    try {
        _adapter->publish(nodeTopic(QStringLiteral("NDEATH")), deathPayload(withBdSeq.value_or(_bdSeq)),
                          MqttPayloadType::binary, false, MqttQos::atLeastOnce);
    } catch (...) {
        return;
    }
    _counted();
}

// The full form for births, with name, alias and datatype. Recording the value as sent makes later
// scans compare with what was announced.
SpbMetric SimulatedEdgeNode::_definition(Metric& metric, qint64 t) {
    metric.lastSent = metric.value;
    SpbMetric m;
    m.name = metric.definition.name;
    m.alias = metric.alias;
    m.timestamp = t;
    m.datatype = SpbDataTypes::code(metric.definition.type);
    // A metric whose generator has not produced a value yet is announced as null.
    m.isNull = metric.value.isNone();
    m.value = metric.value;
    if (metric.definition.unit && !metric.definition.unit->isEmpty()) {
        SpbPropertySet properties;
        SpbPropertyValue unit;
        unit.type = kString;
        unit.value = SpbValue(*metric.definition.unit);
        properties.entries.insert(QStringLiteral("engUnit"), unit);
        m.properties = std::move(properties);
    }
    return m;
}

// The short form for data: with an alias, name and datatype are left out, as the birth has already
// tied them to it. valueType still carries the type then.
SpbMetric SimulatedEdgeNode::_change(Metric& metric, qint64 t) {
    metric.lastSent = metric.value;
    SpbMetric m;
    if (metric.alias) {
        m.alias = metric.alias;
    } else {
        m.name = metric.definition.name;
        m.datatype = SpbDataTypes::code(metric.definition.type);
    }
    m.timestamp = t;
    m.isNull = metric.value.isNone();
    m.value = metric.value;
    m.valueType = metric.definition.type;
    return m;
}

// Also runs while online, for a rebirth. The sequence restarts, so the node's birth always carries
// 0 and the devices' births follow with 1, 2 and so on.
void SimulatedEdgeNode::_birth() {
    _seq = 0;
    const qint64 t = _nowMs();
    SpbPayload payload;
    payload.timestamp = t;
    payload.seq = _takeSeq();
    SpbMetric bdSeq;
    bdSeq.name = QStringLiteral("bdSeq");
    bdSeq.datatype = kInt64;
    bdSeq.value = SpbValue(qint64(_bdSeq));
    bdSeq.timestamp = t;
    payload.metrics.push_back(std::move(bdSeq));
    SpbMetric rebirth;
    rebirth.name = kRebirthName;
    rebirth.datatype = kBoolean;
    rebirth.value = SpbValue(false);
    rebirth.timestamp = t;
    // Gives the rebirth command an alias of its own, which _onNodeCommand() accepts in place of
    // the name.
    if (_source.aliases) rebirth.alias = kRebirthAlias;
    payload.metrics.push_back(std::move(rebirth));
    for (Metric* metric : _nodeMetrics) payload.metrics.push_back(_definition(*metric, t));
    _publish(nodeTopic(QStringLiteral("NBIRTH")), std::move(payload));
    // Devices that are offline are left out; setDeviceOnline() announces them when they return.
    for (Device& device : _devices)
        if (device.online) _deviceBirth(device);
    _setState(EdgeNodeState::online);
    // On a rebirth this replaces the running timer, so there is only ever one scan.
    _scanTimer = _clock->timer(Qt::CoarseTimer);
    QObject::connect(_scanTimer.get(), &ClockTimer::timeout, this, [this] { _scan(); });
    // Milliseconds to microseconds, and at least 1 ms even if the setting is 0 or negative.
    _scanTimer->start(std::max<qint64>(_source.scanMs, 1) * 1000);
}

void SimulatedEdgeNode::_deviceBirth(Device& device) {
    const qint64 t = _nowMs();
    SpbPayload payload;
    payload.timestamp = t;
    payload.seq = _takeSeq();
    for (Metric* metric : device.metrics) payload.metrics.push_back(_definition(*metric, t));
    _publish(deviceTopic(QStringLiteral("DBIRTH"), device.id), std::move(payload));
}

void SimulatedEdgeNode::_scan() {
    const DateTime now = DateTime::fromMicrosecondsSinceEpoch(_clock->nowMicros(), true);
    // The time really elapsed and not the nominal interval, so a late scan or a gap between
    // connections is passed on to the generators.
    _sample(now, now.microsecondsSince(_lastSample));
    _lastSample = now;
    if (_state != EdgeNodeState::online) return;
    _publishChanges(nodeTopic(QStringLiteral("NDATA")), _nodeMetrics);
    for (Device& device : _devices)
        if (device.online) _publishChanges(deviceTopic(QStringLiteral("DDATA"), device.id), device.metrics);
}

void SimulatedEdgeNode::_sample(const DateTime& now, qint64 elapsedMicros) {
    for (const auto& metric : _metricStore) {
        // A value written by a command stays; its generator is no longer asked.
        if (metric->held) continue;
        try {
            const GeneratedValue generated = metric->instance->next(now, elapsedMicros);
            SpbValue value = SparkplugValues::fromGenerated(generated, metric->definition, now);
            // A sample that gives no value leaves the last one in place, just as a generator's
            // exception does.
            if (!value.isNone()) metric->value = std::move(value);
        } catch (const GeneratorException&) {
            // keeps the old value
        }
    }
}

// Compares with the value last sent and not with the last sample, so a slow drift is measured from
// what receivers know. With all set, the metrics go out whether changed or not.
void SimulatedEdgeNode::_publishChanges(const QString& topic, const std::vector<Metric*>& metrics, bool all) {
    std::vector<Metric*> chosen;
    for (Metric* metric : metrics)
        if (all || SparkplugValues::changed(metric->lastSent, metric->value, metric->definition)) chosen.push_back(metric);
    // Returns before a sequence number is taken, so a quiet scan leaves no gap.
    if (chosen.empty()) return;
    const qint64 t = _nowMs();
    SpbPayload payload;
    payload.timestamp = t;
    payload.seq = _takeSeq();
    for (Metric* metric : chosen) payload.metrics.push_back(_change(*metric, t));
    _publish(topic, std::move(payload));
}

// ---- commands ----

void SimulatedEdgeNode::_onMessage(const ReceivedMqttMessagePtr& message) {
    // Anyone on the broker may publish here: nothing they send may stop the node.
    try {
        // Comes before the test for online, because a waiting node depends on this message.
        if (_hostTopic && message->topic == *_hostTopic) {
            _onHostState(message->payload);
            return;
        }
        if (_state != EdgeNodeState::online) return;
        // Checked before decoding, so an oversized command costs no parsing.
        if (message->payload.size() > kMaxIncomingBytes) return;
        SpbPayload payload = SparkplugReader::read(message->payload);
        if (message->topic == nodeTopic(QStringLiteral("NCMD"))) {
            _onNodeCommand(payload);
            return;
        }
        const QString prefix = deviceTopic(QStringLiteral("DCMD"), QString());
        if (!message->topic.startsWith(prefix)) return;
        // What follows the prefix is the device's id; commands to unknown or offline devices are
        // ignored.
        Device* device = _device(message->topic.mid(prefix.size()));
        if (!device || !device->online) return;
        const std::vector<Metric*> written = _write(payload, device->metrics);
        // Written values are reported back at once, even when they equal the old ones.
        _publishChanges(deviceTopic(QStringLiteral("DDATA"), device->id), written, true);
    } catch (...) {
        // a command that does not read is dropped
    }
}

void SimulatedEdgeNode::_onNodeCommand(SpbPayload& payload) {
    for (SpbMetric& metric : payload.metrics) {
        const bool byName = metric.name && *metric.name == kRebirthName;
        // The alias counts only when no name is given.
        const bool byAlias = _source.aliases && !metric.name && metric.alias == kRebirthAlias;
        if (!byName && !byAlias) continue;
        // A command may omit the datatype; its value is then read as the type the node announced.
        if (!metric.datatype) SparkplugReader::retype(metric, SpbDataType::boolean);
        // Only true asks for a rebirth, and the rest of the payload is then not written. With
        // false, the loop goes on.
        if (const bool* value = metric.value.as<bool>(); value && *value) {
            _birth();
            return;
        }
    }
    const std::vector<Metric*> written = _write(payload, _nodeMetrics);
    _publishChanges(nodeTopic(QStringLiteral("NDATA")), written, true);
}

// Applies a command's values to the given metrics and returns those that took one. Metrics that
// are unknown, not writable or not convertible are skipped one by one, without refusing the
// others.
std::vector<SimulatedEdgeNode::Metric*> SimulatedEdgeNode::_write(SpbPayload& payload, const std::vector<Metric*>& targets) {
    std::vector<Metric*> written;
    for (SpbMetric& command : payload.metrics) {
        Metric* target = nullptr;
        if (command.name) {
            for (Metric* metric : targets)
                if (metric->definition.name == *command.name) {
                    target = metric;
                    break;
                }
        } else if (command.alias) {
            if (const auto found = _byAlias.find(*command.alias); found != _byAlias.end()) {
                // The alias map covers the whole node, so this keeps a command to one device from
                // writing to another's metric.
                if (std::find(targets.begin(), targets.end(), found->second) != targets.end()) target = found->second;
            }
        }
        if (!target || !target->definition.writable) continue;
        if (!command.datatype) SparkplugReader::retype(command, target->definition.type);
        SpbValue value = SparkplugValues::coerce(command.value, target->definition.type);
        if (value.isNone()) continue;
        target->value = std::move(value);
        // From here on _sample() passes this metric over, or the next scan would overwrite the
        // command.
        target->held = true;
        // If a payload names a metric twice, the last value stands and it is reported once.
        if (std::find(written.begin(), written.end(), target) == written.end()) written.push_back(target);
    }
    return written;
}

void SimulatedEdgeNode::setDeviceOnline(const QString& deviceId, bool online) {
    Device* device = _device(deviceId);
    if (!device || device->online == online) return;
    device->online = online;
    // Without a session only the flag changes, and the next _birth() goes by it.
    if (_state == EdgeNodeState::online) {
        if (online) {
            _deviceBirth(*device);
        } else {
            SpbPayload payload;
            payload.timestamp = _nowMs();
            payload.seq = _takeSeq();
            _publish(deviceTopic(QStringLiteral("DDEATH"), device->id), std::move(payload));
        }
    }
    Q_EMIT changed();
}

// ---- faults ----

bool SimulatedEdgeNode::isFaultActive(SparkplugFault fault) const {
    switch (fault) {
    case SparkplugFault::devicesOffline:
        // Without this test the loop would find no online device and call the fault active on a
        // node that has no devices.
        if (_devices.empty()) return false;
        for (const Device& device : _devices)
            if (device.online) return false;
        return true;
    case SparkplugFault::dataAfterDeath: return _dataAfterDeath;
    case SparkplugFault::noTimestamp: return _noTimestamp;
    default: return false;
    }
}

bool SimulatedEdgeNode::isFaultAvailable(SparkplugFault fault) const {
    // A fault that stays switched on can be switched off in any state, even while not connected.
    if (SparkplugFaults::toggle(fault) && isFaultActive(fault)) return true;
    if (_state != EdgeNodeState::online) return false;
    switch (fault) {
    case SparkplugFault::devicesOffline: return !_devices.empty();
    case SparkplugFault::wrongDatatype: return !_metricStore.empty();
    case SparkplugFault::dropConnection:
    case SparkplugFault::restart:
    // Refused while data is being sent after a death, since the death has already gone out.
    case SparkplugFault::wrongBdSeqInDeath: return !_dataAfterDeath;
    default: return true;
    }
}

// Faults are of two kinds: those that act once, and toggles that a second call undoes.
void SimulatedEdgeNode::inject(SparkplugFault fault) {
    if (!isFaultAvailable(fault)) return;
    switch (fault) {
    case SparkplugFault::dropConnection:
        if (_adapter) _adapter->dropConnection();
        break;
    case SparkplugFault::restart: _leave(); break;
    case SparkplugFault::devicesOffline: {
        const bool bringBack = isFaultActive(fault);
        QStringList ids;
        // Picks the devices that still need switching: with bringBack false the online ones go
        // offline, with true the offline ones return.
        for (const Device& device : _devices)
            if (device.online != bringBack) ids << device.id;
        for (const QString& id : ids) setDeviceOnline(id, bringBack);
        break;
    }
    // Takes a number and drops it: after a message with 7 the next one carries 9.
    case SparkplugFault::skipSeq: _takeSeq(); break;
    case SparkplugFault::unknownMetric: {
        SpbPayload payload;
        payload.timestamp = _nowMs();
        payload.seq = _takeSeq();
        SpbMetric metric;
        if (_source.aliases) {
            metric.alias = kUnknownAlias;
            metric.valueType = SpbDataType::int32;
        } else {
            metric.name = QStringLiteral("Unknown/Metric");
            metric.datatype = kInt32;
        }
        metric.value = SpbValue(qint64(1));
        payload.metrics.push_back(std::move(metric));
        _publish(nodeTopic(QStringLiteral("NDATA")), std::move(payload));
        break;
    }
    case SparkplugFault::wrongDatatype: {
        Metric* target = nullptr;
        QString topic;
        // Takes the first metric of an online device, or else the node's first one.
        for (Device& device : _devices)
            if (device.online && !device.metrics.empty()) {
                target = device.metrics.front();
                topic = deviceTopic(QStringLiteral("DDATA"), device.id);
                break;
            }
        if (!target && !_nodeMetrics.empty()) {
            target = _nodeMetrics.front();
            topic = nodeTopic(QStringLiteral("NDATA"));
        }
        if (!target) break;
        // The type sent must differ from the announced one: a string metric gets an integer, any
        // other gets a string.
        const bool asInt = target->definition.type == SpbDataType::string;
        const qint64 t = _nowMs();
        SpbMetric metric;
        if (target->alias) metric.alias = target->alias;
        else metric.name = target->definition.name;
        metric.timestamp = t;
        metric.datatype = asInt ? kInt32 : kString;
        metric.value = asInt ? SpbValue(qint64(1)) : SpbValue(QStringLiteral("wrong"));
        SpbPayload payload;
        payload.timestamp = t;
        payload.seq = _takeSeq();
        payload.metrics.push_back(std::move(metric));
        _publish(topic, std::move(payload));
        break;
    }
    case SparkplugFault::dataAfterDeath:
        _dataAfterDeath = !_dataAfterDeath;
        // The state stays online, so the scans keep publishing after this death. Switching the
        // fault off announces the node again.
        if (_dataAfterDeath) _publishDeath();
        else if (_state == EdgeNodeState::online) _birth();
        break;
    case SparkplugFault::unbornDevice: {
        SpbPayload payload;
        payload.timestamp = _nowMs();
        payload.seq = _takeSeq();
        SpbMetric metric;
        metric.name = QStringLiteral("Value");
        metric.datatype = kInt32;
        metric.value = SpbValue(qint64(1));
        payload.metrics.push_back(std::move(metric));
        // Data for a device id that the node did not announce beforehand.
        _publish(deviceTopic(QStringLiteral("DDATA"), QStringLiteral("UnbornDevice")), std::move(payload));
        break;
    }
    // Adding 255 modulo 256 steps one back without going negative: 5 becomes 4, and 0 becomes 255.
    case SparkplugFault::wrongBdSeqInDeath: _leave((_bdSeq + 255) % 256); break;
    case SparkplugFault::noTimestamp: _noTimestamp = !_noTimestamp; break;
    case SparkplugFault::notSparkplug:
        if (_adapter && _adapter->isConnected()) {
            try {
                // Sent past _publish(), so the text goes out raw, without compression or a
                // sequence number.
                _adapter->publish(nodeTopic(QStringLiteral("NDATA")), QByteArrayLiteral("{\"temperature\": 21}"),
                                  MqttPayloadType::binary, false, MqttQos::atMostOnce);
                _counted();
            } catch (...) {
            }
        }
        break;
    }
    Q_EMIT changed();
}

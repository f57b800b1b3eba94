/*
 * Turns simulated devices into published MQTT messages. Starting a generated topic builds its
 * instances and puts a tick for each into one heap shared by all topics; a single timer, armed for
 * the earliest tick, fires what is due, and each firing generates a value, publishes it and plans
 * the next tick. Fleets publish through the same publisher by a callback, while Sparkplug B
 * devices use their own connections. Counts and errors go into shared statistics, announced in
 * batches by a second timer. Ticks point at their run without owning it, so a run and its ticks
 * must always be removed together.
 */
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/engine/simulator_runner_parts.h"

#include "app/common/utils/date_time.h"
#include "app/mqtt/transport/mqtt_write_batch.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "vlm_kit/src/service/errors.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

// The schedule of generated topics, off by default: at info each instance's
// first planned tick, at debug every tick with its planned time and how late
// it ran (the runner's monotonic clock, microseconds). For finding where a
// run's pace goes, e.g. QT_LOGGING_RULES="ombrix.simulator.ticks.info=true".
Q_LOGGING_CATEGORY(lcSimulatorTicks, "ombrix.simulator.ticks", QtWarningMsg)

// ---- timers ----

std::unique_ptr<SimulatorRunner::Timer> SimulatorRunner::_newTimer(std::function<void()> onTimeout, bool toTheMicrosecond) {
    // Chooses between three kinds of timer: a QTimer on the system clock where milliseconds are
    // enough, a Linux timerfd where microseconds matter, and otherwise a timer made by the clock
    // itself. The last one serves a clock passed in through the options, and also takes over when
    // timerfd_create fails and returns -1.
    auto timer = std::make_unique<Timer>();
    if (_systemClock && !toTheMicrosecond) {
        timer->qtimer = std::make_unique<QTimer>();
        timer->qtimer->setSingleShot(true);
        timer->qtimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer->qtimer.get(), &QTimer::timeout, this, std::move(onTimeout));
        return timer;
    }
#ifdef Q_OS_LINUX
    // The monotonic clock, which the runner's stopwatch reads too.
    if (_systemClock) timer->fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer->fd >= 0) {
        timer->notifier = std::make_unique<QSocketNotifier>(timer->fd, QSocketNotifier::Read);
        Timer* self = timer.get();
        QObject::connect(timer->notifier.get(), &QSocketNotifier::activated, this, [self, onTimeout = std::move(onTimeout)] {
            std::uint64_t expirations = 0;
            // Reading takes the expiration count and makes the descriptor quiet again; without it
            // the notifier would fire on every turn of the loop. If the timer was set anew after
            // the notifier woke, there is nothing to read, the non-blocking read fails and the
            // outdated timeout is dropped.
            if (::read(self->fd, &expirations, sizeof expirations) != sizeof expirations) return;
            // Marked as fired before the callback runs, because _fireDue arms this same timer
            // again from inside it.
            self->fdArmed = false;
            onTimeout();
        });
        return timer;
    }
#endif
    timer->clockTimer = _clock->timer(Qt::PreciseTimer);
    timer->clockTimer->setSingleShot(true);
    QObject::connect(timer->clockTimer.get(), &ClockTimer::timeout, this, std::move(onTimeout));
    return timer;
}


namespace {

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    // A sum can only overflow when both numbers have the same sign, so the sign of b alone tells
    // which end of the range was passed.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Milliseconds of an interval in microseconds, the longest ones kept at the
// largest time there is.
qint64 millisToMicros(qint64 millis) {
    // The limit is checked before multiplying, so the product cannot overflow. A negative interval
    // counts as 0, and 250 ms become 250000 microseconds.
    if (millis >= std::numeric_limits<qint64>::max() / 1000) return std::numeric_limits<qint64>::max();
    return std::max<qint64>(millis, 0) * 1000;
}

// Keeps a removed run alive until the event loop turns again, so that a run
// removed from inside one of its own timer or player callbacks is not
// destroyed under that callback.
void keepUntilNextTurn(QObject* context, std::shared_ptr<void> run) {
    if (!run) return;
    // The queued call does nothing; what counts is its capture, which holds the run until the
    // event loop has delivered the call.
    QMetaObject::invokeMethod(context, [run = std::move(run)] { Q_UNUSED(run); }, Qt::QueuedConnection);
}

}  // namespace

// ---- construction ----

SimulatorRunner::SimulatorRunner(SimulatorPublisher& publisher, RecordingOpener openRecording, Options options, QObject* parent)
    : QObject(parent),
      _publisher(publisher),
      _seed(options.seed),
      _random(options.seed ? RandomSource(std::uint64_t(*options.seed)) : RandomSource()),
      _openRecording(std::move(openRecording)),
      _connections(std::move(options.connections)),
      _clock(options.clock ? options.clock : &Clock::system()),
      _systemClock(options.clock == nullptr),
      _steady(_clock->stopwatch()) {
    _steady->start();
    _flushTimer = _newTimer([this] { _flushStats(); });
    // To the microsecond: instances planned a millisecond apart publish a
    // millisecond apart, not together at the loop's next whole millisecond.
    _tickTimer = _newTimer([this] { _fireDue(); }, true);
}

// The ticks hold bare pointers to runs, so they go first, and both timers are stopped so that
// neither calls back into a runner that is being taken apart.
SimulatorRunner::~SimulatorRunner() {
    _ticks.clear();
    _tickTimer->stop();
    _flushTimer->stop();
}

// Mixes the seed, the id and the instance number into a repeatable 31-bit seed, so each instance
// draws from its own sequence whatever else is running. With seed 1, id "a" (code 97) and n 2, h
// goes from 1 to 1 * 31 + 97 = 128, and the result is 128 * 31 + 2 = 3970. Changing the formula
// changes the values of every seeded simulation.
std::uint32_t SimulatorRunner::seedFor(std::int64_t seed, const QString& id, qint64 n) {
    constexpr std::uint32_t mask = 0x7FFF'FFFFu;
    std::uint32_t h = std::uint32_t(std::uint64_t(seed) & 0xFFFF'FFFFu);
    for (const QChar c : id) h = (h * 31u + std::uint32_t(c.unicode())) & mask;
    return (h * 31u + std::uint32_t(n)) & mask;
}

// Rounds to the nearest whole millisecond but stays in microseconds: 1499 gives 1000 and 1500
// gives 2000. Zero and negative times give 0.
qint64 SimulatorRunner::roundToMillis(qint64 micros) {
    if (micros <= 0) return 0;
    return (micros + 500) / 1000 * 1000;
}

// ---- starting ----

void SimulatorRunner::start(const SimulatedDevice& device, const std::vector<SimulatedTopic>& topics) {
    _startTopics(device, topics);
    Q_EMIT changedEvent();
}

void SimulatorRunner::startDevice(const SimulatedDevice& device) {
    _startDevice(device);
    Q_EMIT changedEvent();
}

void SimulatorRunner::startAll(const Simulation& simulation) {
    // Works on a copy, because starting a device can emit error events whose observers may edit
    // the simulation passed in. A device that fails is recorded by _startDevice and the remaining
    // ones still start.
    const std::vector<SimulatedDevice> devices = simulation.devices;
    for (const SimulatedDevice& device : devices) _startDevice(device);
    Q_EMIT changedEvent();
}

void SimulatorRunner::_startDevice(const SimulatedDevice& device) {
    try {
        switch (device.kind) {
        case DeviceKind::generated: _startTopics(device, device.topics); break;
        case DeviceKind::recorded: startRecorded(device); break;
        case DeviceKind::vda5050: _startFleet(device); break;
        case DeviceKind::sparkplug: _startSparkplug(device); break;
        }
    } catch (...) {
        // A fleet or Sparkplug B device is listed as running before its start is called, so a
        // throw from there would leave it listed. Both stop calls do nothing for an id that is not
        // listed, which lets this handler serve every kind of device. The message is taken first,
        // and the error is stored last, once the device no longer counts as running.
        const QString failure = errorMessageOf(std::current_exception());
        _stopFleet(device.id, false);
        _stopSparkplug(device.id);
        _setStartFailed(device, failure);
    }
}

void SimulatorRunner::_startTopics(const SimulatedDevice& device, std::vector<SimulatedTopic> topics) {
    for (const SimulatedTopic& topic : topics) _startTopic(device, topic);
}

// Replaces the topic's earlier run in a fixed order: remove the old run, clear its statistics,
// validate, build all instances, and only then register the run and plan its ticks. A failure at
// any instance therefore leaves nothing running, just an error in the statistics. It emits no
// changedEvent; its callers do that once for the whole start.
void SimulatorRunner::_startTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _removeTopicRun(topic.id);
    {
        TopicStats& stats = statsOf(topic.id);
        stats.sent = 0;
        stats.lastPayload.reset();
        stats.lastInstance.reset();
        stats.clearError();
    }

    const std::vector<SimulationIssue> findings = SimulationRules::validateTopic(device, topic);
    if (!findings.empty()) {
        const SimulationIssue& first = findings.front();
        TopicStats& stats = statsOf(topic.id);
        stats.error = first.describe();
        stats.issueKind = first.kind;
        stats.detail = first.detail;
        _reportError(device.name, topic.topic, *stats.error);
        return;
    }

    const qint64 startMicros = _now();
    const DateTime startTime = DateTime::fromMicrosecondsSinceEpoch(startMicros, true);
    auto run = std::make_shared<TopicRun>();
    run->device = device;
    run->topic = topic;
    try {
        for (const qint64 n : device.instanceNumbers()) {
            GeneratorContext context;
            // With a seed, the source depends only on the seed, the topic id and the instance
            // number, so a restarted topic repeats the same draws and other topics do not disturb
            // them.
            context.random = _seed ? std::make_shared<RandomSource>(seedFor(*_seed, topic.id, n)) : std::make_shared<RandomSource>();
            context.instanceNumber = n;
            context.deviceName = device.name;
            context.startTime = startTime;
            InstanceRun instance;
            instance.number = n;
            // Placeholders in the user properties and in the topic are resolved once per instance
            // here, so a tick publishes ready-made strings. A renamed device shows its new name
            // only after the topic is started again.
            for (const SimulatedUserProperty& property : topic.mqtt5.userProperties) {
                instance.userProperties.append({property.key, Placeholders::resolve(property.value, device.name, n)});
            }
            instance.topic = Placeholders::resolve(topic.topic, device.name, n);
            instance.generator = createGeneratorInstance(topic.generator, context);
            // Makes the elapsed time of the first tick count from the start of the run.
            instance.lastFire = startMicros;
            run->instances.push_back(std::move(instance));
        }
    } catch (const GeneratorException& error) {
        _setGeneratorError(device, topic, error);
        return;
    } catch (...) {
        const QString failure = errorMessageOf(std::current_exception());
        const SimulationIssue finding{SimulationIssueKind::startFailed, device.name, topic.topic, failure};
        TopicStats& stats = statsOf(topic.id);
        stats.error = finding.describe();
        stats.issueKind = SimulationIssueKind::startFailed;
        stats.detail = failure;
        _reportError(device.name, topic.topic, *stats.error);
        return;
    }

    // From here on the topic counts as running. The map owns the run, and the ticks planned below
    // point into it, so its list of instances must not grow or move any more.
    _topicRuns[topic.id] = run;
    // Each instance keeps a schedule of its own from here on, which begins at
    // a random point of its first interval.
    const qint64 startSteady = _steadyNow();
    for (std::size_t i = 0; i < run->instances.size(); ++i) {
        const qint64 d = _sampleInterval(topic.interval);
        const double u = _random.real();
        // An interval of 1000 ms and a draw of 0.25 put the first tick 250000 microseconds after
        // the start. This spreads instances that start together over the interval, where they
        // would otherwise all publish at the same moment.
        const qint64 firstMicros = std::llround(double(d) * u * 1000.0);
        const qint64 due = saturatingAdd(startSteady, firstMicros);
        _plan(*run, i, due);
        qCInfo(lcSimulatorTicks).nospace().noquote() << "first tick: " << run->instances[i].topic << " at +" << (due - startSteady)
                                           << " us, every " << topic.interval.minMs << "-"
                                           << std::max(topic.interval.minMs, topic.interval.maxMs) << " ms";
    }
    _armTicks();
}

// std::greater turns the heap around so that its front is the earliest tick, which _armTicks and
// _fireDue rely on; every heap operation on _ticks has to use the same comparison. The timer is
// not touched here, so whoever plans a tick must see that _armTicks runs afterwards.
void SimulatorRunner::_plan(TopicRun& run, std::size_t index, qint64 due) {
    _ticks.push_back(Tick{due, _tickOrder++, &run, index});
    std::push_heap(_ticks.begin(), _ticks.end(), std::greater<>());
}

void SimulatorRunner::_armTicks() {
    if (_ticks.empty()) {
        _armedFor.reset();
        _tickTimer->stop();
        return;
    }
    const qint64 due = _ticks.front().due;
    // A change further back in the heap leaves the earliest tick as it was, and then the running
    // timer need not be set again.
    if (_armedFor == due && _tickTimer->isActive()) return;
    _armedFor = due;
    // An overdue tick gives a negative wait, which is raised to 0 so that it fires as soon as the
    // loop gets to it.
    _tickTimer->start(std::max<qint64>(due - _steadyNow(), 0));
}

void SimulatorRunner::_fireDue() {
    _armedFor.reset();
    // Only the ticks due when this turn began: a turn that takes longer than
    // an interval leaves the next ones to the next turn of the loop, so that
    // the loop still reads the connection.
    const qint64 turn = _steadyNow();
    {
        // The publications of one turn leave in one write.
        const MqttWriteBatch batch;
        // With the turn begun at 5000, ticks due at 4000 and 5000 fire and one due at 5200 waits.
        // The loop ends because nextDue plans past the current time, so a tick added by _fire does
        // not fall due within the same turn.
        while (!_ticks.empty() && _ticks.front().due <= turn) {
            // The tick is copied out and taken off the heap before it fires, since _fire pushes
            // the following tick and an observer may remove runs, and both rearrange _ticks.
            std::pop_heap(_ticks.begin(), _ticks.end(), std::greater<>());
            const Tick tick = _ticks.back();
            _ticks.pop_back();
            _fire(*tick.run, tick.index, tick.due);
        }
    }
    _armTicks();
}

void SimulatorRunner::_fire(TopicRun& run, std::size_t index, qint64 due) {
    // Ticks of removed runs leave the queue with them, so the run is current;
    // the shared pointer keeps it whole while observers of this tick stop it.
    const QString topicId = run.topic.id;
    const auto found = _topicRuns.find(topicId);
    // The pointer is compared as well as the id, because a restarted topic keeps its id but has a
    // new run.
    if (found == _topicRuns.end() || found->second.get() != &run) return;
    const std::shared_ptr<TopicRun> keep = found->second;
    InstanceRun& instance = run.instances[index];
    if (lcSimulatorTicks().isDebugEnabled()) {
        const qint64 ran = _steadyNow();
        qCDebug(lcSimulatorTicks).nospace().noquote() << "tick: " << instance.topic << " planned " << due << " ran " << ran << " late "
                                            << (ran - due) << " us";
    }

    const qint64 now = _now();
    // The generator receives the time that really passed since this instance last fired, not the
    // planned interval, so a late tick is reflected in the value it computes.
    const qint64 elapsed = now - instance.lastFire;
    instance.lastFire = now;
    GeneratedValue value;
    try {
        value = instance.generator->next(DateTime::fromMicrosecondsSinceEpoch(now, true), elapsed);
    } catch (const GeneratorException& error) {
        // One failing instance ends the whole topic with all its instances. The run is removed
        // before the error is reported, so observers of the error no longer find the topic
        // running, and keep holds the device and topic that are still read below.
        _removeTopicRun(topicId);
        _setGeneratorError(run.device, run.topic, error);
        Q_EMIT changedEvent();
        return;
    } catch (...) {
        const QString failure = errorMessageOf(std::current_exception());
        _removeTopicRun(topicId);
        const SimulationIssue finding{SimulationIssueKind::startFailed, run.device.name, run.topic.topic, failure};
        TopicStats& stats = statsOf(topicId);
        stats.error = finding.describe();
        stats.issueKind = SimulationIssueKind::startFailed;
        stats.detail = failure;
        _reportError(run.device.name, run.topic.topic, *stats.error);
        Q_EMIT changedEvent();
        return;
    }

    _publish(run, instance, value);
    // An observer of the publication may have stopped the topic meanwhile.
    const auto still = _topicRuns.find(topicId);
    // A restart from within the publication is caught too: the id is found again but with another
    // run, which has already planned ticks of its own.
    if (still == _topicRuns.end() || still->second != keep) return;
    const qint64 intervalMicros = millisToMicros(_sampleInterval(run.topic.interval));
    // The next tick is counted from the planned time, not from when this one ran, so small delays
    // do not add up over a long run.
    _plan(run, index, nextDue(due, intervalMicros, _steadyNow()));
}

// Both ends of the interval can be drawn: 100 to 200 ms gives a span of 101 and so an offset of 0
// to 100. A maximum below the minimum is treated as equal to it, giving a span of 1 and always the
// minimum.
qint64 SimulatorRunner::intervalDraw(const PublishInterval& interval, RandomSource& random) {
    const qint64 span = std::max(interval.minMs, interval.maxMs) - interval.minMs + 1;
    return interval.minMs + qint64(random.below(std::uint64_t(span)));
}

// Keeps an instance on the grid of its planned times. With due 1000 and an interval of 300, now
// 1100 gives 1300. With now 2000 the ticks at 1300, 1600 and 1900 have passed: missed is 1000 /
// 300 = 3, and the result is 1000 + 4 * 300 = 2200.
qint64 SimulatorRunner::nextDue(qint64 due, qint64 intervalMicros, qint64 now) {
    // At least one microsecond, so that an interval of 0 still moves forward and the division
    // below has no zero divisor.
    const qint64 d = std::max<qint64>(intervalMicros, 1);
    const qint64 next = saturatingAdd(due, d);
    if (next > now || now <= due) return next;
    // An interval or more behind: the missed ticks are skipped.
    const qint64 missed = (now - due) / d;
    // The multiplication is skipped when it could overflow, and the due time then stays at the
    // largest value there is.
    return saturatingAdd(due, missed >= std::numeric_limits<qint64>::max() / d ? std::numeric_limits<qint64>::max()
                                                                                   : (missed + 1) * d);
}

void SimulatorRunner::_publish(const TopicRun& run, const InstanceRun& instance, const GeneratedValue& value) {
    // Without a connection the value is dropped rather than queued, and nothing is counted. The
    // caller still plans the next tick, so the topic goes on publishing by itself once the
    // connection is back.
    if (!_publisher.isConnected()) {
        _reportConnectionLost();
        return;
    }
    const QByteArray payload = value.payload();
    try {
        _publisher.publish(instance.topic, payload, run.topic.qos, run.topic.retain, _propertiesOf(run.topic, instance, value));
    } catch (...) {
        _reportConnectionLost();
        return;
    }
    _lostReported = false;
    TopicStats& stats = statsOf(run.topic.id);
    ++stats.sent;
    stats.lastPayload = value.describe(kDescribedPayloadBytes);
    stats.lastInstance = instance.number;
    _markStatsDirty();
}

std::optional<MqttMessageProperties> SimulatorRunner::_propertiesOf(const SimulatedTopic& topic, const InstanceRun& instance,
                                                                    const GeneratedValue& value) const {
    if (!_publisher.supportsProperties()) return std::nullopt;
    MqttMessageProperties properties;
    // A content type set on the topic wins over the one the generator gives with its value; an
    // empty one counts as not set in both places.
    if (topic.mqtt5.contentType && !topic.mqtt5.contentType->isEmpty()) {
        properties.contentType = topic.mqtt5.contentType;
    } else if (value.contentType && !value.contentType->isEmpty()) {
        properties.contentType = value.contentType;
    }
    // A value that carries raw bytes is not marked as UTF-8 text.
    properties.payloadFormatUtf8 = !value.bytes.has_value();
    properties.messageExpiryInterval = topic.mqtt5.messageExpirySeconds;
    properties.userProperties = instance.userProperties;
    if (properties.isEmpty()) return std::nullopt;
    return properties;
}

void SimulatorRunner::_removeTopicRun(const QString& topicId) {
    const auto found = _topicRuns.find(topicId);
    if (found == _topicRuns.end()) return;
    std::shared_ptr<TopicRun> run = std::move(found->second);
    _topicRuns.erase(found);
    const TopicRun* removed = run.get();
    const auto kept = std::remove_if(_ticks.begin(), _ticks.end(), [removed](const Tick& tick) { return tick.run == removed; });
    // A run removed while its only instance is firing has no tick left in the heap, as _fireDue
    // already took it off. Nothing is rearranged then, and _fireDue arms the timer after its loop.
    if (kept != _ticks.end()) {
        _ticks.erase(kept, _ticks.end());
        // Taking ticks out of the middle breaks the heap order, so it is rebuilt before _armTicks
        // reads the front.
        std::make_heap(_ticks.begin(), _ticks.end(), std::greater<>());
        _armTicks();
    }
    keepUntilNextTurn(this, std::move(run));
}

// ---- VDA 5050 fleets and Sparkplug B devices ----

// A VDA 5050 device runs as a simulated fleet that publishes through the
// runner; a Sparkplug B device runs as a simulated device whose edge nodes
// open connections of their own (a runner made without connections refuses
// it). Either starts with its counts and errors cleared and is checked
// first: a device that breaks a rule does not start and shows the first
// finding.
void SimulatorRunner::_startFleet(const SimulatedDevice& device) {
    _stopFleet(device.id, _publisher.isConnected());
    TopicStats& stats = deviceStatsOf(device.id);
    stats.sent = 0;
    stats.clearError();
    const std::vector<SimulationIssue> findings = SimulationRules::validateVda5050(device);
    if (!findings.empty()) {
        const SimulationIssue& first = findings.front();
        _setDeviceError(device, first.kind, first.describe(), first.detail);
        return;
    }
    RandomSource random;
    // The device's own seed comes first, then one derived from the runner's seed and the device
    // id, so that two fleets under one runner seed still differ. With neither, the fleet is not
    // repeatable.
    if (device.vda5050->seed) {
        random = RandomSource(std::uint64_t(*device.vda5050->seed));
    } else if (_seed) {
        random = RandomSource(seedFor(*_seed, device.id, 0));
    }
    const QString deviceId = device.id;
    auto fleet = std::make_shared<SimulatedFleet>(
        device,
        [this, deviceId](const QString& topic, const ordered_json& json, MqttQos qos, bool retain) {
            return _publishJson(deviceId, topic, json, qos, retain);
        },
        random, [this] { _markStatsDirty(); }, _systemClock ? nullptr : _clock);
    _fleets[device.id] = fleet;
    // This second entry outlives a stop, so fleetOf can still return the stopped fleet until the
    // next start replaces it or reset() clears it.
    _lastFleets[device.id] = fleet;
    fleet->start();
}

// The fleet's way out to the broker. It returns false when the message was not sent, and counts
// only messages the publisher took. The statistics are looked up by id at each call, so the fleet
// holds no reference that reset() could invalidate.
bool SimulatorRunner::_publishJson(const QString& deviceId, const QString& topic, const ordered_json& json, MqttQos qos,
                                   bool retain) {
    if (!_publisher.isConnected()) {
        _reportConnectionLost();
        return false;
    }
    std::optional<MqttMessageProperties> properties;
    if (_publisher.supportsProperties()) {
        MqttMessageProperties p;
        p.contentType = QStringLiteral("application/json");
        p.payloadFormatUtf8 = true;
        properties = std::move(p);
    }
    try {
        _publisher.publish(topic, QByteArray::fromStdString(json.dump()), qos, retain, properties);
    } catch (...) {
        _reportConnectionLost();
        return false;
    }
    _lostReported = false;
    ++deviceStatsOf(deviceId).sent;
    return true;
}

void SimulatorRunner::_startSparkplug(const SimulatedDevice& device) {
    _stopSparkplug(device.id);
    TopicStats& stats = deviceStatsOf(device.id);
    stats.sent = 0;
    stats.clearError();
    const std::vector<SimulationIssue> findings = SimulationRules::validateSparkplug(device);
    if (!findings.empty()) {
        const SimulationIssue& first = findings.front();
        _setDeviceError(device, first.kind, first.describe(), first.detail);
        return;
    }
    if (!_connections) {
        const SimulationIssue finding{SimulationIssueKind::sparkplugNoConnections, device.name, QString(), QString()};
        _setDeviceError(device, finding.kind, finding.describe(), finding.detail);
        return;
    }
    RandomSource random = device.sparkplug->seed ? RandomSource(std::uint64_t(*device.sparkplug->seed))
                          : _seed                ? RandomSource(seedFor(*_seed, device.id, 0))
                                                 : RandomSource();
    const QString deviceId = device.id;
    auto sparkplug = std::make_shared<SimulatedSparkplugDevice>(
        device, *_connections, random,
        // The nodes of a stopped device may still count their deaths after
        // the runner is gone.
        [this, deviceId, alive = std::weak_ptr<int>(_life)] {
            if (alive.expired()) return;
            // Looks among the last devices, not the running ones, because a stopped device has
            // already left the latter while its nodes still send their deaths. The count is the
            // device's own total and replaces the stored one. After reset() nothing is found, and
            // the cleared statistics stay empty.
            if (const auto found = _lastSparkplugDevices.find(deviceId); found != _lastSparkplugDevices.end())
                deviceStatsOf(deviceId).sent = found->second->sent();
            _markStatsDirty();
        },
        _systemClock ? nullptr : _clock);
    QObject::connect(sparkplug.get(), &SimulatedSparkplugDevice::changed, this, [this] { _markStatsDirty(); });
    // Listed before _runSparkplug is called, because that task runs at once up to its first wait,
    // and a start that fails right away must find the device here to report its error.
    _sparkplugDevices[deviceId] = sparkplug;
    _lastSparkplugDevices[deviceId] = sparkplug;
    _runSparkplug(device, sparkplug);
}

// Nobody awaits this task, so it takes the device and the shared pointer by value: both must live
// in the task itself while the caller's arguments are gone.
QCoro::Task<> SimulatorRunner::_runSparkplug(SimulatedDevice device, std::shared_ptr<SimulatedSparkplugDevice> sparkplug) {
    const std::weak_ptr<int> alive = _life;
    QString failure;
    try {
        co_await sparkplug->start();
        co_return;
    } catch (...) {
        failure = errorMessageOf(std::current_exception());
    }
    // The runner may have been destroyed while the start was waiting, so this must be checked
    // before any member is touched.
    if (alive.expired()) co_return;
    const auto found = _sparkplugDevices.find(device.id);
    // The device may also have been stopped or started again meanwhile. The failure of an old
    // start must not stop the new run or put an error on it.
    if (found == _sparkplugDevices.end() || found->second != sparkplug) co_return;
    _stopSparkplug(device.id);
    const SimulationIssue finding{SimulationIssueKind::sparkplugHostFailed, device.name, QString(), failure};
    _setDeviceError(device, finding.kind, finding.describe(), failure);
}

// The fleet leaves the map before its stop is called, so it no longer counts as running while it
// sends its last messages. With publishOffline false it is stopped without them; callers pass the
// connection state, as sending them while disconnected would only report a lost connection.
void SimulatorRunner::_stopFleet(const QString& deviceId, bool publishOffline) {
    const auto found = _fleets.find(deviceId);
    if (found == _fleets.end()) return;
    const std::shared_ptr<SimulatedFleet> fleet = std::move(found->second);
    _fleets.erase(found);
    fleet->stop(publishOffline);
}

void SimulatorRunner::_stopSparkplug(const QString& deviceId) {
    const auto found = _sparkplugDevices.find(deviceId);
    if (found == _sparkplugDevices.end()) return;
    std::shared_ptr<SimulatedSparkplugDevice> device = found->second;
    _sparkplugDevices.erase(found);
    // Not awaited: the nodes close their connections on their own. The task
    // keeps the device alive until they have.
    [](std::shared_ptr<SimulatedSparkplugDevice> stopping) -> QCoro::Task<> {
        // The device comes in as a parameter, not as a capture: the closure is gone by the time
        // the task resumes, while parameters live on in it. A failure to close is swallowed
        // because nobody waits for the result.
        try {
            co_await stopping->stop();
        } catch (...) {
        }
    }(std::move(device));
}

// ---- clearing retained messages ----

bool SimulatorRunner::_clearOne(const QString& topic, MqttQos qos) {
    // In MQTT an empty payload sent with the retain flag makes the broker delete the message it
    // retained for that topic.
    try {
        _publisher.publish(topic, QByteArray(), qos, true, std::nullopt);
        return true;
    } catch (...) {
        return false;
    }
}

int SimulatorRunner::clearRetained(const std::vector<std::pair<const SimulatedDevice*, const SimulatedTopic*>>& pairs) {
    if (!_publisher.isConnected()) return 0;
    int sent = 0;
    for (const auto& [device, topic] : pairs) {
        // Null pointers are skipped, as are topics that do not publish retained. The first failed
        // publication ends the whole run, and the number sent until then is returned.
        if (!device || !topic || !topic->retain) continue;
        for (const QString& resolved : SimulationRules::resolvedTopics(*device, *topic)) {
            if (!_clearOne(resolved, topic->qos)) return sent;
            ++sent;
        }
    }
    return sent;
}

int SimulatorRunner::clearRetainedConnections(const std::vector<SimulatedDevice>& devices) {
    if (!_publisher.isConnected()) return 0;
    int sent = 0;
    for (const SimulatedDevice& device : devices) {
        if (device.kind != DeviceKind::sparkplug || !device.sparkplug) continue;
        const SparkplugSource& source = *device.sparkplug;
        // Only a host that the simulator itself plays is cleared. The state of any other primary
        // host belongs to a different program and is left alone.
        if (!source.simulateHost || !source.primaryHostId || source.primaryHostId->isEmpty()) continue;
        if (!_clearOne(QStringLiteral("spBv1.0/STATE/") + *source.primaryHostId, MqttQos::atLeastOnce)) return sent;
        ++sent;
    }
    for (const SimulatedDevice& device : devices) {
        if (device.kind != DeviceKind::vda5050 || !device.vda5050) continue;
        const QString prefix = device.vda5050->topicPrefix();
        // As many robots as a fleet can hold at most, whatever a stored count says.
        for (const qint64 n : device.instanceNumbers()) {
            const QString topic = Placeholders::resolve(prefix, device.name, n) + QStringLiteral("/connection");
            if (!_clearOne(topic, MqttQos::atLeastOnce)) return sent;
            ++sent;
        }
    }
    return sent;
}

// Prefers the running fleet and falls back to the last stopped one; nullptr means none was made
// since the last reset(). The runner keeps the ownership, so the pointer should be asked for again
// after a restart or a reset.
SimulatedFleet* SimulatorRunner::fleetOf(const QString& deviceId) const {
    if (const auto found = _fleets.find(deviceId); found != _fleets.end()) return found->second.get();
    if (const auto found = _lastFleets.find(deviceId); found != _lastFleets.end()) return found->second.get();
    return nullptr;
}

SimulatedSparkplugDevice* SimulatorRunner::sparkplugOf(const QString& deviceId) const {
    if (const auto found = _sparkplugDevices.find(deviceId); found != _sparkplugDevices.end()) return found->second.get();
    if (const auto found = _lastSparkplugDevices.find(deviceId); found != _lastSparkplugDevices.end()) return found->second.get();
    return nullptr;
}

// ---- stopping ----

void SimulatorRunner::stopTopics(const QStringList& topicIds) {
    for (const QString& id : topicIds) _removeTopicRun(id);
    Q_EMIT changedEvent();
}

void SimulatorRunner::stopDevice(const SimulatedDevice& device) {
    switch (device.kind) {
    case DeviceKind::generated: {
        QStringList ids;
        for (const SimulatedTopic& topic : device.topics) ids << topic.id;
        stopTopics(ids);
        // Returns early because stopTopics has already emitted changedEvent; the other kinds share
        // the one at the end.
        return;
    }
    case DeviceKind::recorded:
        _startTokens.erase(device.id);
        _removeRecordedRun(device.id);
        break;
    case DeviceKind::vda5050: _stopFleet(device.id, _publisher.isConnected()); break;
    case DeviceKind::sparkplug: _stopSparkplug(device.id); break;
    }
    Q_EMIT changedEvent();
}

void SimulatorRunner::stopAll() {
    // The ids are collected first, for each of the four maps, because every removal erases from
    // the map and would invalidate the iterator of a loop over it.
    QStringList topicIds;
    for (const auto& [id, run] : _topicRuns) topicIds << id;
    for (const QString& id : topicIds) _removeTopicRun(id);
    _startTokens.clear();
    QStringList deviceIds;
    for (const auto& [id, run] : _recordedRuns) deviceIds << id;
    for (const QString& id : deviceIds) _removeRecordedRun(id);
    QStringList fleetIds;
    for (const auto& [id, fleet] : _fleets) fleetIds << id;
    for (const QString& id : fleetIds) _stopFleet(id, _publisher.isConnected());
    QStringList sparkplugIds;
    for (const auto& [id, device] : _sparkplugDevices) sparkplugIds << id;
    for (const QString& id : sparkplugIds) _stopSparkplug(id);
    Q_EMIT changedEvent();
}

void SimulatorRunner::reset() {
    // Stopping comes before clearing, since a stopping fleet may still publish and count its
    // messages, which would otherwise fill the emptied statistics again.
    stopAll();
    _topicStats.clear();
    _deviceStats.clear();
    _playedTopics.clear();
    _lastFleets.clear();
    _lastSparkplugDevices.clear();
    Q_EMIT statsChangedEvent();
}

void SimulatorRunner::dispose() {
    stopAll();
    // Stopped last, because stopping a device can mark the statistics dirty and start this timer
    // again.
    _flushTimer->stop();
}

// ---- queries ----

QStringList SimulatorRunner::runningTopicIds() const {
    QStringList ids;
    for (const auto& [id, run] : _topicRuns) ids << id;
    return ids;
}

bool SimulatorRunner::isDeviceRunning(const QString& deviceId) const {
    // Generated devices have no entry of their own here and give false; their state is found per
    // topic, through stateOf or runningTopicIds.
    return _recordedRuns.count(deviceId) > 0 || _fleets.count(deviceId) > 0 || _sparkplugDevices.count(deviceId) > 0;
}

bool SimulatorRunner::isAnyRunning() const {
    return !_topicRuns.empty() || !_recordedRuns.empty() || !_fleets.empty() || !_sparkplugDevices.empty();
}

TopicRunState SimulatorRunner::stateOf(const QString& topicId) const {
    if (_topicRuns.count(topicId) > 0) return TopicRunState::running;
    const auto found = _topicStats.find(topicId);
    if (found != _topicStats.end() && found->second.error) return TopicRunState::error;
    return TopicRunState::stopped;
}

// Counts stopped topics and devices too, since stopping keeps an error; it goes with the next
// start or with reset().
int SimulatorRunner::errorCount() const {
    int count = 0;
    for (const auto& [key, stats] : _topicStats) count += stats.error ? 1 : 0;
    for (const auto& [key, stats] : _deviceStats) count += stats.error ? 1 : 0;
    return count;
}

// ---- statistics and events ----

void SimulatorRunner::_markStatsDirty() {
    _statsDirty = true;
    // The first change starts the wait and later ones join it. Restarting the timer at each change
    // would put the event off for as long as messages keep flowing.
    if (!_flushTimer->isActive()) _flushTimer->start(kStatsFlushMs * 1000);
}

void SimulatorRunner::_flushStats() {
    if (!_statsDirty) return;
    // Cleared before the event, so that a change made by an observer starts a new round and is not
    // lost.
    _statsDirty = false;
    Q_EMIT statsChangedEvent();
}

// Callers fill in the topic's statistics before calling this, so an observer of the event can
// already read the error there.
void SimulatorRunner::_reportError(const QString& device, const QString& topic, const QString& message) {
    Q_EMIT topicErrorEvent(TopicErrorEventArgs{device, topic, message});
    _markStatsDirty();
}

void SimulatorRunner::_setGeneratorError(const SimulatedDevice& device, const SimulatedTopic& topic, const GeneratorException& error) {
    TopicStats& stats = statsOf(topic.id);
    stats.error = error.message();
    stats.generatorError = error.error;
    stats.detail = error.detail;
    _reportError(device.name, topic.topic, error.message());
}

void SimulatorRunner::_setDeviceError(const SimulatedDevice& device, SimulationIssueKind kind, const QString& message,
                                      const QString& detail) {
    TopicStats& stats = deviceStatsOf(device.id);
    stats.error = message;
    stats.issueKind = kind;
    stats.detail = detail;
    Q_EMIT topicErrorEvent(TopicErrorEventArgs{device.name, QString(), message});
    _markStatsDirty();
    // Emitted here, unlike for topic errors, because a Sparkplug B start can fail long after
    // startDevice returned and emitted its own event.
    Q_EMIT changedEvent();
}

void SimulatorRunner::_setStartFailed(const SimulatedDevice& device, const QString& failure) {
    const SimulationIssue finding{SimulationIssueKind::startFailed, device.name, QString(), failure};
    _setDeviceError(device, SimulationIssueKind::startFailed, finding.describe(), failure);
}

void SimulatorRunner::_reportConnectionLost() {
    // Many instances fail together when the connection drops, so only the first failure emits the
    // event. The next successful publication clears the flag, and a later loss is then reported
    // again.
    if (_lostReported) return;
    _lostReported = true;
    Q_EMIT connectionLostEvent();
}

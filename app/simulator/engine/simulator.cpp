/*
 * Keeps the open project's simulation as an editable cached model, runs it through a runner and
 * links its topics to the viewer's subscriptions. An edit changes the cached model, writes it back
 * into the project as JSON and emits changedEvent; updating something that runs also stops it and
 * starts it again. A start first adds the estimated message rates to what already runs and throws
 * above kMaxRate. Recorded devices depend on an asynchronous lookup that fills _recordings, which
 * feeds both their rate and their topic list. Closing the project resets the runner and drops the
 * cached model and the lookup results.
 */
#include "app/simulator/engine/simulator.h"

#include "app/common/utils/diagnostics.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/engine/recording_player.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/storage/recording_store.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include <algorithm>

namespace {

// devices() returns a reference, so the empty case needs a vector that outlives the call.
const std::vector<SimulatedDevice>& noDevices() {
    static const std::vector<SimulatedDevice> none;
    return none;
}

// ".mqttrec" and any other extension off a recording's file name.
QString withoutExtension(const QString& fileName) {
    // Both separators count on every platform. With neither present the index is -1 and mid(0)
    // keeps the whole text.
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const QString base = fileName.mid(slash + 1);
    const qsizetype dot = base.lastIndexOf(u'.');
    // Only the last extension goes: "run.1.mqttrec" gives "run.1". A dot in first place is kept,
    // so a name such as ".mqttrec" does not become empty.
    return dot > 0 ? base.left(dot) : base;
}

}  // namespace

// ---- construction ----

Simulator::Simulator(AddSubscription addSubscription, QObject* parent)
    : Simulator(ServiceRegistry::instance().get<MqttAdapter>(), ServiceRegistry::instance().get<ProjectManager>(),
                ServiceRegistry::instance().find<RecordingLibrary>(), std::move(addSubscription), parent) {}

// The library may be null: recorded devices then find no recording and opening one throws. The
// project manager is captured by reference in the settings provider below, so it must outlive the
// runner.
Simulator::Simulator(MqttAdapter& adapter, ProjectManager& projects, RecordingLibrary* library,
                     AddSubscription addSubscription, QObject* parent)
    : QObject(parent),
      _adapter(adapter),
      _projects(projects),
      _library(library),
      _addSubscription(std::move(addSubscription)),
      _publisher(adapter) {
    SimulatorConnections connections;
    // The settings are read at the time of the call, not here, so a later project or changed
    // settings are picked up. Without a project the defaults apply.
    connections.settingsProvider = [&projects]() {
        const std::shared_ptr<Project>& project = projects.currentProject();
        return project ? project->mqttSettings : MqttSettings();
    };
    // Each call makes an adapter of its own, apart from the shared one in _adapter.
    connections.adapterFactory = [] { return std::make_unique<MqttAdapter>(); };
    SimulatorRunner::Options options;
    options.connections = std::move(connections);
    _runner = std::make_unique<SimulatorRunner>(
        _publisher, [this](const RecordedSource& source) { return _openRecording(source); }, std::move(options), this);

    connect(&_projects, &ProjectManager::projectClosedEvent, this, &Simulator::_onProjectClosed);
    connect(&_projects, &ProjectManager::projectOpenedEvent, this, &Simulator::_onProjectOpened);
    connect(&_adapter, &MqttAdapter::disconnectedEvent, this, &Simulator::_onDisconnected);
    // A connection lost by the runner is handled like a loss of the shared one: the whole
    // simulation stops, not just the device concerned.
    connect(_runner.get(), &SimulatorRunner::connectionLostEvent, this, &Simulator::_onDisconnected);
    if (_library) connect(_library, &RecordingLibrary::changedEvent, this, &Simulator::_onLibraryChanged);
}

// The runner was handed _publisher and a callback into this object, so it is disposed of while all
// members still exist.
Simulator::~Simulator() { _runner->dispose(); }

// ---- the open project's simulation ----

Simulation* Simulator::_simulation() const {
    // Parses the stored JSON once per project and then answers from the cache. The returned
    // pointer goes into that cache and ends with it.
    const std::shared_ptr<Project>& project = _projects.currentProject();
    if (!project) {
        _cached.reset();
        _cachedFor.reset();
        return nullptr;
    }
    // The weak pointer tells a switched project from the cached one. Once the old project is gone
    // lock() gives null, so a new project at the same address is not mistaken for it.
    if (!_cached || _cachedFor.lock() != project) {
        _cachedFor = project;
        try {
            _cached = Simulation::fromJson(project->simulation);
        } catch (...) {
            // The project's reader only keeps simulations that read; this
            // one did not, so it is shown empty and left as stored.
            writeDiagnostic(QStringLiteral("The simulation of %1 cannot be read: %2")
                                .arg(project->name, errorMessageOf(std::current_exception())));
            // _cachedFor already names the new project, so a model left over from the previous one
            // would pass the test above on the next call. With the cache empty, the next call
            // tries to parse again.
            _cached.reset();
            return nullptr;
        }
    }
    return &*_cached;
}

const Simulation* Simulator::simulation() const { return _simulation(); }

// The reference points into the cached model: adding or removing a device, or closing the project,
// can invalidate it.
const std::vector<SimulatedDevice>& Simulator::devices() const {
    const Simulation* s = _simulation();
    return s ? s->devices : noDevices();
}

// Also throws when the stored simulation cannot be read, because _simulation() gives null for that
// too. This keeps an edit from overwriting JSON that did not parse.
Simulation& Simulator::_requireSimulation() {
    Simulation* s = _simulation();
    if (!s) throw StateError(QStringLiteral("No project is open"));
    return *s;
}

void Simulator::_store() {
    const std::shared_ptr<Project>& project = _projects.currentProject();
    // The cache must belong to the current project, or one project's simulation would be written
    // into another.
    if (project && _cached && _cachedFor.lock() == project) project->simulation = _cached->toJson();
}

// The pointer goes into the device vector, so it must not be used after a device is inserted or
// erased.
SimulatedDevice* Simulator::_storedDevice(const QString& id) {
    Simulation* s = _simulation();
    return s ? s->deviceById(id) : nullptr;
}

// ---- editing ----

SimulatedDevice Simulator::addDevice(SimulatedDevice device) {
    Simulation& s = _requireSimulation();
    s.devices.push_back(device);
    _store();
    Q_EMIT changedEvent();
    // A new recorded device has no entry in _recordings yet, and until the lookup has finished its
    // rate counts as 0.
    if (device.kind == DeviceKind::recorded) _refreshLater();
    return device;
}

SimulatedDevice Simulator::addRecordedDevice(const RecordingInfo& recording, const PlaybackOptions& options) {
    // Called for its exception alone, before anything is built.
    _requireSimulation();
    PlaybackOptions copied = options.copy();
    if (copied.speed == 0) copied.speed = 1;
    // A footer without a name would give a device without one, which no
    // start accepts: the file's name stands in.
    const QString recordingName =
        recording.footer.name.trimmed().isEmpty() ? withoutExtension(recording.file) : recording.footer.name;
    RecordedSource source;
    source.recordingId = recording.header.id;
    source.fileName = recording.file;
    // The source keeps the footer's name even when it is blank; the file's name stands in for the
    // device name alone.
    source.recordingName = recording.footer.name;
    source.instanceStart = InstanceStart::staggered;
    source.playback = std::move(copied);
    SimulatedDevice device;
    // Adding a recording named "Run" twice gives the devices "Run" and "Run 2".
    device.name = uniqueNewDeviceName(recordingName);
    device.kind = DeviceKind::recorded;
    device.recorded = std::move(source);
    return addDevice(std::move(device));
}

// Works in a fixed order: note what runs, overwrite the stored device, then stop and restart.
// Whether to restart is decided from the state before the edit, so an idle device stays idle.
void Simulator::updateDevice(const SimulatedDevice& device) {
    _requireSimulation();
    SimulatedDevice* stored = _storedDevice(device.id);
    if (!stored) throw StateError(QStringLiteral("The device %1 is not in the simulation").arg(device.name));
    // A copy, because the assignment below overwrites the stored device while the runner still has
    // to be stopped with the old one.
    const SimulatedDevice old = *stored;
    QStringList ranBefore;
    for (const SimulatedTopic& topic : old.topics) {
        if (_runner->isRunning(topic.id)) ranBefore << topic.id;
    }
    const bool ranAsWhole = _runner->isDeviceRunning(old.id);
    *stored = device;
    _store();

    // The edit is already stored when a restart fails. The exception is held back until
    // changedEvent is out, so that listeners see the new state, and is then passed on to the
    // caller.
    std::exception_ptr failure;
    try {
        if (device.kind == DeviceKind::generated) {
            if (ranAsWhole) _runner->stopDevice(old);
            std::vector<SimulatedTopic> restart;
            // Restarts the topics that ran and still exist. If A and B ran and the edit removes B
            // and adds C, then A and B stop, A starts again and C stays idle.
            for (const SimulatedTopic& topic : device.topics) {
                if (ranBefore.contains(topic.id)) restart.push_back(topic);
            }
            if (!ranBefore.isEmpty()) {
                _runner->stopTopics(ranBefore);
                std::vector<TopicPair> pairs;
                for (const SimulatedTopic& topic : restart) pairs.emplace_back(&device, &topic);
                // Checked after the stop, so the old rate of these topics is no longer in the sum.
                // With 50 messages per second running, 20 of them from here, an edit to 40 is
                // checked as 30 + 40 = 70. If that is too much, the topics stay stopped and the
                // edit stays stored.
                _check(_runner->runningRate() + SimulationRules::estimateRate(pairs));
                if (!restart.empty()) _runner->start(device, restart);
            }
        } else if (ranAsWhole) {
            // Stopping first makes startDevice count the device's new rate; for a device that
            // still runs it would add 0.
            _runner->stopDevice(old);
            startDevice(device);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (device.kind == DeviceKind::recorded) _refreshLater();
    Q_EMIT changedEvent();
    if (failure) std::rethrow_exception(failure);
}

void Simulator::deleteDevice(const SimulatedDevice& device) {
    Simulation& s = _requireSimulation();
    const SimulatedDevice* stored = s.deviceById(device.id);
    // The stored device is preferred because the caller's copy may be out of date. The stop comes
    // before the erase, which would leave the pointer dangling.
    _runner->stopDevice(stored ? *stored : device);
    std::erase_if(s.devices, [&](const SimulatedDevice& d) { return d.id == device.id; });
    _store();
    Q_EMIT changedEvent();
}

SimulatedDevice Simulator::duplicateDevice(const SimulatedDevice& device) {
    Simulation& s = _requireSimulation();
    SimulatedDevice copy = device.copy(true);
    copy.name = uniqueDeviceName(device.name);
    const auto at = std::find_if(s.devices.begin(), s.devices.end(), [&](const SimulatedDevice& d) { return d.id == device.id; });
    // The copy goes right after its original: duplicating B in A, B, C gives A, B, copy, C. If the
    // original is not found, the copy goes to the front.
    s.devices.insert(at == s.devices.end() ? s.devices.begin() : at + 1, copy);
    _store();
    Q_EMIT changedEvent();
    return copy;
}

void Simulator::addTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _requireSimulation();
    SimulatedDevice* stored = _storedDevice(device.id);
    if (!stored) throw StateError(QStringLiteral("The device %1 is not in the simulation").arg(device.name));
    // The runner is not told: a topic added to a device that runs stays idle until it is started.
    stored->topics.push_back(topic);
    _store();
    Q_EMIT changedEvent();
}

void Simulator::updateTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _requireSimulation();
    SimulatedDevice* stored = _storedDevice(device.id);
    if (!stored) throw StateError(QStringLiteral("The device %1 is not in the simulation").arg(device.name));
    const auto at = std::find_if(stored->topics.begin(), stored->topics.end(),
                                 [&](const SimulatedTopic& t) { return t.id == topic.id; });
    if (at == stored->topics.end()) throw StateError(QStringLiteral("The topic %1 is not in the device").arg(topic.topic));
    *at = topic;
    _store();
    std::exception_ptr failure;
    if (_runner->isRunning(topic.id)) {
        try {
            // Without this stop startTopic would take the topic as running, add 0 for it and never
            // check its new rate.
            _runner->stopTopic(topic.id);
            // Starts with a copy of the stored device, which already holds the edited topic,
            // whereas the caller's device may still hold the old one.
            startTopic(SimulatedDevice(*stored), topic);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    Q_EMIT changedEvent();
    if (failure) std::rethrow_exception(failure);
}

void Simulator::deleteTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _requireSimulation();
    // Stops by id before looking for the device, so the topic ends even when its device is no
    // longer stored.
    _runner->stopTopic(topic.id);
    if (SimulatedDevice* stored = _storedDevice(device.id)) {
        std::erase_if(stored->topics, [&](const SimulatedTopic& t) { return t.id == topic.id; });
        _store();
    }
    Q_EMIT changedEvent();
}

SimulatedTopic Simulator::duplicateTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _requireSimulation();
    SimulatedDevice* stored = _storedDevice(device.id);
    if (!stored) throw StateError(QStringLiteral("The device %1 is not in the simulation").arg(device.name));
    SimulatedTopic copy = topic.copy(true);
    const auto at = std::find_if(stored->topics.begin(), stored->topics.end(),
                                 [&](const SimulatedTopic& t) { return t.id == topic.id; });
    // Same placement as in duplicateDevice: after the original, or at the front when that is not
    // found.
    stored->topics.insert(at == stored->topics.end() ? stored->topics.begin() : at + 1, copy);
    _store();
    Q_EMIT changedEvent();
    return copy;
}

SimulatedDevice Simulator::deviceForNewTopic(const std::optional<QString>& deviceId) {
    Simulation& s = _requireSimulation();
    if (deviceId) {
        // An id that is unknown or belongs to a device of another kind is no error; the first
        // generated device is taken instead.
        if (const SimulatedDevice* d = s.deviceById(*deviceId); d && d->kind == DeviceKind::generated) return *d;
    }
    for (const SimulatedDevice& d : s.devices) {
        if (d.kind == DeviceKind::generated) return d;
    }
    // With no generated device at all, one is created and stored at once, so changedEvent is
    // emitted before the new topic exists. The caller gets a copy and adds its topic through
    // addTopic, which finds the device by id.
    SimulatedDevice device;
    device.name = uniqueNewDeviceName(QStringLiteral("Default"));
    return addDevice(std::move(device));
}

// ---- names and presets ----

QString Simulator::uniqueNewDeviceName(const QString& base) const {
    const Simulation* s = _simulation();
    if (!s || !SimulationRules::isDuplicateDeviceName(base, *s)) return base;
    // Counting starts at 2 because the bare name is the first: "Pump", "Pump 2", "Pump 3". The
    // loop ends because a simulation holds a finite number of names.
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + u' ' + QString::number(n);
        if (!SimulationRules::isDuplicateDeviceName(candidate, *s)) return candidate;
    }
}

QString Simulator::uniqueDeviceName(const QString& name) const {
    const Simulation* s = _simulation();
    // "Pump" gives "Pump (copy)", then "Pump (copy 2)". The suffix is added to the name as it
    // stands, so duplicating "Pump (copy)" gives "Pump (copy) (copy)".
    const QString first = name + QStringLiteral(" (copy)");
    if (!s || !SimulationRules::isDuplicateDeviceName(first, *s)) return first;
    for (qint64 n = 2;; ++n) {
        const QString candidate = name + QStringLiteral(" (copy ") + QString::number(n) + u')';
        if (!SimulationRules::isDuplicateDeviceName(candidate, *s)) return candidate;
    }
}

// Builds a device without storing it; it joins the simulation when passed to addDevice. The name
// is unique as of this call.
SimulatedDevice Simulator::newSparkplugDevice() const {
    SimulatedDevice device;
    device.kind = DeviceKind::sparkplug;
    device.name = uniqueNewDeviceName(QStringLiteral("Sparkplug edge nodes"));
    device.instanceCount = 2;
    device.sparkplug = SparkplugSource::example();
    return device;
}

// Not stored either, as with newSparkplugDevice.
SimulatedDevice Simulator::newVda5050Device() const {
    SimulatedDevice device;
    device.kind = DeviceKind::vda5050;
    device.name = uniqueNewDeviceName(QStringLiteral("VDA 5050 robots"));
    device.instanceCount = 5;
    device.vda5050 = Vda5050Source{};
    return device;
}

// ---- running ----

void Simulator::_check(double total) {
    // A total of exactly kMaxRate is allowed. The infinite rate of a topic whose interval ends add
    // up to 0 is refused here.
    if (total > kMaxRate) throw SimulationRateException(total);
}

double Simulator::_recordedRate(const SimulatedDevice& device) const {
    if (!device.recorded) return 0;
    const auto found = _recordings.find(device.id);
    // A device not looked up yet and one whose recording was not found both count as 0.
    if (found == _recordings.end() || !found->second) return 0;
    // The estimate is for one instance: 25 messages per second with 4 instances make 100. A
    // negative count is taken as 0.
    return RecordingPlayer::estimate(*found->second, device.recorded->playback).second *
           double(std::max<qint64>(device.instanceCount, 0));
}

double Simulator::_deviceRate(const SimulatedDevice& device) const {
    switch (device.kind) {
    // Generated devices are rated topic by topic in _idleTopicsRate; a value here would count them
    // twice.
    case DeviceKind::generated: return 0;
    case DeviceKind::recorded: return _recordedRate(device);
    case DeviceKind::vda5050: return SimulatedFleet::rateOf(device);
    case DeviceKind::sparkplug: return SimulatedSparkplugDevice::rateOf(device);
    }
    return 0;
}

double Simulator::_idleTopicsRate(const SimulatedDevice& device) const {
    std::vector<TopicPair> pairs;
    for (const SimulatedTopic& topic : device.topics) {
        // Topics that run are already part of the runner's runningRate.
        if (!_runner->isRunning(topic.id)) pairs.emplace_back(&device, &topic);
    }
    return SimulationRules::estimateRate(pairs);
}

void Simulator::startDevice(const SimulatedDevice& device) {
    // Counts just what the start would add. With 100 running, 20 from idle topics and 30 of the
    // device's own, 150 is checked; if the device runs already, 120. When the check throws,
    // nothing has been started.
    const double own = _runner->isDeviceRunning(device.id) ? 0 : _deviceRate(device);
    _check(_runner->runningRate() + _idleTopicsRate(device) + own);
    _runner->startDevice(device);
}

void Simulator::startTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    const double added = _runner->isRunning(topic.id) ? 0 : SimulationRules::estimateRate({{&device, &topic}});
    _check(_runner->runningRate() + added);
    _runner->start(device, {topic});
}

void Simulator::startAll() {
    const Simulation& s = _requireSimulation();
    // The total of all devices is checked before the first one starts, so the call starts either
    // the whole simulation or nothing.
    double total = _runner->runningRate();
    for (const SimulatedDevice& device : s.devices) {
        total += _idleTopicsRate(device);
        if (!_runner->isDeviceRunning(device.id)) total += _deviceRate(device);
    }
    _check(total);
    _runner->startAll(s);
}

void Simulator::stopDevice(const SimulatedDevice& device) { _runner->stopDevice(device); }
void Simulator::stopTopic(const SimulatedTopic& topic) { _runner->stopTopic(topic.id); }
void Simulator::stopAll() { _runner->stopAll(); }

double Simulator::rateWith(const std::vector<TopicPair>& pairs) const {
    std::vector<TopicPair> idle;
    for (const TopicPair& pair : pairs) {
        // Pairs that already run are left out because runningRate includes them, so the result is
        // the rate as if the given topics were started too.
        if (pair.second && !_runner->isRunning(pair.second->id)) idle.push_back(pair);
    }
    return _runner->runningRate() + SimulationRules::estimateRate(idle);
}

int Simulator::clearRetained() {
    const Simulation* s = _simulation();
    // Clearing needs the shared connection; without it, or without a simulation, 0 is returned and
    // nothing is sent.
    if (!s || !_adapter.isConnected()) return 0;
    std::vector<TopicPair> pairs;
    // Takes the topics of all devices, running or not, since retained messages can outlast a run.
    for (const SimulatedDevice& device : s->devices) {
        for (const SimulatedTopic& topic : device.topics) pairs.emplace_back(&device, &topic);
    }
    return _runner->clearRetained(pairs) + _runner->clearRetainedConnections(s->devices);
}

void Simulator::injectFault(const SimulatedDevice& device, SimulatedRobot* robot, RobotFault fault) {
    SimulatedFleet* fleet = _runner->fleetOf(device.id);
    if (!fleet || !fleet->isRunning() || !robot) return;
    // The pointer may come from an earlier run. It is compared by address with the fleet's own
    // robots and dereferenced after a match, so a robot that is gone is ignored.
    for (const auto& own : fleet->robots()) {
        if (own.get() == robot) {
            fleet->inject(*robot, fault);
            return;
        }
    }
}

void Simulator::injectSparkplugFault(const SimulatedDevice& device, SimulatedEdgeNode* node, SparkplugFault fault) {
    SimulatedSparkplugDevice* sparkplug = _runner->sparkplugOf(device.id);
    if (!sparkplug || !_runner->isDeviceRunning(device.id) || !node) return;
    sparkplug->inject(node, fault);
}

SimulatedFleet* Simulator::fleetOf(const SimulatedDevice& device) const { return _runner->fleetOf(device.id); }
SimulatedSparkplugDevice* Simulator::sparkplugOf(const SimulatedDevice& device) const {
    return _runner->sparkplugOf(device.id);
}

// ---- recordings ----

QCoro::Task<> Simulator::refreshRecordings() {
    // Lookups can overlap, and the one started last wins. If call 6 starts while call 5 waits,
    // call 5 finds the number changed and drops its result.
    const qint64 generation = ++_refreshGeneration;
    // This object may be destroyed while the coroutine waits, so the weak pointer is tested before
    // a member is touched again.
    const std::weak_ptr<int> alive = _life;
    // Ids and sources are copied up front, because the device list can change during a wait.
    // Without a library the list stays empty, and the old results are replaced by none.
    std::vector<std::pair<QString, RecordedSource>> lookups;
    if (_library) {
        for (const SimulatedDevice& device : devices()) {
            if (device.kind == DeviceKind::recorded && device.recorded) lookups.emplace_back(device.id, device.recorded->copy());
        }
    }
    std::map<QString, std::optional<RecordingInfo>> found;
    // A local copy, so that the loop reads no member after a wait.
    RecordingLibrary* library = _library;
    for (const auto& [id, source] : lookups) {
        std::optional<RecordingInfo> info;
        try {
            QCoro::Task<std::optional<RecordingInfo>> finding = library->findSource(source.recordingId, source.fileName);
            info = co_await std::move(finding);
        } catch (...) {
            // A folder that cannot be listed holds nothing for the device.
        }
        if (alive.expired()) co_return;
        // A failed lookup leaves an empty entry, which readers treat like a missing one.
        found[id] = std::move(info);
    }
    if (alive.expired() || generation != _refreshGeneration) co_return;
    // Replaced as a whole, so entries of deleted devices disappear too.
    _recordings = std::move(found);
    Q_EMIT changedEvent();
}

void Simulator::_refreshLater() {
    // The object is passed as a parameter and not captured: parameters are kept in the coroutine's
    // frame, while captures would go with the temporary lambda at the end of this statement.
    // Nobody awaits the task, so exceptions must be caught inside it.
    [](Simulator* self) -> QCoro::Task<> {
        try {
            co_await self->refreshRecordings();
        } catch (...) {
            writeDiagnostic(QStringLiteral("The recordings of the simulation could not be looked up: ") +
                            errorMessageOf(std::current_exception()));
        }
    }(this);
}

std::optional<RecordingInfo> Simulator::recordingOf(const SimulatedDevice& device) const {
    const auto found = _recordings.find(device.id);
    return found == _recordings.end() ? std::nullopt : found->second;
}

QStringList Simulator::recordedTopicsOf(const SimulatedDevice& device) const {
    const std::optional<RecordingInfo> recording = recordingOf(device);
    if (recording && device.recorded) {
        QStringList topics;
        for (const QString& topic : recording->footer.topics) {
            // These are the names as recorded, before the playback remaps; recordedSubscriptionOf
            // applies those.
            if (device.recorded->playback.plays(topic)) topics << topic;
        }
        std::sort(topics.begin(), topics.end());
        return topics;
    }
    // Without a lookup result, the topics the runner knows for the device stand in, or an empty
    // list.
    return _runner->playedTopicsOf(device.id).value_or(QStringList());
}

// The source is taken by value so that it lives in the coroutine's frame; a reference could dangle
// after the first wait.
QCoro::Task<std::unique_ptr<RecordingFile>> Simulator::_openRecording(RecordedSource source) {
    RecordingLibrary* library = _library;
    if (library) {
        // The library names the file of a recording it listed; the stored
        // file name is only a key to look it up, never a path.
        QCoro::Task<std::optional<RecordingInfo>> finding = library->findSource(source.recordingId, source.fileName);
        const std::optional<RecordingInfo> info = co_await std::move(finding);
        if (info) {
            QCoro::Task<std::unique_ptr<RecordingFile>> opening = library->store().openForReading(info->file);
            co_return co_await std::move(opening);
        }
    }
    // Reached without a library as well as when the lookup finds nothing.
    throw StateError(QStringLiteral("Recording %1 not found").arg(source.recordingName));
}

// ---- events ----

void Simulator::_onDisconnected() {
    // Read before stopAll, which would clear it. The event goes out when the loss really ended
    // something, so a disconnect with nothing running stays silent.
    const bool ran = _runner->isAnyRunning();
    _runner->stopAll();
    if (ran) Q_EMIT stoppedByDisconnectEvent();
}

void Simulator::_onProjectClosed() {
    _runner->reset();
    _recordings.clear();
    // Pointers and references obtained from simulation() and devices() become invalid here.
    _cached.reset();
    _cachedFor.reset();
}

void Simulator::_onProjectOpened() { _refreshLater(); }
void Simulator::_onLibraryChanged() { _refreshLater(); }

// ---- links to the viewer ----

const std::vector<TopicSubscription>* Simulator::_subscriptions() const {
    const std::shared_ptr<Project>& project = _projects.currentProject();
    return project ? &project->topicSubscriptions : nullptr;
}

bool Simulator::_hasSubscription(const QString& filter) const {
    const std::vector<TopicSubscription>* subscriptions = _subscriptions();
    if (!subscriptions) return false;
    // Compares the text of the filters, not what they match: with "plant/#" subscribed, "plant/a"
    // still counts as not subscribed.
    return std::any_of(subscriptions->begin(), subscriptions->end(), [&](const TopicSubscription& s) { return s.topic == filter; });
}

void Simulator::_subscribe(const QString& filter, MqttQos qos) {
    // Must come first: the fallback below dereferences the current project.
    if (!_subscriptions()) throw StateError(QStringLiteral("No project is open"));
    if (_hasSubscription(filter)) return;
    const TopicSubscription subscription(filter, qos);
    // A given callback takes over the whole addition. Otherwise the subscription goes straight
    // into the project, together with its colour under the same topic.
    if (_addSubscription) {
        _addSubscription(subscription);
    } else {
        Project& project = *_projects.currentProject();
        project.topicSubscriptions.push_back(subscription);
        project.topicColors.insert(subscription.topic, subscription.color);
    }
}

QString Simulator::subscriptionOf(const SimulatedDevice& device, const SimulatedTopic& topic) const {
    // Subscribing, the subscribed test and the colour lookup all take their filter from here, so
    // their text comparisons agree.
    return Placeholders::toSubscription(topic.topic, device.name);
}

bool Simulator::isSubscribedInViewer(const SimulatedDevice& device, const SimulatedTopic& topic) const {
    return _hasSubscription(subscriptionOf(device, topic));
}

std::optional<TopicColor> Simulator::viewerColorOf(const SimulatedDevice& device, const SimulatedTopic& topic) const {
    const std::vector<TopicSubscription>* subscriptions = _subscriptions();
    if (!subscriptions) return std::nullopt;
    const QString filter = subscriptionOf(device, topic);
    for (const TopicSubscription& s : *subscriptions) {
        if (s.topic == filter) return s.color;
    }
    return std::nullopt;
}

void Simulator::subscribeInViewer(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _subscribe(subscriptionOf(device, topic), topic.qos);
}

std::optional<QString> Simulator::viewerSubscriptionOf(const SimulatedDevice& device) const {
    if (device.kind == DeviceKind::vda5050 && device.vda5050) {
        const Vda5050Source& s = *device.vda5050;
        // For the interface "fleet", the level "v2" and the manufacturer "maker" this gives
        // "fleet/v2/maker/+/#": the plus stands for any serial number, the hash for all topics
        // below it.
        return QStringList{s.interfaceName, s.version.topicLevel(), s.manufacturer, QStringLiteral("+/#")}.join(u'/');
    }
    if (device.kind == DeviceKind::sparkplug && device.sparkplug) {
        // The group "plant" gives "spBv1.0/plant/#", which covers all message types and edge nodes
        // of the group.
        return QStringLiteral("spBv1.0/") + device.sparkplug->groupId + QStringLiteral("/#");
    }
    // Generated and recorded devices have no single filter; they are subscribed topic by topic.
    return std::nullopt;
}

bool Simulator::isDeviceSubscribedInViewer(const SimulatedDevice& device) const {
    const std::optional<QString> filter = viewerSubscriptionOf(device);
    return filter && _hasSubscription(*filter);
}

void Simulator::subscribeDeviceInViewer(const SimulatedDevice& device) {
    // A device without a filter of its own is skipped without an error.
    if (const std::optional<QString> filter = viewerSubscriptionOf(device)) _subscribe(*filter, MqttQos::atLeastOnce);
}

QString Simulator::recordedSubscriptionOf(const SimulatedDevice& device, const QString& recordedTopic) const {
    // The remap comes first, so that the filter is built from the topic the playback publishes to
    // and not from the recorded one.
    return Placeholders::toSubscription(SimulationRules::recordedTarget(device, recordedTopic), device.name);
}

bool Simulator::isRecordedSubscribedInViewer(const SimulatedDevice& device, const QString& recordedTopic) const {
    return _hasSubscription(recordedSubscriptionOf(device, recordedTopic));
}

void Simulator::subscribeRecordedInViewer(const SimulatedDevice& device, const QString& recordedTopic) {
    // A recorded topic arrives here as bare text without a QoS, so a fixed one is used.
    _subscribe(recordedSubscriptionOf(device, recordedTopic), MqttQos::atMostOnce);
}

/*
 * Stands between the simulator's services and its screens. Queries ask the simulator, its runner,
 * the MQTT adapter or the project manager anew on each call; the state kept here for the list is
 * the selected device's id and the set of collapsed device ids. The subscribed service signals end
 * in notifyListeners, after which listeners can read the queries again. Actions are forwarded to
 * the simulator. A rate refusal is caught by _guard and other failures by runShowingErrors, and
 * both report through showError. dispose() cuts the signals before the notifier itself is
 * disposed.
 */
#include "app/simulator/widgets/simulator_viewmodel.h"

#include "app/common/utils/diagnostics.h"
#include "app/messages/message_source.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/simulator/engine/simulator.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "app/simulator/vda5050/simulated_robot.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <cmath>


SimulatorServices SimulatorServices::fromRegistry() {
    auto& registry = ServiceRegistry::instance();
    auto& simulator = registry.get<Simulator>();
    // The viewer comes from the simulator and not from the registry. It is a pointer and may be
    // null, which _subscribe checks.
    return SimulatorServices{simulator, registry.get<MqttAdapter>(), registry.get<ProjectManager>(), simulator.viewer()};
}

SimulatorViewmodel::SimulatorViewmodel(QObject* parent) : SimulatorViewmodel(SimulatorServices::fromRegistry(), parent) {}

// The helper for calls by id receives *this while construction is still going on. That works
// because its constructor only stores the reference. Subscribing comes last, when the services are
// in place.
SimulatorViewmodel::SimulatorViewmodel(SimulatorServices services, QObject* parent)
    : VlmChangeNotifier(parent), _services(services), _byId(new SimulatorScreenActions(*this, this)) {
    _subscribe();
}

SimulatorViewmodel::~SimulatorViewmodel() {
    // Also runs after dispose(); disconnecting a connection that is already cut has no effect.
    for (auto& subscription : _subscriptions) disconnect(subscription);
}

void SimulatorViewmodel::_subscribe() {
    auto& s = _services;
    SimulatorRunner& r = s.simulator.runner();
    // Counts the slots used in _subscriptions: eight without a viewer, nine with one. The slots
    // are indexed and not appended, so a further connection needs a slot that exists.
    std::size_t i = 0;
    _subscriptions[i++] = connect(&s.simulator, &Simulator::changedEvent, this, &SimulatorViewmodel::_onChanged);
    _subscriptions[i++] =
        connect(&s.simulator, &Simulator::stoppedByDisconnectEvent, this, &SimulatorViewmodel::_onStoppedByDisconnect);
    _subscriptions[i++] = connect(&r, &SimulatorRunner::changedEvent, this, &SimulatorViewmodel::_onChanged);
    // Statistics take the same path as state changes, so each statistics signal also notifies all
    // listeners.
    _subscriptions[i++] = connect(&r, &SimulatorRunner::statsChangedEvent, this, &SimulatorViewmodel::_onChanged);
    _subscriptions[i++] = connect(&s.adapter, &MqttAdapter::connectedEvent, this, &SimulatorViewmodel::_onChanged);
    _subscriptions[i++] = connect(&s.adapter, &MqttAdapter::disconnectedEvent, this, &SimulatorViewmodel::_onChanged);
    _subscriptions[i++] = connect(&s.projects, &ProjectManager::projectOpenedEvent, this, &SimulatorViewmodel::_onChanged);
    _subscriptions[i++] = connect(&s.projects, &ProjectManager::projectClosedEvent, this, &SimulatorViewmodel::_onChanged);
    if (s.viewer) {
        _subscriptions[i++] =
            connect(s.viewer, &MessageSource::topicSubscriptionsChangedEvent, this, &SimulatorViewmodel::_onChanged);
    }
}

void SimulatorViewmodel::dispose() {
    if (disposed()) return;
    // The signals are cut first, so that no service can reach _onChanged once the notifier is
    // disposed.
    for (auto& subscription : _subscriptions) disconnect(subscription);
    VlmChangeNotifier::dispose();
}

void SimulatorViewmodel::_onChanged() { notifyListeners(); }

void SimulatorViewmodel::_onStoppedByDisconnect() {
    // The callback is optional, and calling an empty std::function would throw. It runs before the
    // listeners are notified.
    if (showStoppedByDisconnect) showStoppedByDisconnect();
    notifyListeners();
}

QString SimulatorViewmodel::shownRate(double rate) {
    // An interval of 0 ms gives an infinite rate; rounding that (or NaN) to
    // an integer is undefined, so it is written as the sign.
    if (!std::isfinite(rate)) return QStringLiteral("∞");
    // Halves round away from zero, and the format has no decimals and no exponent: 1234.5 becomes
    // "1235".
    return QString::number(std::round(rate), 'f', 0);
}

// Turns a refused rate into a shown message and swallows the exception, so an enclosing
// runShowingErrors sees a success and does not show the refusal a second time. Any other exception
// passes through to the caller. The message gets two values: the refused rate, rounded by
// shownRate, and the limit.
void SimulatorViewmodel::_guard(const std::function<void()>& action) {
    try {
        action();
    } catch (const SimulationRateException& refusal) {
        if (showError) {
            showError(VlmTranslator::instance().tr(QStringLiteral("simulator.ratelimit.error"),
                                                   QStringList{shownRate(refusal.rate), QStringLiteral("1000")}));
        }
    }
}

void SimulatorViewmodel::runShowingErrors(const std::function<void()>& action) {
    // The action runs inside this call; an empty text means that there is no failure to report.
    const QString failure = vlmErrorTextOf(action);
    if (failure.isEmpty()) return;
    // The diagnostic is written even when no message can be shown. Disposal is checked only after
    // the action, since the action itself may have disposed the view model.
    writeDiagnostic(QStringLiteral("Simulator: %1").arg(failure));
    if (showError && !disposed()) showError(failure);
}

// ---- queries ----

SimulatorRunner& SimulatorViewmodel::runner() const { return _services.simulator.runner(); }

// Refers to the simulator's own vector. References and pointers to its elements hold only until
// the list changes.
const std::vector<SimulatedDevice>& SimulatorViewmodel::devices() const { return _services.simulator.devices(); }

// Searches the list from the start. The result points into the simulator's list and is null for an
// unknown id, so copy the device before any action that may change the list.
const SimulatedDevice* SimulatorViewmodel::deviceById(const QString& id) const {
    for (const SimulatedDevice& device : devices()) {
        if (device.id == id) return &device;
    }
    return nullptr;
}

// The result points into the device that was passed. If that device is a copy, the topic lives
// only as long as the copy.
const SimulatedTopic* SimulatorViewmodel::topicById(const SimulatedDevice& device, const QString& topicId) const {
    for (const SimulatedTopic& topic : device.topics) {
        if (topic.id == topicId) return &topic;
    }
    return nullptr;
}

std::optional<Simulation> SimulatorViewmodel::simulation() const {
    const Simulation* simulation = _services.simulator.simulation();
    if (!simulation) return std::nullopt;
    // Gives a copy, so the caller's value does not follow later changes.
    return *simulation;
}

bool SimulatorViewmodel::isConnected() const { return _services.adapter.isConnected(); }

bool SimulatorViewmodel::isProjectOpen() const { return _services.projects.currentProject() != nullptr; }

double SimulatorViewmodel::runningRate() const { return runner().runningRate(); }

// Counts configured topics and not instances: a device with 2 topics counts 2, whatever its
// instance count. The topics of a recording are not included, as they are not in device.topics.
int SimulatorViewmodel::topicCount() const {
    int count = 0;
    for (const SimulatedDevice& device : devices()) count += int(device.topics.size());
    return count;
}

int SimulatorViewmodel::runningCount() const { return int(runner().runningTopicIds().size()); }

bool SimulatorViewmodel::isAnyRunning() const { return runner().isAnyRunning(); }

// True as soon as one thing could still be started. A generated device is judged topic by topic,
// the other kinds as a whole. A generated device without topics adds nothing, and an empty list
// gives false.
bool SimulatorViewmodel::hasStoppedWork() const {
    for (const SimulatedDevice& device : devices()) {
        if (device.kind != DeviceKind::generated) {
            if (!isRecordedRunning(device)) return true;
            continue;
        }
        for (const SimulatedTopic& topic : device.topics) {
            // A topic in the error state counts as stopped too, because only the running state is
            // excluded.
            if (stateOf(topic) != TopicRunState::running) return true;
        }
    }
    return false;
}

// Goes by the configuration, not by what was really sent: it is true when some device may leave
// retained messages on the broker.
bool SimulatorViewmodel::hasRetainedTopics() const {
    for (const SimulatedDevice& device : devices()) {
        // In VDA 5050 the connection message is retained, so such a device counts without a look
        // at its topics.
        if (device.kind == DeviceKind::vda5050) return true;
        // In Sparkplug the host application's state message is retained. It matters only when the
        // host is simulated and has an id; a missing id and an empty one are treated alike.
        if (device.kind == DeviceKind::sparkplug && device.sparkplug && device.sparkplug->simulateHost &&
            !device.sparkplug->primaryHostId.value_or(QString()).isEmpty()) {
            return true;
        }
        for (const SimulatedTopic& topic : device.topics) {
            if (topic.retain) return true;
        }
    }
    return false;
}

TopicRunState SimulatorViewmodel::stateOf(const SimulatedTopic& topic) const { return runner().stateOf(topic.id); }

const simulator::TopicStats& SimulatorViewmodel::statsOf(const SimulatedTopic& topic) const {
    return runner().statsOf(topic.id);
}

const simulator::TopicStats& SimulatorViewmodel::deviceStatsOf(const SimulatedDevice& device) const {
    return runner().deviceStatsOf(device.id);
}

const simulator::TopicStats& SimulatorViewmodel::recordedStatsOf(const SimulatedDevice& device,
                                                                 const QString& recordedTopic) const {
    return runner().recordedStatsOf(device.id, recordedTopic);
}

bool SimulatorViewmodel::isRecordedRunning(const SimulatedDevice& device) const {
    // Despite the name, this holds for every kind other than generated: recorded, vda5050 and
    // sparkplug devices run as a whole, so the runner is asked by device id.
    return device.kind != DeviceKind::generated && runner().isDeviceRunning(device.id);
}

std::optional<std::chrono::microseconds> SimulatorViewmodel::positionOf(const SimulatedDevice& device) const {
    // The runner gives plain microseconds; the type is added here. No value stays no value and
    // does not become position 0.
    const std::optional<qint64> micros = runner().positionOf(device.id);
    if (!micros) return std::nullopt;
    return std::chrono::microseconds(*micros);
}

std::optional<RecordingInfo> SimulatorViewmodel::recordingOf(const SimulatedDevice& device) const {
    return _services.simulator.recordingOf(device);
}

QStringList SimulatorViewmodel::recordedTopicsOf(const SimulatedDevice& device) const {
    return _services.simulator.recordedTopicsOf(device);
}

SimulatedFleet* SimulatorViewmodel::fleetOf(const SimulatedDevice& device) const {
    return _services.simulator.fleetOf(device);
}

SimulatedSparkplugDevice* SimulatorViewmodel::sparkplugOf(const SimulatedDevice& device) const {
    return _services.simulator.sparkplugOf(device);
}

// Finds the robot by its instance number, not by its place in the list. The fleet keeps ownership,
// so the pointer must not be deleted or kept longer than the robot exists. Null means that there
// is no fleet or no such instance.
SimulatedRobot* SimulatorViewmodel::robotOf(const SimulatedDevice& device, qint64 instance) const {
    SimulatedFleet* fleet = fleetOf(device);
    if (!fleet) return nullptr;
    for (const auto& robot : fleet->robots()) {
        if (robot->instance == instance) return robot.get();
    }
    return nullptr;
}

// Works like robotOf, but compares the edge node's text id; the Sparkplug device keeps ownership
// of the node.
SimulatedEdgeNode* SimulatorViewmodel::edgeNodeOf(const SimulatedDevice& device, const QString& edgeNodeId) const {
    SimulatedSparkplugDevice* sparkplug = sparkplugOf(device);
    if (!sparkplug) return nullptr;
    for (const auto& node : sparkplug->nodes()) {
        if (node->edgeNodeId() == edgeNodeId) return node.get();
    }
    return nullptr;
}

std::optional<QString> SimulatorViewmodel::viewerSubscriptionOf(const SimulatedDevice& device) const {
    return _services.simulator.viewerSubscriptionOf(device);
}

bool SimulatorViewmodel::isDeviceSubscribedInViewer(const SimulatedDevice& device) const {
    return _services.simulator.isDeviceSubscribedInViewer(device);
}

QString SimulatorViewmodel::subscriptionOf(const SimulatedDevice& device, const SimulatedTopic& topic) const {
    return _services.simulator.subscriptionOf(device, topic);
}

bool SimulatorViewmodel::isSubscribedInViewer(const SimulatedDevice& device, const SimulatedTopic& topic) const {
    return _services.simulator.isSubscribedInViewer(device, topic);
}

std::optional<TopicColor> SimulatorViewmodel::viewerColorOf(const SimulatedDevice& device,
                                                            const SimulatedTopic& topic) const {
    return _services.simulator.viewerColorOf(device, topic);
}

QString SimulatorViewmodel::recordedSubscriptionOf(const SimulatedDevice& device, const QString& recordedTopic) const {
    return _services.simulator.recordedSubscriptionOf(device, recordedTopic);
}

bool SimulatorViewmodel::isRecordedSubscribedInViewer(const SimulatedDevice& device,
                                                      const QString& recordedTopic) const {
    return _services.simulator.isRecordedSubscribedInViewer(device, recordedTopic);
}

// The unit depends on the kind: topics for generated devices, topics of the recording for recorded
// ones, and instances for the other two. A vda5050 device with 5 instances gives 5 while it runs
// and 0 otherwise, never a number in between.
int SimulatorViewmodel::runningCountOf(const SimulatedDevice& device) const {
    switch (device.kind) {
    case DeviceKind::generated: {
        int count = 0;
        for (const SimulatedTopic& topic : device.topics) {
            if (stateOf(topic) == TopicRunState::running) ++count;
        }
        return count;
    }
    case DeviceKind::recorded:
        return isRecordedRunning(device) ? int(recordedTopicsOf(device).size()) : 0;
    case DeviceKind::vda5050:
    case DeviceKind::sparkplug:
        return isRecordedRunning(device) ? int(device.instanceCount) : 0;
    }
    // Reached only for a value outside the listed kinds.
    return 0;
}

int SimulatorViewmodel::errorCountOf(const SimulatedDevice& device) const {
    // Kinds that run as a whole have one error state for the device, so they give at most 1,
    // whatever the instance count. A generated device with 2 of 3 topics in error gives 2.
    if (device.kind != DeviceKind::generated) return deviceStatsOf(device).error ? 1 : 0;
    int count = 0;
    for (const SimulatedTopic& topic : device.topics) {
        if (stateOf(topic) == TopicRunState::error) ++count;
    }
    return count;
}

// ---- actions ----

void SimulatorViewmodel::selectDevice(const SimulatedDevice& device) {
    _selectedDeviceId = device.id;
    notifyListeners();
}

void SimulatorViewmodel::toggleExpanded(const SimulatedDevice& device) {
    // remove() tells whether the id was in the set, so one lookup decides the direction. The set
    // holds the collapsed devices, which means that a device not yet seen here is expanded.
    if (!_collapsedDeviceIds.remove(device.id)) _collapsedDeviceIds.insert(device.id);
    notifyListeners();
}

void SimulatorViewmodel::startDevice(const SimulatedDevice& device) {
    // Starting can be refused because of the rate. The refusal ends in _guard, so the caller gets
    // no sign of it.
    _guard([&] { _services.simulator.startDevice(device); });
}

void SimulatorViewmodel::stopDevice(const SimulatedDevice& device) { _services.simulator.stopDevice(device); }

void SimulatorViewmodel::updateDevice(const SimulatedDevice& device) {
    // Guarded like a start, since a rate refusal from an edit is to be shown in the same way.
    _guard([&] { _services.simulator.updateDevice(device); });
}

SimulatedDevice SimulatorViewmodel::duplicateDevice(const SimulatedDevice& device) {
    // Not guarded here: an exception goes to the caller, which must run this inside
    // runShowingErrors if it is to be shown.
    return _services.simulator.duplicateDevice(device);
}

void SimulatorViewmodel::deleteDevice(const SimulatedDevice& device) { _services.simulator.deleteDevice(device); }

void SimulatorViewmodel::startTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _guard([&] { _services.simulator.startTopic(device, topic); });
}

void SimulatorViewmodel::stopTopic(const SimulatedTopic& topic) { _services.simulator.stopTopic(topic); }

void SimulatorViewmodel::updateTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _guard([&] { _services.simulator.updateTopic(device, topic); });
}

SimulatedTopic SimulatorViewmodel::duplicateTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    return _services.simulator.duplicateTopic(device, topic);
}

void SimulatorViewmodel::deleteTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _services.simulator.deleteTopic(device, topic);
}

void SimulatorViewmodel::addTopic(const SimulatedDevice& device, const SimulatedTopic& topic) {
    // Comes before the unfolding, so a failed add leaves a collapsed device collapsed.
    _services.simulator.addTopic(device, topic);
    // The simulator's event has notified already; this unfolding shows with
    // the next notification, which the caller's own changes bring at once.
    if (_collapsedDeviceIds.remove(device.id)) notifyListeners();
}

SimulatedDevice SimulatorViewmodel::addDevice(const SimulatedDevice& device) {
    SimulatedDevice added = _services.simulator.addDevice(device);
    // Selects by the id of the returned device, which is the one to rely on, not the id of the
    // argument. The notification follows, so listeners see the new device and the selection
    // together.
    _selectedDeviceId = added.id;
    notifyListeners();
    return added;
}

SimulatedDevice SimulatorViewmodel::deviceForNewTopic() {
    // Only passes the selection on; the simulator decides which device takes the topic.
    return _services.simulator.deviceForNewTopic(_selectedDeviceId);
}

SimulatedDevice SimulatorViewmodel::newSparkplugDevice() const { return _services.simulator.newSparkplugDevice(); }

SimulatedDevice SimulatorViewmodel::newVda5050Device() const { return _services.simulator.newVda5050Device(); }

void SimulatorViewmodel::startAll() {
    // The order of the two wrappers matters: the inner one turns a rate refusal into its own
    // message, and the outer one handles every failure that is left.
    runShowingErrors([&] { _guard([&] { _services.simulator.startAll(); }); });
}

void SimulatorViewmodel::stopAll() {
    runShowingErrors([&] { _services.simulator.stopAll(); });
}

int SimulatorViewmodel::clearRetained() {
    int sent = 0;
    // The count is assigned only when the call returns, so a failure gives 0 even if some messages
    // had been sent before it.
    runShowingErrors([&] { sent = _services.simulator.clearRetained(); });
    return sent;
}

void SimulatorViewmodel::subscribeDeviceInViewer(const SimulatedDevice& device) {
    _services.simulator.subscribeDeviceInViewer(device);
}

void SimulatorViewmodel::subscribeInViewer(const SimulatedDevice& device, const SimulatedTopic& topic) {
    _services.simulator.subscribeInViewer(device, topic);
}

void SimulatorViewmodel::subscribeRecordedInViewer(const SimulatedDevice& device, const QString& recordedTopic) {
    _services.simulator.subscribeRecordedInViewer(device, recordedTopic);
}

void SimulatorViewmodel::injectFault(const SimulatedDevice& device, SimulatedRobot* robot, RobotFault fault) {
    // The robot is passed on as a pointer to the live object, so look it up with robotOf just
    // before the call.
    _services.simulator.injectFault(device, robot, fault);
}

void SimulatorViewmodel::injectSparkplugFault(const SimulatedDevice& device, SimulatedEdgeNode* node,
                                              SparkplugFault fault) {
    _services.simulator.injectSparkplugFault(device, node, fault);
}

// ---- by id, for the screens ----

void SimulatorViewmodel::selectDeviceId(const QString& deviceId) {
    // The id is stored without checking that such a device exists; deviceById gives null for it if
    // there is none.
    _selectedDeviceId = deviceId;
    notifyListeners();
}

void SimulatorViewmodel::toggleExpandedId(const QString& deviceId) {
    // Uses the same set as toggleExpanded, so both ways of toggling stay in step.
    if (!_collapsedDeviceIds.remove(deviceId)) _collapsedDeviceIds.insert(deviceId);
    notifyListeners();
}

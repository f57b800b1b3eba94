/*
 * Turns calls that carry only ids, fault names or JSON text into view model calls that take real
 * devices and topics. Actions on a known device go through onDevice or onTopic, which look the ids
 * up, copy what they find and run the action inside runShowingErrors. The getters read the found
 * object directly and give an empty string for an unknown id. Dialog results are parsed inside the
 * guarded action, so bad text ends as a shown error and changes nothing.
 */
#include "app/simulator/widgets/simulator_screen_actions.h"

#include "app/simulator/widgets/simulator_viewmodel.h"
#include "vlm_kit/src/service/errors.h"

#include <optional>

namespace {

// A dialog's result; FormatException when the text is no JSON.
std::optional<ordered_json> dialogResultJson(const QString& text) {
    try {
        return ordered_json::parse(text.toStdString());
    } catch (const std::exception& e) {
        // Replaces the parser's own exception and keeps its message, which is UTF-8, as the detail
        // of the text. Callers run this inside runShowingErrors, where the text is shown.
        throw FormatException(QStringLiteral("Not a valid JSON text: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Runs the action through the view model on a copy of the device of the id
// (the action may change the list the id was found in); nothing when the id
// is unknown.
template <typename Action>
void onDevice(SimulatorViewmodel& vm, const QString& deviceId, Action&& action) {
    const SimulatedDevice* found = vm.deviceById(deviceId);
    if (!found) return;
    // The found pointer points into the simulator's device vector, where an added or removed
    // device can move or destroy the element. Only the copy may be used from here on.
    const SimulatedDevice device = *found;
    vm.runShowingErrors([&] { action(device); });
}

// The same for a topic of the device: copies of both; nothing when either id
// is unknown.
template <typename Action>
void onTopic(SimulatorViewmodel& vm, const QString& deviceId, const QString& topicId, Action&& action) {
    const SimulatedDevice* found = vm.deviceById(deviceId);
    // The topic pointer belongs to the found device, so both copies must be taken before the
    // action runs.
    const SimulatedTopic* topic = found ? vm.topicById(*found, topicId) : nullptr;
    if (!topic) return;
    const SimulatedDevice device = *found;
    const SimulatedTopic copy = *topic;
    vm.runShowingErrors([&] { action(device, copy); });
}

}  // namespace

void SimulatorScreenActions::startDeviceId(const QString& deviceId) {
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) { _vm.startDevice(device); });
}

void SimulatorScreenActions::stopDeviceId(const QString& deviceId) {
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) { _vm.stopDevice(device); });
}

QString SimulatorScreenActions::duplicateDeviceId(const QString& deviceId) {
    QString id;
    // The id is assigned only after duplicateDevice has returned, so it stays empty both for an
    // unknown device and when copying throws.
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) { id = _vm.duplicateDevice(device).id; });
    return id;
}

void SimulatorScreenActions::deleteDeviceId(const QString& deviceId) {
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) { _vm.deleteDevice(device); });
}

void SimulatorScreenActions::startTopicId(const QString& deviceId, const QString& topicId) {
    onTopic(_vm, deviceId, topicId,
            [&](const SimulatedDevice& device, const SimulatedTopic& topic) { _vm.startTopic(device, topic); });
}

// Gets no device id, so it searches the devices in list order and stops the first topic that has
// the id.
void SimulatorScreenActions::stopTopicId(const QString& topicId) {
    for (const SimulatedDevice& device : _vm.devices()) {
        if (const SimulatedTopic* topic = _vm.topicById(device, topicId)) {
            const SimulatedTopic copy = *topic;
            _vm.runShowingErrors([&] { _vm.stopTopic(copy); });
            // Leaves the loop at once, because stopping may change the list that the loop is
            // walking through.
            return;
        }
    }
}

QString SimulatorScreenActions::duplicateTopicId(const QString& deviceId, const QString& topicId) {
    QString id;
    onTopic(_vm, deviceId, topicId, [&](const SimulatedDevice& device, const SimulatedTopic& topic) {
        // The lambda writes to the outer id by reference; a failure before the assignment leaves
        // it empty, as in duplicateDeviceId.
        id = _vm.duplicateTopic(device, topic).id;
    });
    return id;
}

void SimulatorScreenActions::deleteTopicId(const QString& deviceId, const QString& topicId) {
    onTopic(_vm, deviceId, topicId,
            [&](const SimulatedDevice& device, const SimulatedTopic& topic) { _vm.deleteTopic(device, topic); });
}

void SimulatorScreenActions::subscribeDeviceInViewerId(const QString& deviceId) {
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) { _vm.subscribeDeviceInViewer(device); });
}

void SimulatorScreenActions::subscribeInViewerId(const QString& deviceId, const QString& topicId) {
    onTopic(_vm, deviceId, topicId,
            [&](const SimulatedDevice& device, const SimulatedTopic& topic) { _vm.subscribeInViewer(device, topic); });
}

void SimulatorScreenActions::subscribeRecordedInViewerId(const QString& deviceId, const QString& recordedTopic) {
    onDevice(_vm, deviceId,
             [&](const SimulatedDevice& device) { _vm.subscribeRecordedInViewer(device, recordedTopic); });
}

void SimulatorScreenActions::injectRobotFaultNamed(const QString& deviceId, qint64 instance, const QString& fault) {
    const std::optional<RobotFault> kind = kRobotFaultNames.fromName(fault);
    // An unknown fault name ends here without an error message, before the device is looked up.
    if (!kind) return;
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) {
        // The robot is the live object, not a copy, and is looked up inside the action, just
        // before use. A device without a fleet or without this instance gives null, and then
        // nothing is injected.
        if (SimulatedRobot* robot = _vm.robotOf(device, instance)) _vm.injectFault(device, robot, *kind);
    });
}

void SimulatorScreenActions::injectSparkplugFaultNamed(const QString& deviceId, const QString& edgeNodeId,
                                                   const QString& fault) {
    const std::optional<SparkplugFault> kind = kSparkplugFaultNames.fromName(fault);
    if (!kind) return;
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) {
        // Follows the same pattern as the robot fault, with the edge node found by its text id
        // instead of an instance number.
        if (SimulatedEdgeNode* node = _vm.edgeNodeOf(device, edgeNodeId)) _vm.injectSparkplugFault(device, node, *kind);
    });
}

QString SimulatorScreenActions::deviceJson(const QString& deviceId) const {
    // The pointer is used at once and nothing changes the list in between, so the getters need no
    // copy.
    const SimulatedDevice* device = _vm.deviceById(deviceId);
    return device ? QString::fromStdString(device->toJson().dump()) : QString();
}

QString SimulatorScreenActions::topicJson(const QString& deviceId, const QString& topicId) const {
    const SimulatedDevice* device = _vm.deviceById(deviceId);
    const SimulatedTopic* topic = device ? _vm.topicById(*device, topicId) : nullptr;
    return topic ? QString::fromStdString(topic->toJson().dump()) : QString();
}

QString SimulatorScreenActions::deviceName(const QString& deviceId) const {
    const SimulatedDevice* device = _vm.deviceById(deviceId);
    return device ? device->name : QString();
}

QString SimulatorScreenActions::deviceKind(const QString& deviceId) const {
    const SimulatedDevice* device = _vm.deviceById(deviceId);
    return device ? kDeviceKindNames.name(device->kind) : QString();
}

QString SimulatorScreenActions::topicText(const QString& deviceId, const QString& topicId) const {
    const SimulatedDevice* device = _vm.deviceById(deviceId);
    // The topic is searched only within the given device, so a topic id that belongs to another
    // device gives an empty text.
    const SimulatedTopic* topic = device ? _vm.topicById(*device, topicId) : nullptr;
    return topic ? topic->topic : QString();
}

QString SimulatorScreenActions::addDeviceJson(const QString& json) {
    QString id;
    _vm.runShowingErrors([&] {
        const std::optional<ordered_json> parsed = dialogResultJson(json);
        if (!parsed) return;
        // Parsing, conversion and adding all happen inside the guarded action. If one of them
        // throws, the id stays empty. The id comes from the device that addDevice returns, not
        // from the text.
        id = _vm.addDevice(SimulatedDevice::fromJson(*parsed)).id;
    });
    return id;
}

void SimulatorScreenActions::updateDeviceJson(const QString& json) {
    _vm.runShowingErrors([&] {
        const std::optional<ordered_json> parsed = dialogResultJson(json);
        if (!parsed) return;
        // No device is looked up first, unlike in the topic versions: the parsed device goes on
        // with whatever id the text gave it.
        _vm.updateDevice(SimulatedDevice::fromJson(*parsed));
    });
}

void SimulatorScreenActions::addTopicJson(const QString& deviceId, const QString& json) {
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) {
        const std::optional<ordered_json> parsed = dialogResultJson(json);
        if (!parsed) return;
        // Only the device must be known here. The text is parsed after the lookup, so an unknown
        // device id shows no error even when the text is invalid.
        _vm.addTopic(device, SimulatedTopic::fromJson(*parsed));
    });
}

void SimulatorScreenActions::updateTopicJson(const QString& deviceId, const QString& json) {
    onDevice(_vm, deviceId, [&](const SimulatedDevice& device) {
        const std::optional<ordered_json> parsed = dialogResultJson(json);
        if (!parsed) return;
        // The topic's id is not checked against the device here; the parsed topic is handed on as
        // it is.
        _vm.updateTopic(device, SimulatedTopic::fromJson(*parsed));
    });
}

QString SimulatorScreenActions::deviceForNewTopicId() {
    // Without a project the result is empty and no error is shown, since the simulator is not
    // asked at all.
    if (!_vm.isProjectOpen()) return {};
    QString id;
    _vm.runShowingErrors([&] { id = _vm.deviceForNewTopic().id; });
    return id;
}

// Gives the text form that addDeviceJson reads back; this method itself does not call addDevice.
QString SimulatorScreenActions::newSparkplugDeviceJson() const {
    return QString::fromStdString(_vm.newSparkplugDevice().toJson().dump());
}

QString SimulatorScreenActions::newVda5050DeviceJson() const {
    return QString::fromStdString(_vm.newVda5050Device().toJson().dump());
}

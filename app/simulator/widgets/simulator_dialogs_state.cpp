/*
 * Makes the objects behind the simulator's dialogs and fault menus. Dialog makers first pass
 * _ready, then look up the device or topic by id and hand the new view model its own simulation or
 * the project manager; a failed step yields null. Fault menus work differently: they are made at
 * once and carry two closures that look their target up by id each time they are called. No maker
 * passes a QObject parent or keeps what it made, so the caller must take ownership.
 */
#include "app/simulator/widgets/simulator_dialogs_state.h"

#include "app/project/project_manager.h"
#include "app/recorder/storage/recording_library.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "app/simulator/widgets/device_edit_viewmodel.h"
#include "app/simulator/widgets/recorded_device_viewmodel.h"
#include "app/simulator/widgets/robot_fault_menu_state.h"
#include "app/simulator/widgets/simulator_viewmodel.h"
#include "app/simulator/widgets/sparkplug_device_viewmodel.h"
#include "app/simulator/widgets/sparkplug_fault_menu_state.h"
#include "app/simulator/widgets/topic_edit_viewmodel.h"
#include "app/simulator/widgets/vda5050_device_viewmodel.h"
#include "vlm_kit/src/service/service_registry.h"

SimulatorDialogsState::SimulatorDialogsState(QObject* parent)
    : QObject(parent),
      _projects(ServiceRegistry::instance().find<ProjectManager>()),
      _library(ServiceRegistry::instance().find<RecordingLibrary>()) {}

SimulatorDialogsState::SimulatorDialogsState(SimulatorViewmodel* viewmodel, ProjectManager& projects, RecordingLibrary* library,
                                             QObject* parent)
    : QObject(parent), _viewmodel(viewmodel), _projects(&projects), _library(library) {}

void SimulatorDialogsState::setViewmodel(SimulatorViewmodel* viewmodel) {
    if (_viewmodel == viewmodel) return;
    _viewmodel = viewmodel;
    Q_EMIT viewmodelChanged();
}

// Must hold before a maker uses _viewmodel: the QPointer is null once the view model is destroyed,
// and a disposed one may still exist as an object.
bool SimulatorDialogsState::_ready() const { return _viewmodel && !_viewmodel->disposed() && _viewmodel->isProjectOpen(); }

DeviceEditViewmodel* SimulatorDialogsState::newDeviceDialog() const {
    if (!_ready()) return nullptr;
    auto simulation = _viewmodel->simulation();
    // An empty first argument stands for a device that does not exist yet; editDeviceDialog passes
    // the existing one instead. The simulation is a local result, so it can be moved into the
    // dialog's view model.
    return simulation ? new DeviceEditViewmodel(std::nullopt, std::move(*simulation)) : nullptr;
}

RecordedDeviceViewmodel* SimulatorDialogsState::newRecordedDeviceDialog() const {
    // The library is optional, and the view model below takes it by reference, so it has to be
    // checked before it is dereferenced.
    if (!_ready() || !_library) return nullptr;
    auto simulation = _viewmodel->simulation();
    return simulation ? new RecordedDeviceViewmodel(std::nullopt, std::move(*simulation), *_library) : nullptr;
}

Vda5050DeviceViewmodel* SimulatorDialogsState::newVda5050DeviceDialog() const {
    if (!_ready()) return nullptr;
    auto simulation = _viewmodel->simulation();
    // Unlike a generated device, this one starts from a device prepared by the view model. The
    // last argument is true for a new device and false in editDeviceDialog.
    return simulation ? new Vda5050DeviceViewmodel(_viewmodel->newVda5050Device(), std::move(*simulation), true) : nullptr;
}

SparkplugDeviceViewmodel* SimulatorDialogsState::newSparkplugDeviceDialog() const {
    if (!_ready()) return nullptr;
    auto simulation = _viewmodel->simulation();
    return simulation ? new SparkplugDeviceViewmodel(_viewmodel->newSparkplugDevice(), std::move(*simulation), true) : nullptr;
}

QObject* SimulatorDialogsState::editDeviceDialog(const QString& deviceId) const {
    if (!_ready()) return nullptr;
    const SimulatedDevice* device = _viewmodel->deviceById(deviceId);
    auto simulation = _viewmodel->simulation();
    if (!device || !simulation) return nullptr;
    // The kind decides the concrete type behind the returned QObject. There is no default case, so
    // a kind without a case falls through to the null at the end.
    switch (device->kind) {
    case DeviceKind::generated: return new DeviceEditViewmodel(*device, std::move(*simulation));
    case DeviceKind::recorded:
        return _library ? new RecordedDeviceViewmodel(*device, std::move(*simulation), *_library) : nullptr;
    case DeviceKind::vda5050: return new Vda5050DeviceViewmodel(*device, std::move(*simulation), false);
    case DeviceKind::sparkplug: return new SparkplugDeviceViewmodel(*device, std::move(*simulation), false);
    }
    return nullptr;
}

TopicEditViewmodel* SimulatorDialogsState::addTopicDialog(const QString& deviceId) const {
    // _projects is null when the registry had no project manager, and the topic dialogs take it by
    // reference.
    if (!_ready() || !_projects) return nullptr;
    const SimulatedDevice* device = _viewmodel->deviceById(deviceId);
    return device ? new TopicEditViewmodel(*device, std::nullopt, *_projects) : nullptr;
}

TopicEditViewmodel* SimulatorDialogsState::editTopicDialog(const QString& deviceId, const QString& topicId) const {
    if (!_ready() || !_projects) return nullptr;
    const SimulatedDevice* device = _viewmodel->deviceById(deviceId);
    // The topic is looked up only in a known device, so a non-null topic below also means that
    // device can be dereferenced.
    const SimulatedTopic* topic = device ? _viewmodel->topicById(*device, topicId) : nullptr;
    return topic ? new TopicEditViewmodel(*device, *topic, *_projects) : nullptr;
}

RobotFaultMenuState* SimulatorDialogsState::robotFaultMenu(const QString& deviceId, qint64 instance) const {
    // The closures hold a guarded copy of the pointer, as the menu may outlive the view model. A
    // later setViewmodel does not redirect a menu already made.
    const QPointer<SimulatorViewmodel> vm = _viewmodel;
    // Resolves the ids afresh on each call instead of keeping pointers to the device, fleet or
    // robot, which may be gone by then. The result is empty unless the device is known and both it
    // and its fleet are running.
    auto find = [vm, deviceId, instance]() -> RobotFaultMenuState::Target {
        if (!vm || vm->disposed()) return {};
        const SimulatedDevice* device = vm->deviceById(deviceId);
        if (!device || !vm->isRecordedRunning(*device)) return {};
        SimulatedFleet* fleet = vm->fleetOf(*device);
        if (!fleet || !fleet->isRunning()) return {};
        return {fleet, vm->robotOf(*device, instance)};
    };
    // Ignores the robot pointer it is given and goes by device id and instance, with the fault
    // passed on by its name from kRobotFaultNames.
    auto inject = [vm, deviceId, instance](SimulatedRobot*, RobotFault fault) {
        if (vm && !vm->disposed()) vm->byId()->injectRobotFaultNamed(deviceId, instance, kRobotFaultNames.name(fault));
    };
    return new RobotFaultMenuState(std::move(find), std::move(inject));
}

// Works like robotFaultMenu, with the edge node's id in place of the instance; find gives null
// while the device or its Sparkplug part is not running.
SparkplugFaultMenuState* SimulatorDialogsState::sparkplugFaultMenu(const QString& deviceId, const QString& edgeNodeId) const {
    const QPointer<SimulatorViewmodel> vm = _viewmodel;
    auto find = [vm, deviceId, edgeNodeId]() -> SimulatedEdgeNode* {
        if (!vm || vm->disposed()) return nullptr;
        const SimulatedDevice* device = vm->deviceById(deviceId);
        if (!device || !vm->isRecordedRunning(*device)) return nullptr;
        SimulatedSparkplugDevice* sparkplug = vm->sparkplugOf(*device);
        if (!sparkplug || !sparkplug->running()) return nullptr;
        return vm->edgeNodeOf(*device, edgeNodeId);
    };
    auto inject = [vm, deviceId, edgeNodeId](SimulatedEdgeNode*, SparkplugFault fault) {
        if (vm && !vm->disposed()) vm->byId()->injectSparkplugFaultNamed(deviceId, edgeNodeId, kSparkplugFaultNames.name(fault));
    };
    return new SparkplugFaultMenuState(std::move(find), std::move(inject));
}

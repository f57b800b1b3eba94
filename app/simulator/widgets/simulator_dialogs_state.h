#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class DeviceEditViewmodel;
class ProjectManager;
class RecordedDeviceViewmodel;
class RecordingLibrary;
class RobotFaultMenuState;
class SimulatorViewmodel;
class SparkplugDeviceViewmodel;
class SparkplugFaultMenuState;
class TopicEditViewmodel;
class Vda5050DeviceViewmodel;

Q_MOC_INCLUDE("app/simulator/widgets/device_edit_viewmodel.h")
Q_MOC_INCLUDE("app/simulator/widgets/recorded_device_viewmodel.h")
Q_MOC_INCLUDE("app/simulator/widgets/robot_fault_menu_state.h")
Q_MOC_INCLUDE("app/simulator/widgets/simulator_viewmodel.h")
Q_MOC_INCLUDE("app/simulator/widgets/sparkplug_device_viewmodel.h")
Q_MOC_INCLUDE("app/simulator/widgets/sparkplug_fault_menu_state.h")
Q_MOC_INCLUDE("app/simulator/widgets/topic_edit_viewmodel.h")
Q_MOC_INCLUDE("app/simulator/widgets/vda5050_device_viewmodel.h")

// What the simulator tab's dialogs and fault menus work on: the view model
// of each device and topic dialog, made on a copy of the open project's
// simulation (a dialog never edits what the list shows), and the state of a
// fault menu for one robot or edge node. Each maker returns nothing while no
// project is open or the device (or topic) is unknown; what it returns
// belongs to the caller (the dialog that shows it).
class SimulatorDialogsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SimulatorViewmodel* viewmodel READ viewmodel WRITE setViewmodel NOTIFY viewmodelChanged)
    // Whether recorded devices can be added (the recordings library is there).
    Q_PROPERTY(bool recordingsAvailable READ recordingsAvailable CONSTANT)

public:
    // Takes the project manager and the recordings library (when
    // registered) from the service registry.
    explicit SimulatorDialogsState(QObject* parent = nullptr);
    SimulatorDialogsState(SimulatorViewmodel* viewmodel, ProjectManager& projects, RecordingLibrary* library,
                          QObject* parent = nullptr);

    SimulatorViewmodel* viewmodel() const { return _viewmodel; }
    void setViewmodel(SimulatorViewmodel* viewmodel);
    bool recordingsAvailable() const { return _library != nullptr; }

    Q_INVOKABLE DeviceEditViewmodel* newDeviceDialog() const;
    Q_INVOKABLE RecordedDeviceViewmodel* newRecordedDeviceDialog() const;
    Q_INVOKABLE Vda5050DeviceViewmodel* newVda5050DeviceDialog() const;
    Q_INVOKABLE SparkplugDeviceViewmodel* newSparkplugDeviceDialog() const;
    // The dialog of the device's kind on a copy of it.
    Q_INVOKABLE QObject* editDeviceDialog(const QString& deviceId) const;
    Q_INVOKABLE TopicEditViewmodel* addTopicDialog(const QString& deviceId) const;
    Q_INVOKABLE TopicEditViewmodel* editTopicDialog(const QString& deviceId, const QString& topicId) const;

    // The menu of the robot of the instance in the device's fleet, and of
    // the edge node of the id in the device's Sparkplug B device. A fault
    // chosen there goes to the view model's injection.
    Q_INVOKABLE RobotFaultMenuState* robotFaultMenu(const QString& deviceId, qint64 instance) const;
    Q_INVOKABLE SparkplugFaultMenuState* sparkplugFaultMenu(const QString& deviceId, const QString& edgeNodeId) const;

Q_SIGNALS:
    void viewmodelChanged();

private:
    bool _ready() const;

    QPointer<SimulatorViewmodel> _viewmodel;
    ProjectManager* _projects = nullptr;
    RecordingLibrary* _library = nullptr;
};

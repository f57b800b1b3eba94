#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SimulatorViewmodel;

// The simulator tab's device and topic actions as the screens call them: by
// the ids the list's rows carry, with the dialogs' results as JSON text. An
// unknown id does nothing; every action runs through the view model, so a
// refused start or any other failure is shown as an error, never thrown.
class SimulatorScreenActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the simulator view model")

public:
    SimulatorScreenActions(SimulatorViewmodel& viewmodel, QObject* parent) : QObject(parent), _vm(viewmodel) {}

    Q_INVOKABLE void startDeviceId(const QString& deviceId);
    Q_INVOKABLE void stopDeviceId(const QString& deviceId);
    // The id of the copy; empty when nothing was copied.
    Q_INVOKABLE QString duplicateDeviceId(const QString& deviceId);
    Q_INVOKABLE void deleteDeviceId(const QString& deviceId);
    Q_INVOKABLE void startTopicId(const QString& deviceId, const QString& topicId);
    Q_INVOKABLE void stopTopicId(const QString& topicId);
    Q_INVOKABLE QString duplicateTopicId(const QString& deviceId, const QString& topicId);
    Q_INVOKABLE void deleteTopicId(const QString& deviceId, const QString& topicId);
    Q_INVOKABLE void subscribeDeviceInViewerId(const QString& deviceId);
    Q_INVOKABLE void subscribeInViewerId(const QString& deviceId, const QString& topicId);
    Q_INVOKABLE void subscribeRecordedInViewerId(const QString& deviceId, const QString& recordedTopic);
    // A fault by its name ("emergencyStop", "dropConnection", …) for the
    // robot of the instance, or for the edge node of the id.
    Q_INVOKABLE void injectRobotFaultNamed(const QString& deviceId, qint64 instance, const QString& fault);
    Q_INVOKABLE void injectSparkplugFaultNamed(const QString& deviceId, const QString& edgeNodeId, const QString& fault);
    // The device's or topic's JSON text (what the dialogs edit); empty when unknown.
    Q_INVOKABLE QString deviceJson(const QString& deviceId) const;
    Q_INVOKABLE QString topicJson(const QString& deviceId, const QString& topicId) const;
    Q_INVOKABLE QString deviceName(const QString& deviceId) const;
    // "generated", "recorded", "vda5050" or "sparkplug"; empty when unknown.
    Q_INVOKABLE QString deviceKind(const QString& deviceId) const;
    // The topic as configured; empty when unknown.
    Q_INVOKABLE QString topicText(const QString& deviceId, const QString& topicId) const;
    // The results of the dialogs, as JSON text: a new device (added and
    // selected; its id, empty when the text was no device), an edited
    // device, a new or edited topic of the device.
    Q_INVOKABLE QString addDeviceJson(const QString& json);
    Q_INVOKABLE void updateDeviceJson(const QString& json);
    Q_INVOKABLE void addTopicJson(const QString& deviceId, const QString& json);
    Q_INVOKABLE void updateTopicJson(const QString& deviceId, const QString& json);
    // The id of `deviceForNewTopic`; empty without a project.
    Q_INVOKABLE QString deviceForNewTopicId();
    Q_INVOKABLE QString newSparkplugDeviceJson() const;
    Q_INVOKABLE QString newVda5050DeviceJson() const;

private:
    SimulatorViewmodel& _vm;
};

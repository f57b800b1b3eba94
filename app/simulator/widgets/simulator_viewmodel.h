#pragma once

#include "app/messages/topic_color.h"
#include "app/recorder/storage/recording_info.h"
#include "app/simulator/engine/topic_stats.h"
#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulation.h"
#include "app/simulator/sparkplug/sparkplug_fault.h"
#include "app/simulator/vda5050/robot_fault.h"
#include "app/simulator/widgets/simulator_screen_actions.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class MessageSource;
class MqttAdapter;
class ProjectManager;
class SimulatedEdgeNode;
class SimulatedFleet;
class SimulatedRobot;
class SimulatedSparkplugDevice;
class Simulator;
class SimulatorRunner;



// The services the simulator tab follows.
struct SimulatorServices {
    Simulator& simulator;
    MqttAdapter& adapter;
    ProjectManager& projects;
    // The live viewer whose subscriptions the rows link to; none in tests
    // that have no viewer.
    MessageSource* viewer = nullptr;

    // The registry's instances (the viewer as the simulator knows it).
    static SimulatorServices fromRegistry();
};

// The state behind the simulator tab. It keeps no simulation data: every
// query reads the simulator service or its runner when asked, every action
// goes to the simulator. Its own state is what the list needs to show:
// which devices are folded away and which one is selected, both kept across
// projects. A start refused for the rate limit becomes an error message, a
// stop caused by a lost connection the stopped-by-disconnect notice.
class SimulatorViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the simulator page")
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool isProjectOpen READ isProjectOpen NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(double runningRate READ runningRate NOTIFY changed)
    Q_PROPERTY(bool isRateHigh READ isRateHigh NOTIFY changed)
    Q_PROPERTY(int topicCount READ topicCount NOTIFY changed)
    Q_PROPERTY(int runningCount READ runningCount NOTIFY changed)
    Q_PROPERTY(bool isAnyRunning READ isAnyRunning NOTIFY changed)
    Q_PROPERTY(bool hasStoppedWork READ hasStoppedWork NOTIFY changed)
    Q_PROPERTY(bool hasRetainedTopics READ hasRetainedTopics NOTIFY changed)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY changed)
    // The id of the device last tapped or added; empty when none.
    Q_PROPERTY(QString selectedDeviceId READ selectedDeviceIdText NOTIFY changed)
    Q_PROPERTY(SimulatorScreenActions* byId READ byId CONSTANT)

public:
    // The running rate above which the command bar warns.
    static constexpr double kHighRate = 100;
    // The service events the view model follows.
    static constexpr int kSubscriptionCount = 9;

    // Takes the services from the registry.
    explicit SimulatorViewmodel(QObject* parent = nullptr);
    explicit SimulatorViewmodel(SimulatorServices services, QObject* parent = nullptr);
    ~SimulatorViewmodel() override;

    // Installed by the page: an error dialog with the text, and the
    // stopped-by-disconnect error bar. Without them nothing is shown.
    std::function<void(const QString&)> showError;
    std::function<void()> showStoppedByDisconnect;

    Simulator& simulator() const { return _services.simulator; }
    SimulatorRunner& runner() const;

    // ---- queries, read live ----
    const std::vector<SimulatedDevice>& devices() const;
    // The device of the id; none when the simulation has no such device.
    const SimulatedDevice* deviceById(const QString& id) const;
    const SimulatedTopic* topicById(const SimulatedDevice& device, const QString& topicId) const;
    // A copy of the open project's simulation; none without a project.
    std::optional<Simulation> simulation() const;
    int deviceCount() const { return int(devices().size()); }
    bool isConnected() const;
    bool isProjectOpen() const;
    bool canStart() const { return isProjectOpen() && isConnected(); }
    double runningRate() const;
    bool isRateHigh() const { return runningRate() > kHighRate; }
    int topicCount() const;
    int runningCount() const;
    bool isAnyRunning() const;
    bool hasStoppedWork() const;
    bool hasRetainedTopics() const;
    bool isExpanded(const SimulatedDevice& device) const { return !_collapsedDeviceIds.contains(device.id); }
    const QSet<QString>& collapsedDeviceIds() const { return _collapsedDeviceIds; }
    const std::optional<QString>& selectedDeviceId() const { return _selectedDeviceId; }
    QString selectedDeviceIdText() const { return _selectedDeviceId.value_or(QString()); }

    TopicRunState stateOf(const SimulatedTopic& topic) const;
    const simulator::TopicStats& statsOf(const SimulatedTopic& topic) const;
    const simulator::TopicStats& deviceStatsOf(const SimulatedDevice& device) const;
    const simulator::TopicStats& recordedStatsOf(const SimulatedDevice& device, const QString& recordedTopic) const;
    // Whether a device that runs as a whole runs; false for generated devices.
    bool isRecordedRunning(const SimulatedDevice& device) const;
    std::optional<std::chrono::microseconds> positionOf(const SimulatedDevice& device) const;
    std::optional<RecordingInfo> recordingOf(const SimulatedDevice& device) const;
    QStringList recordedTopicsOf(const SimulatedDevice& device) const;
    SimulatedFleet* fleetOf(const SimulatedDevice& device) const;
    SimulatedSparkplugDevice* sparkplugOf(const SimulatedDevice& device) const;
    // The robot of the instance in the device's running or last fleet.
    SimulatedRobot* robotOf(const SimulatedDevice& device, qint64 instance) const;
    // The edge node of the id in the device's running or last Sparkplug B device.
    SimulatedEdgeNode* edgeNodeOf(const SimulatedDevice& device, const QString& edgeNodeId) const;
    std::optional<QString> viewerSubscriptionOf(const SimulatedDevice& device) const;
    bool isDeviceSubscribedInViewer(const SimulatedDevice& device) const;
    QString subscriptionOf(const SimulatedDevice& device, const SimulatedTopic& topic) const;
    bool isSubscribedInViewer(const SimulatedDevice& device, const SimulatedTopic& topic) const;
    std::optional<TopicColor> viewerColorOf(const SimulatedDevice& device, const SimulatedTopic& topic) const;
    QString recordedSubscriptionOf(const SimulatedDevice& device, const QString& recordedTopic) const;
    bool isRecordedSubscribedInViewer(const SimulatedDevice& device, const QString& recordedTopic) const;
    // What of the device runs: running generated topics, the recorded
    // topics of a running recorded device, the instances of a running fleet
    // or Sparkplug B device.
    int runningCountOf(const SimulatedDevice& device) const;
    // Generated: topics in error; other kinds: 1 when the device's run failed.
    int errorCountOf(const SimulatedDevice& device) const;

    // ---- actions ----
    void selectDevice(const SimulatedDevice& device);
    void toggleExpanded(const SimulatedDevice& device);
    void startDevice(const SimulatedDevice& device);
    void stopDevice(const SimulatedDevice& device);
    void updateDevice(const SimulatedDevice& device);
    SimulatedDevice duplicateDevice(const SimulatedDevice& device);
    void deleteDevice(const SimulatedDevice& device);
    void startTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    void stopTopic(const SimulatedTopic& topic);
    void updateTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    SimulatedTopic duplicateTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    void deleteTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    // Appends the topic and unfolds the device, so that the topic shows.
    void addTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    // Adds the device and selects it.
    SimulatedDevice addDevice(const SimulatedDevice& device);
    // The selected device when it is a generated one, else the first
    // generated device, else a new generated device, added at once.
    SimulatedDevice deviceForNewTopic();
    SimulatedDevice newSparkplugDevice() const;
    SimulatedDevice newVda5050Device() const;
    Q_INVOKABLE void startAll();
    Q_INVOKABLE void stopAll();
    // The number of empty retained messages sent.
    Q_INVOKABLE int clearRetained();
    void subscribeDeviceInViewer(const SimulatedDevice& device);
    void subscribeInViewer(const SimulatedDevice& device, const SimulatedTopic& topic);
    void subscribeRecordedInViewer(const SimulatedDevice& device, const QString& recordedTopic);
    void injectFault(const SimulatedDevice& device, SimulatedRobot* robot, RobotFault fault);
    void injectSparkplugFault(const SimulatedDevice& device, SimulatedEdgeNode* node, SparkplugFault fault);

    // ---- the same for the screens, by id; an unknown id does nothing ----
    Q_INVOKABLE void selectDeviceId(const QString& deviceId);
    Q_INVOKABLE void toggleExpandedId(const QString& deviceId);
    Q_INVOKABLE bool isExpandedId(const QString& deviceId) const { return !_collapsedDeviceIds.contains(deviceId); }
    // The device and topic actions of the screens, by id.
    SimulatorScreenActions* byId() const { return _byId; }

    // Unsubscribes from the nine events; nothing is notified afterwards.
    void dispose() override;

    // Runs an action of the screens: no exception leaves it; a failure is
    // shown as an error when the page listens.
    void runShowingErrors(const std::function<void()>& action);

    // A refused rate as the message shows it: to the nearest whole number,
    // halves away from zero; "∞" for a rate that is not finite.
    static QString shownRate(double rate);

private:
    void _subscribe();
    void _onChanged();
    void _onStoppedByDisconnect();
    // Runs a start; a refusal for the rate limit becomes the error message.
    void _guard(const std::function<void()>& action);

    SimulatorServices _services;
    std::array<QMetaObject::Connection, kSubscriptionCount> _subscriptions;
    QSet<QString> _collapsedDeviceIds;
    std::optional<QString> _selectedDeviceId;
    SimulatorScreenActions* _byId;
};

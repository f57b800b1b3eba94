#pragma once

#include "app/messages/topic_color.h"
#include "app/messages/topic_subscription.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/model/recording/playback_options.h"
#include "app/recorder/storage/recording_info.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/model/simulation/simulation.h"
#include "app/simulator/sparkplug/sparkplug_fault.h"
#include "app/simulator/vda5050/robot_fault.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MessageSource;
class MqttAdapter;
class Project;
class ProjectManager;
class RecordingLibrary;
class SimulatedEdgeNode;
class SimulatedFleet;
class SimulatedRobot;
class SimulatedSparkplugDevice;

// The window's owner of the open project's simulation at run time. It edits
// the project's simulation in place for the screens, makes the presets of new
// devices, starts and stops through its one runner within the shared budget
// of 1000 messages per second, passes faults to running fleets and Sparkplug
// B devices, clears the retained messages the simulation left, links
// simulated topics to the viewer's subscriptions and keeps, for every
// recorded device, the recording the library holds for it. It never saves
// the project. A lost main connection stops everything.
class Simulator : public QObject {
    Q_OBJECT
public:
    static constexpr double kMaxRate = 1000;
    using TopicPair = std::pair<const SimulatedDevice*, const SimulatedTopic*>;
    // Adds a subscription to the open project through the message viewer
    // (which subscribes at once when connected). The viewer sits above the
    // simulator, so whoever registers both hands this in.
    using AddSubscription = std::function<void(const TopicSubscription&)>;

    // Takes the main connection, the project manager and, when registered,
    // the recordings library from the service registry.
    explicit Simulator(AddSubscription addSubscription = {}, QObject* parent = nullptr);
    Simulator(MqttAdapter& adapter, ProjectManager& projects, RecordingLibrary* library, AddSubscription addSubscription,
              QObject* parent = nullptr);
    ~Simulator() override;

    SimulatorRunner& runner() { return *_runner; }
    const SimulatorRunner& runner() const { return *_runner; }
    void setAddSubscription(AddSubscription addSubscription) { _addSubscription = std::move(addSubscription); }
    // The live viewer whose subscriptions the simulated topics are linked
    // to; the screens follow its subscription changes. None in headless use.
    void setViewer(MessageSource* viewer) { _viewer = viewer; }
    MessageSource* viewer() const { return _viewer; }

    // The open project's simulation; nullptr while no project is open.
    const Simulation* simulation() const;
    // The simulation's devices; empty while no project is open.
    const std::vector<SimulatedDevice>& devices() const;

    // ---- editing (StateError without an open project) ----
    SimulatedDevice addDevice(SimulatedDevice device);
    // A recorded device replaying the recording with a copy of the options
    // (speed 0 becomes 1 in the copy). Named after the recording's footer
    // name, or after its file name without the extension when the footer
    // has none.
    SimulatedDevice addRecordedDevice(const RecordingInfo& recording, const PlaybackOptions& options);
    // Replaces the device of the same id and restarts what ran. Throws
    // SimulationRateException when the restart would pass the limit; the
    // device stays stored and what was stopped stays stopped.
    void updateDevice(const SimulatedDevice& device);
    void deleteDevice(const SimulatedDevice& device);
    SimulatedDevice duplicateDevice(const SimulatedDevice& device);
    void addTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    void updateTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    void deleteTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    SimulatedTopic duplicateTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    // The generated device that takes a new topic: the one of the id, else
    // the first generated device, else a new "Default" device, added.
    SimulatedDevice deviceForNewTopic(const std::optional<QString>& deviceId);

    // ---- names and presets ----
    QString uniqueNewDeviceName(const QString& base) const;
    QString uniqueDeviceName(const QString& name) const;
    SimulatedDevice newSparkplugDevice() const;
    SimulatedDevice newVda5050Device() const;

    // ---- running (starts throw SimulationRateException above the limit) ----
    void startDevice(const SimulatedDevice& device);
    void startTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    void startAll();
    void stopDevice(const SimulatedDevice& device);
    void stopTopic(const SimulatedTopic& topic);
    void stopAll();
    // The running rate plus the estimate of the pairs whose topic does not run.
    double rateWith(const std::vector<TopicPair>& pairs) const;
    // Empty retained messages for everything the simulation may have
    // retained; the number sent, 0 while disconnected or without a project.
    int clearRetained();
    void injectFault(const SimulatedDevice& device, SimulatedRobot* robot, RobotFault fault);
    void injectSparkplugFault(const SimulatedDevice& device, SimulatedEdgeNode* node, SparkplugFault fault);
    SimulatedFleet* fleetOf(const SimulatedDevice& device) const;
    SimulatedSparkplugDevice* sparkplugOf(const SimulatedDevice& device) const;

    // ---- recordings of recorded devices ----
    // Looks every recorded device's recording up in the library; the newest
    // refresh that completes wins.
    QCoro::Task<> refreshRecordings();
    std::optional<RecordingInfo> recordingOf(const SimulatedDevice& device) const;
    QStringList recordedTopicsOf(const SimulatedDevice& device) const;

    // ---- links to the viewer's subscriptions ----
    QString subscriptionOf(const SimulatedDevice& device, const SimulatedTopic& topic) const;
    bool isSubscribedInViewer(const SimulatedDevice& device, const SimulatedTopic& topic) const;
    std::optional<TopicColor> viewerColorOf(const SimulatedDevice& device, const SimulatedTopic& topic) const;
    void subscribeInViewer(const SimulatedDevice& device, const SimulatedTopic& topic);
    std::optional<QString> viewerSubscriptionOf(const SimulatedDevice& device) const;
    bool isDeviceSubscribedInViewer(const SimulatedDevice& device) const;
    void subscribeDeviceInViewer(const SimulatedDevice& device);
    QString recordedSubscriptionOf(const SimulatedDevice& device, const QString& recordedTopic) const;
    bool isRecordedSubscribedInViewer(const SimulatedDevice& device, const QString& recordedTopic) const;
    void subscribeRecordedInViewer(const SimulatedDevice& device, const QString& recordedTopic);

Q_SIGNALS:
    // Devices or topics, or the recordings found for recorded devices, changed.
    void changedEvent();
    // Everything was stopped because the main connection was lost while
    // something ran.
    void stoppedByDisconnectEvent();

private:
    Simulation* _simulation() const;
    Simulation& _requireSimulation();
    // Writes the edited simulation back into the open project.
    void _store();
    SimulatedDevice* _storedDevice(const QString& id);
    double _deviceRate(const SimulatedDevice& device) const;
    double _recordedRate(const SimulatedDevice& device) const;
    // The estimate of the device's topics that do not run.
    double _idleTopicsRate(const SimulatedDevice& device) const;
    static void _check(double total);
    void _refreshLater();
    QCoro::Task<std::unique_ptr<RecordingFile>> _openRecording(RecordedSource source);
    void _onDisconnected();
    void _onProjectClosed();
    void _onProjectOpened();
    void _onLibraryChanged();
    const std::vector<TopicSubscription>* _subscriptions() const;
    bool _hasSubscription(const QString& filter) const;
    void _subscribe(const QString& filter, MqttQos qos);

    MqttAdapter& _adapter;
    ProjectManager& _projects;
    RecordingLibrary* _library;
    AddSubscription _addSubscription;
    MessageSource* _viewer = nullptr;
    MqttAdapterPublisher _publisher;
    std::unique_ptr<SimulatorRunner> _runner;
    std::map<QString, std::optional<RecordingInfo>> _recordings;
    qint64 _refreshGeneration = 0;
    // The open project's simulation as read, and the project it was read from.
    mutable std::optional<Simulation> _cached;
    mutable std::weak_ptr<Project> _cachedFor;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

#pragma once

#include "app/simulator/engine/simulation_issue.h"
#include "app/model/simulation/simulation.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// The checks of a simulation and the estimates of its message rate. Every
// operation is pure and never throws on a simulation the reader accepts: a
// bad value is a finding. The dialogs run the checks on every keystroke.
class SimulationRules {
public:
    static constexpr int kMinInstances = 1;
    static constexpr int kMaxInstances = int(SimulatedDevice::kMaxInstances);
    static constexpr int kMinIntervalMs = 50;
    // What the engine can honour: a publish interval of at most a day, a
    // topic of at most MQTT's 65,535 bytes (resolved for the first and the
    // last instance), a template text of at most 256 KiB in UTF-8 and a
    // simulation of at most 1000 devices.
    static constexpr qint64 kMaxIntervalMs = 86'400'000;
    static constexpr qint64 kMaxTopicBytes = 65'535;
    static constexpr qint64 kMaxTemplateBytes = 262'144;
    static constexpr qint64 kMaxDevices = 1000;
    static constexpr int kMaxPlaceholderWidth = 12;
    static constexpr int kMaxEdgeNodes = 20;
    static constexpr int kMaxNodeDevices = 20;
    static constexpr int kMaxMetrics = 200;
    static constexpr int kMinScanMs = 100;
    static constexpr int kMaxChangesPerSecond = 2000;
    static constexpr int kMaxRobots = 200;

    using Finding = std::pair<SimulationIssueKind, QString>;

    // tooManyDevices when the simulation holds more than kMaxDevices devices,
    // then the findings of each given device in order. Names are compared
    // once for all devices: linear in the size of the simulation.
    static std::vector<SimulationIssue> validateSimulation(const Simulation& simulation, const std::vector<const SimulatedDevice*>& devices);
    static std::vector<SimulationIssue> validateDevice(const SimulatedDevice& device, const Simulation& simulation);
    // validateDevice with the answer of isDuplicateDeviceName given.
    static std::vector<SimulationIssue> validateDeviceNamed(const SimulatedDevice& device, bool duplicateName);
    static std::vector<SimulationIssue> validateTopic(const SimulatedDevice& device, const SimulatedTopic& topic);
    // Pairs of kind and detail; the caller adds its device name and topic.
    static std::vector<Finding> validateGenerator(const PayloadGenerator& generator);
    static std::vector<SimulationIssue> validateRecorded(const SimulatedDevice& device);
    static std::vector<SimulationIssue> validateSparkplug(const SimulatedDevice& device);
    static std::vector<SimulationIssue> validateVda5050(const SimulatedDevice& device);

    // Whether a device other than `exceptId` has the same name, compared
    // trimmed and in lower case.
    static bool isDuplicateDeviceName(const QString& name, const Simulation& simulation,
                                      const std::optional<QString>& exceptId = std::nullopt);
    static bool isValidInstanceCount(const SimulatedDevice& device);
    static bool topicHasWildcard(const QString& text);
    // The field names a template text refers to ({{name}}, {{ name }},
    // {{name.sub}}), each once, in the order of their first reference.
    static QStringList templateReferences(const QString& templateText);
    static QStringList unknownTemplateFields(const TemplateGenerator& generator);

    // The topic of each instance, in ascending instance order; of the first
    // 1000 instances when a stored count is larger.
    static QStringList resolvedTopics(const SimulatedDevice& device, const SimulatedTopic& topic);
    // A recorded topic after the device's playback remaps.
    static QString recordedTarget(const SimulatedDevice& device, const QString& recordedTopic);

    // Messages per second of a generated topic: instances × 1000 / the mean
    // interval. Infinite when the interval's ends add up to 0; a negative
    // count or interval end counts as 0.
    static double topicRate(const SimulatedDevice& device, const SimulatedTopic& topic);
    static double estimateRate(const std::vector<std::pair<const SimulatedDevice*, const SimulatedTopic*>>& pairs);
};

#pragma once

#include "app/common/utils/enum_names.h"

#include <QString>

// The kinds of finding of the simulation rules; the runner records
// recordingMissing, sparkplugNoConnections, sparkplugHostFailed and
// startFailed when a start fails. The kinds after startFailed bound what the
// engine cannot honour. The screens translate "simulator.issue." followed by
// the kind's name.
enum class SimulationIssueKind {
    topicEmpty,
    topicWildcard,
    topicNeedsInstance,
    intervalTooShort,
    intervalRange,
    instanceCount,
    placeholderTooWide,
    deviceNameEmpty,
    deviceNameDuplicate,
    templateUnknownField,
    templateFieldNotAllowed,
    routeTooShort,
    recordingNotChosen,
    recordingMissing,
    recordedNeedsInstance,
    recordedMaxSpeed,
    recordedRandomNeedsLoop,
    vdaNameInvalid,
    vdaSerialNeedsInstance,
    vdaTooManyRobots,
    vdaLayoutTooSmall,
    vdaSettingOutOfRange,
    sparkplugNameInvalid,
    sparkplugNodeNeedsInstance,
    sparkplugDeviceNeedsNumber,
    sparkplugTooManyNodes,
    sparkplugTooManyDevices,
    sparkplugTooManyMetrics,
    sparkplugMetricNameInvalid,
    sparkplugMetricDuplicate,
    sparkplugGeneratorType,
    sparkplugTooManyChanges,
    sparkplugSettingOutOfRange,
    sparkplugNoConnections,
    sparkplugHostFailed,
    startFailed,
    instanceNumberTooLarge,
    intervalTooLong,
    topicTooLong,
    templateTooLarge,
    tooManyDevices,
};

inline constexpr EnumNames<SimulationIssueKind, 41> kSimulationIssueKindNames({{
    {SimulationIssueKind::topicEmpty, "topicEmpty"},
    {SimulationIssueKind::topicWildcard, "topicWildcard"},
    {SimulationIssueKind::topicNeedsInstance, "topicNeedsInstance"},
    {SimulationIssueKind::intervalTooShort, "intervalTooShort"},
    {SimulationIssueKind::intervalRange, "intervalRange"},
    {SimulationIssueKind::instanceCount, "instanceCount"},
    {SimulationIssueKind::placeholderTooWide, "placeholderTooWide"},
    {SimulationIssueKind::deviceNameEmpty, "deviceNameEmpty"},
    {SimulationIssueKind::deviceNameDuplicate, "deviceNameDuplicate"},
    {SimulationIssueKind::templateUnknownField, "templateUnknownField"},
    {SimulationIssueKind::templateFieldNotAllowed, "templateFieldNotAllowed"},
    {SimulationIssueKind::routeTooShort, "routeTooShort"},
    {SimulationIssueKind::recordingNotChosen, "recordingNotChosen"},
    {SimulationIssueKind::recordingMissing, "recordingMissing"},
    {SimulationIssueKind::recordedNeedsInstance, "recordedNeedsInstance"},
    {SimulationIssueKind::recordedMaxSpeed, "recordedMaxSpeed"},
    {SimulationIssueKind::recordedRandomNeedsLoop, "recordedRandomNeedsLoop"},
    {SimulationIssueKind::vdaNameInvalid, "vdaNameInvalid"},
    {SimulationIssueKind::vdaSerialNeedsInstance, "vdaSerialNeedsInstance"},
    {SimulationIssueKind::vdaTooManyRobots, "vdaTooManyRobots"},
    {SimulationIssueKind::vdaLayoutTooSmall, "vdaLayoutTooSmall"},
    {SimulationIssueKind::vdaSettingOutOfRange, "vdaSettingOutOfRange"},
    {SimulationIssueKind::sparkplugNameInvalid, "sparkplugNameInvalid"},
    {SimulationIssueKind::sparkplugNodeNeedsInstance, "sparkplugNodeNeedsInstance"},
    {SimulationIssueKind::sparkplugDeviceNeedsNumber, "sparkplugDeviceNeedsNumber"},
    {SimulationIssueKind::sparkplugTooManyNodes, "sparkplugTooManyNodes"},
    {SimulationIssueKind::sparkplugTooManyDevices, "sparkplugTooManyDevices"},
    {SimulationIssueKind::sparkplugTooManyMetrics, "sparkplugTooManyMetrics"},
    {SimulationIssueKind::sparkplugMetricNameInvalid, "sparkplugMetricNameInvalid"},
    {SimulationIssueKind::sparkplugMetricDuplicate, "sparkplugMetricDuplicate"},
    {SimulationIssueKind::sparkplugGeneratorType, "sparkplugGeneratorType"},
    {SimulationIssueKind::sparkplugTooManyChanges, "sparkplugTooManyChanges"},
    {SimulationIssueKind::sparkplugSettingOutOfRange, "sparkplugSettingOutOfRange"},
    {SimulationIssueKind::sparkplugNoConnections, "sparkplugNoConnections"},
    {SimulationIssueKind::sparkplugHostFailed, "sparkplugHostFailed"},
    {SimulationIssueKind::startFailed, "startFailed"},
    {SimulationIssueKind::instanceNumberTooLarge, "instanceNumberTooLarge"},
    {SimulationIssueKind::intervalTooLong, "intervalTooLong"},
    {SimulationIssueKind::topicTooLong, "topicTooLong"},
    {SimulationIssueKind::templateTooLarge, "templateTooLarge"},
    {SimulationIssueKind::tooManyDevices, "tooManyDevices"},
}});

// One finding of the simulation rules.
class SimulationIssue {
public:
    SimulationIssueKind kind;
    QString deviceName;  // as written; empty for deviceNameEmpty and tooManyDevices
    QString topic;       // as written; empty for a finding of the whole device
    QString detail;      // the setting, field, metric, recording or error text

    // The English text: the device name (and " / " and the topic), then the
    // kind's words; the two name findings and tooManyDevices have no prefix.
    QString describe() const;
    QString toString() const { return describe(); }

    bool operator==(const SimulationIssue&) const = default;
};

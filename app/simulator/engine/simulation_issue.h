#pragma once

#include "app/common/utils/enum_names.h"

#include <QString>

// The kinds of finding of the simulation rules; the runner records the last
// four when a start fails. The screens translate "simulator.issue." followed
// by the kind's name.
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
};

inline constexpr EnumNames<SimulationIssueKind, 36> kSimulationIssueKindNames({{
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
}});

// One finding of the simulation rules.
class SimulationIssue {
public:
    SimulationIssueKind kind;
    QString deviceName;  // as written; empty for deviceNameEmpty
    QString topic;       // as written; empty for a finding of the whole device
    QString detail;      // the setting, field, metric, recording or error text

    // The English text: the device name (and " / " and the topic), then the
    // kind's words; the two name findings have no prefix.
    QString describe() const;
    QString toString() const { return describe(); }

    bool operator==(const SimulationIssue&) const = default;
};

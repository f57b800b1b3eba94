/*
 * Turns a finding into English text. describe answers three kinds with sentences of their own; for
 * the others it joins the device name, the topic if there is one, and the words from body, which
 * begin with a colon so that they attach directly. Most limits in the texts are read from
 * SimulationRules, so those messages follow when a limit changes.
 */
#include "app/simulator/engine/simulation_issue.h"

#include "app/simulator/engine/simulation_rules.h"

#include <limits>

namespace {

QString body(SimulationIssueKind kind, const QString& detail) {
    using K = SimulationIssueKind;
    // There is no default label, so a compiler that warns about incomplete switches can point to a
    // new kind without words here. The return after the switch covers values outside the enum.
    switch (kind) {
    case K::topicEmpty: return QStringLiteral(": the topic is empty");
    case K::topicWildcard: return QStringLiteral(": a topic must not contain + or #");
    case K::topicNeedsInstance: return QStringLiteral(": with more than one instance the topic must contain {n}");
    case K::intervalTooShort: return QStringLiteral(": the interval must be at least %1 ms").arg(SimulationRules::kMinIntervalMs);
    // "Up to" is the upper end of the interval: the finding arises when maxMs is smaller than
    // minMs.
    case K::intervalRange: return QStringLiteral(": \"up to\" must not be smaller than the interval");
    case K::instanceCount:
        return QStringLiteral(": the number of instances must be between 1 and %1").arg(SimulationRules::kMaxInstances);
    case K::placeholderTooWide: return QStringLiteral(": {n:width} pads to at most %1 digits").arg(SimulationRules::kMaxPlaceholderWidth);
    // describe answers these kinds before it calls body, so no words are needed here; the same
    // goes for tooManyDevices below.
    case K::deviceNameEmpty:
    case K::deviceNameDuplicate: return {};
    case K::templateUnknownField: return QStringLiteral(": the template refers to the unknown field ") + detail;
    case K::templateFieldNotAllowed: return QStringLiteral(": the template field ") + detail + QStringLiteral(" cannot use this generator");
    case K::routeTooShort: return QStringLiteral(": a GPS route needs at least 2 waypoints");
    case K::recordingNotChosen: return QStringLiteral(": no recording is chosen");
    case K::recordingMissing: return QStringLiteral(": the recording ") + detail + QStringLiteral(" is not in the recordings folder");
    case K::recordedNeedsInstance: return QStringLiteral(": with more than one instance a topic remapping must contain {n}");
    case K::recordedMaxSpeed: return QStringLiteral(": a recorded device cannot play at Max speed");
    case K::recordedRandomNeedsLoop: return QStringLiteral(": instances starting at a random position need loop");
    // The detail names the setting, such as "serial number" or "group id", not the value it holds.
    case K::vdaNameInvalid:
    case K::sparkplugNameInvalid: return QStringLiteral(": the ") + detail + QStringLiteral(" must not be empty or contain /, + or #");
    case K::vdaSerialNeedsInstance: return QStringLiteral(": with more than one robot the serial number must contain {n}");
    case K::vdaTooManyRobots: return QStringLiteral(": a VDA 5050 device simulates at most %1 robots").arg(SimulationRules::kMaxRobots);
    // Raised as soon as the robots equal the free nodes: 10 free nodes allow at most 9 robots.
    case K::vdaLayoutTooSmall: return QStringLiteral(": the layout needs more free nodes than robots");
    // The detail is the setting's label, such as "columns" or "scan". When the whole settings
    // block is absent, it is "vda5050" or "sparkplug".
    case K::vdaSettingOutOfRange:
    case K::sparkplugSettingOutOfRange: return QStringLiteral(": the setting ") + detail + QStringLiteral(" is out of range");
    case K::sparkplugNodeNeedsInstance: return QStringLiteral(": with more than one edge node the edge node id must contain {n}");
    case K::sparkplugDeviceNeedsNumber:
        // Raised for a single entry counted more than once without {d}, and also when two entries
        // lead to the same id.
        return QStringLiteral(": the device ") + detail + QStringLiteral(" is there more than once, its id must contain {d}");
    case K::sparkplugTooManyNodes:
        return QStringLiteral(": a Sparkplug device simulates at most %1 edge nodes").arg(SimulationRules::kMaxEdgeNodes);
    case K::sparkplugTooManyDevices: return QStringLiteral(": an edge node has at most %1 devices").arg(SimulationRules::kMaxNodeDevices);
    case K::sparkplugTooManyMetrics:
        // The detail is the owner of the list, such as "the edge node". arg applies only to the
        // last literal, so a "%1" inside the detail is left alone.
        return QStringLiteral(": ") + detail + QStringLiteral(" has more than %1 metrics").arg(SimulationRules::kMaxMetrics);
    // A blank name arrives as an empty detail, which shows as a pair of quotes with nothing
    // between them; a reserved name is shown inside them.
    case K::sparkplugMetricNameInvalid: return QStringLiteral(": the metric name \"") + detail + QStringLiteral("\" is empty or reserved");
    case K::sparkplugMetricDuplicate: return QStringLiteral(": the metric ") + detail + QStringLiteral(" is there more than once");
    case K::sparkplugGeneratorType:
        // This also covers a metric without a generator and a data type the simulation does not
        // support.
        return QStringLiteral(": the generator of metric ") + detail + QStringLiteral(" does not fit its data type");
    case K::sparkplugTooManyChanges:
        return QStringLiteral(": more than %1 metric changes per second").arg(SimulationRules::kMaxChangesPerSecond);
    case K::sparkplugNoConnections:
        return QStringLiteral(": Sparkplug edge nodes need connections of their own, which are not available here");
    case K::sparkplugHostFailed: return QStringLiteral(": the simulated primary host could not connect: ") + detail;
    case K::startFailed: return QStringLiteral(": could not start: ") + detail;
    case K::instanceNumberTooLarge:
        // The limit is the largest signed 64-bit number, as instance numbers are held in a qint64.
        return QStringLiteral(": the instance numbers must not go past %1").arg(std::numeric_limits<qint64>::max());
    case K::intervalTooLong: return QStringLiteral(": the interval must be at most %1 ms").arg(SimulationRules::kMaxIntervalMs);
    // The size counted is that of the resolved topic in UTF-8, so a topic that looks short as
    // written can still exceed it through a long device name or padded numbers.
    case K::topicTooLong: return QStringLiteral(": the topic is longer than %1 bytes").arg(SimulationRules::kMaxTopicBytes);
    case K::templateTooLarge: return QStringLiteral(": the template is larger than %1 bytes").arg(SimulationRules::kMaxTemplateBytes);
    case K::tooManyDevices: return {};
    }
    return {};
}

}  // namespace

QString SimulationIssue::describe() const {
    // Taken before the prefix is built: with no device name, the text would start with a bare
    // colon.
    if (kind == SimulationIssueKind::deviceNameEmpty) return QStringLiteral("A device has no name");
    if (kind == SimulationIssueKind::tooManyDevices) {
        return QStringLiteral("A simulation holds at most %1 devices").arg(SimulationRules::kMaxDevices);
    }
    if (kind == SimulationIssueKind::deviceNameDuplicate) {
        return QStringLiteral("The device name \"") + deviceName + QStringLiteral("\" is used more than once");
    }
    // For device "Pump" and topic "a/#" the text becomes "Pump / a/#: a topic must not contain +
    // or #".
    QString prefix = deviceName;
    if (!topic.isEmpty()) prefix += QStringLiteral(" / ") + topic;
    return prefix + body(kind, detail);
}

/*
 * Turns the state of the simulator's view model into the flat rows of the simulation list. For
 * each device, in order, `ofDevice` makes a header and, if the device is unfolded, the rows of its
 * kind: topics, recorded topics, robots or edge nodes. A row is a key and a map of named values,
 * which small helpers fill with icon, viewer button and payload. Values that do not apply are
 * mostly left out, to be defaulted by the reader of the map. Nothing is kept between calls:
 * everything is read from the view model anew.
 */
#include "app/simulator/widgets/simulation_rows.h"

#include "app/recorder/widgets/recorder_format.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "app/simulator/vda5050/simulated_robot.h"
#include "app/simulator/widgets/simulator_format.h"
#include "app/simulator/widgets/simulator_viewmodel.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace {

const QString kDash = QStringLiteral("–");
const QString kJoin = QStringLiteral(" · ");
// A payload is shown on one line; more than this never fits.
constexpr qsizetype kShownPayloadChars = 240;

QString tr(const QString& key, const QStringList& arguments = {}) { return VlmTranslator::instance().tr(key, arguments); }

QString oneLine(const QString& text) {
    // Cut before the loop, so a huge payload costs no more than 240 characters of work. A line end
    // of "\r\n" becomes two spaces.
    QString line = text.left(kShownPayloadChars);
    for (QChar& ch : line) {
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\t')) ch = QLatin1Char(' ');
    }
    return line;
}

QString number(qint64 value) { return QString::number(value); }

QString edgeNodeStateName(EdgeNodeState state) {
    switch (state) {
    case EdgeNodeState::stopped: return QStringLiteral("stopped");
    case EdgeNodeState::connecting: return QStringLiteral("connecting");
    case EdgeNodeState::waitingForHost: return QStringLiteral("waitingForHost");
    case EdgeNodeState::online: return QStringLiteral("online");
    case EdgeNodeState::reconnecting: return QStringLiteral("reconnecting");
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return QString();
}

// The last payload of a topic's statistics, or the dash in the hint colour.
void putPayload(QVariantMap& row, const simulator::TopicStats& stats, const SimulatedDevice& device) {
    if (!stats.lastPayload) {
        row.insert(QStringLiteral("detail"), kDash);
        row.insert(QStringLiteral("detailHint"), true);
        return;
    }
    row.insert(QStringLiteral("detail"), oneLine(*stats.lastPayload));
    // The instance number is worth showing only when several instances share the row: instance 3
    // of 5 gives "#3", a single instance gives no suffix.
    if (device.instanceCount > 1 && stats.lastInstance) {
        row.insert(QStringLiteral("detailSuffix"), QStringLiteral("#") + number(*stats.lastInstance));
    }
}

// The most specific cause wins: a generator error, then a simulation issue, then the plain error
// text. With none of them the result is empty.
QString errorTextOf(const simulator::TopicStats& stats) {
    if (stats.generatorError) {
        const GeneratorError error = *stats.generatorError;
        const QString key = QStringLiteral("simulator.error.") + kGeneratorErrorNames.name(error);
        // The texts of these errors take the detail, such as a folder or a field, as their
        // argument; the others are translated without it, so their detail is not shown.
        const bool withDetail = error == GeneratorError::imageFolderNotFound || error == GeneratorError::noUsableImages ||
                                error == GeneratorError::imageUnreadable ||
                                error == GeneratorError::invalidTemplateField;
        return withDetail ? tr(key, {stats.detail}) : tr(key);
    }
    if (stats.issueKind) {
        return tr(QStringLiteral("simulator.issue.") + kSimulationIssueKindNames.name(*stats.issueKind), {stats.detail});
    }
    return stats.error.value_or(QString());
}

void putViewer(QVariantMap& row, bool subscribed, const QString& filter) {
    // A topic the viewer already subscribes to disables the button, and the tooltip then says so
    // instead of naming the filter.
    row.insert(QStringLiteral("viewerEnabled"), !subscribed);
    row.insert(QStringLiteral("viewerTooltip"), subscribed ? tr(QStringLiteral("simulator.subscribed.tooltip"))
                                                           : tr(QStringLiteral("simulator.subscribe.tooltip"), {filter}));
}

// Starts a row with the two values that all kinds share; the other values are added by the caller.
QVariantMap base(const char* kind, const SimulatedDevice& device) {
    QVariantMap row;
    row.insert(QStringLiteral("kind"), QString::fromLatin1(kind));
    row.insert(QStringLiteral("deviceId"), device.id);
    return row;
}

void putIcon(QVariantMap& row, int icon, const char* tone, const QString& tooltip) {
    row.insert(QStringLiteral("icon"), icon);
    row.insert(QStringLiteral("tone"), QString::fromLatin1(tone));
    row.insert(QStringLiteral("iconTooltip"), tooltip);
}

void putStopped(QVariantMap& row) {
    putIcon(row, SimulationRows::kStopIcon, "idle", tr(QStringLiteral("simulator.state.stopped")));
}

// Joins the recording's name, the speed, the loop mark and either the position or a note that the
// recording is missing.
QString recordedCaption(const SimulatorViewmodel& vm, const SimulatedDevice& device) {
    if (!device.recorded) return QString();
    const RecordedSource& source = *device.recorded;
    const std::optional<RecordingInfo> recording = vm.recordingOf(device);
    QStringList parts;
    parts << tr(QStringLiteral("simulator.recorded.caption"),
                {recording ? recording->footer.name : source.recordingName});
    parts << RecorderFormat::speed(source.playback.speed);
    if (source.playback.loop) parts << tr(QStringLiteral("simulator.recorded.loop"));
    // A position is asked for only while the device runs, so a stopped device shows no clock.
    const auto position = vm.isRecordedRunning(device) ? vm.positionOf(device) : std::nullopt;
    if (position) {
        QString clock = RecorderFormat::clock(*position);
        // The total length comes from the recording, so without one the clock shows the position
        // alone.
        if (recording) clock += QStringLiteral(" / ") + RecorderFormat::clock(recording->footer.duration());
        parts << clock;
    } else if (!recording) {
        parts << tr(QStringLiteral("simulator.recorded.missing"));
    }
    return parts.join(kJoin);
}

}  // namespace

QString SimulationRows::lastSeqText(int seq, int bdSeq, qint64 sent) {
    // With a negative birth number or nothing sent there is no last sequence number to show.
    if (bdSeq < 0 || sent == 0) return kDash;
    // The number shown is the one before `seq`, wrapped to 0 to 255: 5 gives 4, and 0 gives (-1 +
    // 256) % 256 = 255. Adding 256 is needed because `%` keeps the sign of a negative operand in
    // C++.
    return QStringLiteral("seq ") + number(((seq - 1) % 256 + 256) % 256);
}

// Generated devices are summed up from their topics, the other kinds from the statistics of the
// device as a whole.
QString SimulationRows::captionOf(const SimulatorViewmodel& vm, const SimulatedDevice& device) {
    if (device.kind == DeviceKind::generated) {
        const int n = int(device.topics.size());
        const int r = vm.runningCountOf(device);
        const int e = vm.errorCountOf(device);
        QString caption;
        // The stopped text needs both counts at zero. With 3 topics, none running and 1 in error,
        // the caption is the running label with 0 and 3, followed by the error count.
        if (r == 0 && e == 0) {
            // The singular text takes no number; a device without topics uses the plural one with
            // 0.
            caption = n == 1 ? tr(QStringLiteral("simulator.device.stopped.one"))
                             : tr(QStringLiteral("simulator.device.stopped"), {number(n)});
        } else {
            caption = tr(QStringLiteral("simulator.running.label"), {number(r), number(n)});
        }
        if (e != 0) caption += kJoin + tr(QStringLiteral("simulator.device.errors"), {number(e)});
        return caption;
    }
    const simulator::TopicStats& stats = vm.deviceStatsOf(device);
    // An issue of the device replaces the whole caption, whichever of the three remaining kinds it
    // is.
    if (stats.issueKind) {
        return tr(QStringLiteral("simulator.issue.") + kSimulationIssueKindNames.name(*stats.issueKind), {stats.detail});
    }
    const bool running = vm.isRecordedRunning(device);
    QStringList parts;
    switch (device.kind) {
    // Generated devices have returned above; the case just completes the switch.
    case DeviceKind::generated:
        break;
    case DeviceKind::recorded:
        // Returns at once, so the running text below is not added; a running recording shows its
        // position instead.
        return recordedCaption(vm, device);
    case DeviceKind::vda5050:
        if (!device.vda5050) return QString();
        parts << QStringLiteral("VDA 5050 ") + device.vda5050->version.versionString();
        parts << device.vda5050->topicPrefix();
        break;
    case DeviceKind::sparkplug: {
        if (!device.sparkplug) return QString();
        parts << QStringLiteral("Sparkplug B");
        parts << QStringLiteral("spBv1.0/") + device.sparkplug->groupId;
        // An empty host id counts like an absent one, and the caption then says nothing about a
        // host.
        const QString host = device.sparkplug->primaryHostId.value_or(QString());
        if (!host.isEmpty()) {
            parts << tr(device.sparkplug->simulateHost ? QStringLiteral("sparkplugsim.hostsimulated.label")
                                                       : QStringLiteral("sparkplugsim.hostwaits.label"),
                        {host});
        }
        break;
    }
    }
    // Reached by the VDA 5050 and Sparkplug kinds alone.
    if (running) parts << tr(QStringLiteral("simulator.state.running"));
    return parts.join(kJoin);
}

namespace {

// Generated devices are started and stopped topic by topic, so their buttons follow the number of
// running topics; the other kinds run as a whole and follow a single flag.
SimulationListRow header(const SimulatorViewmodel& vm, const SimulatedDevice& device) {
    QVariantMap row = base("header", device);
    const bool generated = device.kind == DeviceKind::generated;
    const bool running = vm.isRecordedRunning(device);
    const int r = generated ? vm.runningCountOf(device) : 0;
    row.insert(QStringLiteral("name"), device.name);
    row.insert(QStringLiteral("instances"), SimulatorFormat::instances(device));
    row.insert(QStringLiteral("caption"), SimulationRows::captionOf(vm, device));
    row.insert(QStringLiteral("expanded"), vm.isExpanded(device));
    row.insert(QStringLiteral("selected"), vm.selectedDeviceId() == device.id);
    // 0 means no icon. Generated devices keep it and get an empty tooltip as well.
    int kindIcon = 0;
    if (device.kind == DeviceKind::recorded) kindIcon = SimulationRows::kHistoryIcon;
    if (device.kind == DeviceKind::sparkplug) kindIcon = SimulationRows::kHubIcon;
    if (device.kind == DeviceKind::vda5050) kindIcon = SimulationRows::kRobotIcon;
    row.insert(QStringLiteral("kindIcon"), kindIcon);
    row.insert(QStringLiteral("kindTooltip"),
               kindIcon ? tr(QStringLiteral("simulator.") + kDeviceKindNames.name(device.kind) + QStringLiteral(".tooltip"))
                        : QString());
    // Without a filter the button is hidden, and its enabled state and tooltip are left out of the
    // row.
    const std::optional<QString> filter = vm.viewerSubscriptionOf(device);
    row.insert(QStringLiteral("viewerVisible"), filter.has_value());
    if (filter) putViewer(row, vm.isDeviceSubscribedInViewer(device), *filter);
    // A partly running device can still be started: 2 of 3 topics running leaves one. A generated
    // device without topics has nothing to start, since 0 < 0 is false.
    const bool somethingToStart = generated ? r < int(device.topics.size()) : !running;
    row.insert(QStringLiteral("startEnabled"), vm.canStart() && somethingToStart);
    // The tooltip follows the connection and not `canStart`, so a start button disabled for
    // another reason keeps its usual text.
    row.insert(QStringLiteral("startTooltip"), tr(vm.isConnected() ? QStringLiteral("simulator.startdevice.tooltip")
                                                                   : QStringLiteral("simulator.connectfirst.tooltip")));
    row.insert(QStringLiteral("stopEnabled"), generated ? r > 0 : running);
    // The letter before the colon differs per kind of row, which keeps a header's key apart from
    // that of the empty row of the same device.
    return {QStringLiteral("d:") + device.id, row};
}

SimulationListRow topicRow(const SimulatorViewmodel& vm, const SimulatedDevice& device, const SimulatedTopic& topic) {
    QVariantMap row = base("topic", device);
    row.insert(QStringLiteral("itemId"), topic.id);
    const TopicRunState state = vm.stateOf(topic);
    const simulator::TopicStats& stats = vm.statsOf(topic);
    switch (state) {
    case TopicRunState::error:
        putIcon(row, SimulationRows::kErrorIcon, "error", tr(QStringLiteral("simulator.state.error")));
        break;
    case TopicRunState::running:
        putIcon(row, SimulationRows::kPlayIcon, "running", tr(QStringLiteral("simulator.state.running")));
        break;
    case TopicRunState::stopped:
        putStopped(row);
        break;
    }
    row.insert(QStringLiteral("title"), topic.topic);
    // The colour is absent when the view model finds none for the topic; the chip is then switched
    // off and its colour left out.
    const std::optional<TopicColor> color = vm.viewerColorOf(device, topic);
    row.insert(QStringLiteral("hasChip"), color.has_value());
    if (color) row.insert(QStringLiteral("chipColor"), QColor::fromRgba(color->color));
    row.insert(QStringLiteral("col3"), topic.generator ? SimulatorFormat::generatorName(topic.generator->type()) : QString());
    row.insert(QStringLiteral("col4"), SimulatorFormat::interval(topic.interval));
    row.insert(QStringLiteral("col5"), SimulatorFormat::qosAndRetain(topic));
    row.insert(QStringLiteral("sent"), SimulatorFormat::count(stats.sent));
    // In the error state the cause takes the place of the last payload, even if one was sent
    // before.
    if (state == TopicRunState::error) {
        row.insert(QStringLiteral("detail"), oneLine(errorTextOf(stats)));
        row.insert(QStringLiteral("detailError"), true);
    } else {
        putPayload(row, stats, device);
    }
    row.insert(QStringLiteral("running"), state == TopicRunState::running);
    // Does not look at whether the topic already runs; that is told by "running".
    row.insert(QStringLiteral("startEnabled"), vm.canStart());
    row.insert(QStringLiteral("startTooltip"), tr(vm.isConnected() ? QStringLiteral("simulator.starttopic.tooltip")
                                                                   : QStringLiteral("simulator.connectfirst.tooltip")));
    putViewer(row, vm.isSubscribedInViewer(device, topic), vm.subscriptionOf(device, topic));
    // The key holds the topic's id without the device's, unlike the keys of all other rows.
    return {QStringLiteral("t:") + topic.id, row};
}

SimulationListRow recordedRow(const SimulatorViewmodel& vm, const SimulatedDevice& device, const QString& topic) {
    QVariantMap row = base("recorded", device);
    row.insert(QStringLiteral("itemId"), topic);
    // Recorded topics have no run state of their own: all rows of the device show the same icon.
    const bool running = vm.isRecordedRunning(device);
    if (running) {
        putIcon(row, SimulationRows::kPlayIcon, "running", tr(QStringLiteral("simulator.state.running")));
    } else {
        putStopped(row);
    }
    row.insert(QStringLiteral("title"), topic);
    // The title is the topic as recorded, the hint the topic it is published to after the device's
    // rules are applied.
    row.insert(QStringLiteral("hint"), QStringLiteral("  →  ") + SimulationRules::recordedTarget(device, topic));
    row.insert(QStringLiteral("col3"), tr(QStringLiteral("simulator.recorded.generator")));
    // A device without a recorded source falls back to default options, so the columns below can
    // be filled without further checks.
    const PlaybackOptions playback = device.recorded ? device.recorded->playback : PlaybackOptions();
    row.insert(QStringLiteral("col4"), RecorderFormat::speed(playback.speed));
    // No QoS in the options means that each message keeps the one it was recorded with.
    row.insert(QStringLiteral("col5"), playback.qos ? number(int(*playback.qos))
                                                    : tr(QStringLiteral("simulator.recorded.asrecorded")));
    const simulator::TopicStats& stats = vm.recordedStatsOf(device, topic);
    row.insert(QStringLiteral("sent"), SimulatorFormat::count(stats.sent));
    putPayload(row, stats, device);
    putViewer(row, vm.isRecordedSubscribedInViewer(device, topic), vm.recordedSubscriptionOf(device, topic));
    // The device id is part of the key because two devices may replay the same topic.
    return {QStringLiteral("r:") + device.id + QLatin1Char('|') + topic, row};
}

// Tells what the robot does, then where it is, then how many requests are open. Driving wins over
// a blocking reason, and a reason wins over idle or waiting.
QString robotActivity(const SimulatedRobot& robot) {
    QStringList parts;
    if (robot.driving) {
        parts << tr(QStringLiteral("vda5050sim.driving.label"));
    } else if (const std::optional<QString> reason = robot.blockedBy()) {
        parts << tr(QStringLiteral("vda5050sim.blocked.") + *reason);
    } else {
        parts << tr(robot.isIdle() ? QStringLiteral("vda5050sim.idle.label") : QStringLiteral("vda5050sim.waiting.label"));
    }
    // With an order the text names the order, its update number and the last node; without one
    // just the last node.
    if (!robot.orderId.isEmpty()) {
        parts << tr(QStringLiteral("vda5050sim.order.label"), {robot.orderId, number(robot.orderUpdateId), robot.lastNodeId});
    } else {
        parts << tr(QStringLiteral("vda5050sim.at.label"), {robot.lastNodeId});
    }
    if (robot.openRequests() > 0) {
        // The count is passed twice: as a number to choose the plural form and as text to fill it
        // in.
        parts << VlmTranslator::instance().plural(QStringLiteral("vda5050sim.requests.label"), double(robot.openRequests()),
                                                  QStringList{number(robot.openRequests())});
    }
    return parts.join(kJoin);
}

// `robot` is null when the device has no fleet; the row then shows what the settings promise for
// this instance, with dashes for live values.
SimulationListRow robotRow(const SimulatorViewmodel& vm, const SimulatedDevice& device, const SimulatedRobot* robot,
                           qint64 instance, bool fleetRunning) {
    QVariantMap row = base("robot", device);
    const bool running = vm.isRecordedRunning(device);
    row.insert(QStringLiteral("instance"), instance);
    if (running && robot) {
        const QString& state = robot->connectionState;
        // The state is compared as text. Any state but these two gets the broken link in the idle
        // tone, with the state itself, untranslated, as tooltip.
        if (state == QStringLiteral("ONLINE")) {
            putIcon(row, SimulationRows::kPlayIcon, "running", tr(QStringLiteral("simulator.state.running")));
        } else {
            putIcon(row, SimulationRows::kBrokenLinkIcon, state == QStringLiteral("CONNECTION_BROKEN") ? "error" : "idle",
                    state);
        }
    } else {
        putStopped(row);
    }
    if (robot) {
        row.insert(QStringLiteral("title"), robot->serialNumber);
        row.insert(QStringLiteral("hint"), QStringLiteral("  ") + robot->topicPrefix);
        row.insert(QStringLiteral("col3"), robot->connectionState);
        row.insert(QStringLiteral("col4"), robot->operatingMode);
        // The clamp keeps an extreme charge within what `llround` can return. Normal values are
        // merely rounded: 79.6 gives "80 %".
        row.insert(QStringLiteral("col5"), number(qint64(std::llround(std::clamp(robot->charge, -1e9, 1e9)))) +
                                               QStringLiteral(" %"));
        row.insert(QStringLiteral("charging"), robot->charging);
        row.insert(QStringLiteral("sent"), SimulatorFormat::count(robot->sent));
        // Two errors, one of them fatal, give the error icon, the count "2" and a tooltip of two
        // lines, each with level and type. Without a fatal one the icon is a warning.
        if (!robot->errors.empty()) {
            QStringList lines;
            for (const VdaError& error : robot->errors) lines << error.errorLevel + QLatin1Char(' ') + error.errorType;
            row.insert(QStringLiteral("detailIcon"),
                       robot->hasFatalError() ? SimulationRows::kErrorIcon : SimulationRows::kWarningIcon);
            row.insert(QStringLiteral("detailIconTone"), robot->hasFatalError() ? QStringLiteral("error")
                                                                               : QStringLiteral("warning"));
            row.insert(QStringLiteral("detailIconTooltip"), lines.join(QLatin1Char('\n')));
            row.insert(QStringLiteral("detailCount"), number(qint64(robot->errors.size())));
        }
        row.insert(QStringLiteral("detail"), robotActivity(*robot));
    } else {
        const QString serial = device.vda5050 ? device.vda5050->serialNumber : QString();
        const QString prefix = device.vda5050 ? device.vda5050->topicPrefix() : QString();
        // The placeholders are resolved for this instance, so the rows of a device that has no
        // fleet can already be told apart.
        row.insert(QStringLiteral("title"), Placeholders::resolve(serial, device.name, instance));
        row.insert(QStringLiteral("hint"), QStringLiteral("  ") + Placeholders::resolve(prefix, device.name, instance));
        row.insert(QStringLiteral("col3"), kDash);
        row.insert(QStringLiteral("col4"), kDash);
        row.insert(QStringLiteral("col5"), kDash);
        row.insert(QStringLiteral("sent"), SimulatorFormat::count(0));
        row.insert(QStringLiteral("detail"), kDash);
        row.insert(QStringLiteral("detailHint"), true);
    }
    // Faults need all three: the device running, a robot to act on and a fleet that is running
    // itself.
    row.insert(QStringLiteral("faultEnabled"), running && robot && fleetRunning);
    // Built from the instance and not from the serial number, so the key is the same with and
    // without a robot object for that instance.
    return {QStringLiteral("b:") + device.id + QLatin1Char('|') + number(instance), row};
}

// `node` is null when there is no running counterpart of the device. `instance` serves to resolve
// the node id in that case, while `position`, counted from 0, makes the key.
SimulationListRow nodeRow(const SimulatorViewmodel& vm, const SimulatedDevice& device, const SimulatedEdgeNode* node,
                          qint64 position, qint64 instance, bool sparkplugRunning) {
    QVariantMap row = base("node", device);
    const bool running = vm.isRecordedRunning(device);
    const QString groupId = device.sparkplug ? device.sparkplug->groupId : QString();
    // A node that is itself stopped shows as stopped even while its device runs.
    if (running && node && node->state() != EdgeNodeState::stopped) {
        const EdgeNodeState state = node->state();
        const QString tooltip = tr(QStringLiteral("sparkplugsim.state.") + edgeNodeStateName(state));
        if (state == EdgeNodeState::online) {
            putIcon(row, SimulationRows::kPlayIcon, "running", tr(QStringLiteral("simulator.state.running")));
        } else if (state == EdgeNodeState::reconnecting) {
            putIcon(row, SimulationRows::kBrokenLinkIcon, "error", tooltip);
        } else {
            // What remains here is connecting and waiting for the host: not a fault, but not
            // online yet.
            putIcon(row, SimulationRows::kHourglassIcon, "idle", tooltip);
        }
    } else {
        putStopped(row);
    }
    const QString nodeId = node ? node->edgeNodeId()
                                : Placeholders::resolve(device.sparkplug ? device.sparkplug->edgeNodeId : QString(),
                                                        device.name, instance);
    row.insert(QStringLiteral("itemId"), nodeId);
    row.insert(QStringLiteral("title"), nodeId);
    // The ellipsis stands where a Sparkplug topic has its message type: group "Plant" and node
    // "Line1" give "spBv1.0/Plant/…/Line1".
    row.insert(QStringLiteral("hint"), QStringLiteral("  spBv1.0/") + groupId + QStringLiteral("/…/") + nodeId);
    row.insert(QStringLiteral("col3"), running && node ? tr(QStringLiteral("sparkplugsim.state.") +
                                                            edgeNodeStateName(node->state()))
                                                       : kDash);
    // A negative number means that the node has no birth number yet; 0 is a valid one.
    const bool born = node && node->bdSeq() >= 0;
    row.insert(QStringLiteral("col4"), born ? QStringLiteral("bdSeq ") + number(node->bdSeq()) : kDash);
    row.insert(QStringLiteral("col5"), node ? SimulationRows::lastSeqText(node->seq(), node->bdSeq(), node->sent()) : kDash);
    row.insert(QStringLiteral("sent"), SimulatorFormat::count(node ? node->sent() : 0));
    if (!node) {
        row.insert(QStringLiteral("detail"), kDash);
        row.insert(QStringLiteral("detailHint"), true);
    } else {
        QStringList parts;
        const QStringList devices = node->deviceIds();
        if (!devices.isEmpty()) {
            int online = 0;
            for (const QString& id : devices) online += node->isDeviceOnline(id) ? 1 : 0;
            // The plural form follows the total, while the text gets both numbers: 2 of 3 devices
            // online passes "2" and "3".
            parts << VlmTranslator::instance().plural(QStringLiteral("sparkplugsim.devices.label"), double(devices.size()),
                                                      QStringList{number(online), number(devices.size())});
        }
        for (const SparkplugFault fault : SparkplugFaults::all) {
            // Faults that do not switch on and off have no lasting state, so they are not listed.
            if (SparkplugFaults::toggle(fault) && node->isFaultActive(fault)) {
                parts << tr(QStringLiteral("sparkplugsim.fault.") + kSparkplugFaultNames.name(fault));
            }
        }
        // Empty for a node without devices and active faults; the dash is kept for a missing node.
        row.insert(QStringLiteral("detail"), parts.join(kJoin));
    }
    row.insert(QStringLiteral("faultEnabled"), running && node && sparkplugRunning);
    return {QStringLiteral("n:") + device.id + QLatin1Char('|') + number(position), row};
}

SimulationListRow emptyRow(const SimulatedDevice& device, const char* key) {
    QVariantMap row = base("empty", device);
    row.insert(QStringLiteral("detail"), tr(QString::fromLatin1(key)));
    // The device id suffices as key, since a device gets at most one such row.
    return {QStringLiteral("e:") + device.id, row};
}

}  // namespace

// The header always comes first, and a folded device consists of it alone.
std::vector<SimulationListRow> SimulationRows::ofDevice(const SimulatorViewmodel& vm, const SimulatedDevice& device) {
    std::vector<SimulationListRow> rows;
    rows.push_back(header(vm, device));
    if (!vm.isExpanded(device)) return rows;
    switch (device.kind) {
    case DeviceKind::generated:
        for (const SimulatedTopic& topic : device.topics) rows.push_back(topicRow(vm, device, topic));
        if (device.topics.empty()) rows.push_back(emptyRow(device, "simulator.notopics.label"));
        break;
    case DeviceKind::recorded: {
        // Kept in a local so that the loop and the check for an empty list see the same topics.
        const QStringList topics = vm.recordedTopicsOf(device);
        for (const QString& topic : topics) rows.push_back(recordedRow(vm, device, topic));
        if (topics.isEmpty()) rows.push_back(emptyRow(device, "simulator.recorded.notopics.label"));
        break;
    }
    case DeviceKind::vda5050:
        // An existing fleet decides the rows by its own robots; without one there is a row per
        // configured instance.
        if (const SimulatedFleet* fleet = vm.fleetOf(device)) {
            for (const auto& robot : fleet->robots()) {
                rows.push_back(robotRow(vm, device, robot.get(), robot->instance, fleet->isRunning()));
            }
        } else {
            for (const qint64 instance : device.instanceNumbers()) rows.push_back(robotRow(vm, device, nullptr, instance, false));
        }
        break;
    case DeviceKind::sparkplug:
        if (const SimulatedSparkplugDevice* sparkplug = vm.sparkplugOf(device)) {
            qint64 position = 0;
            for (const auto& node : sparkplug->nodes()) {
                // The instance is derived from the order of the nodes: with a first instance of 5,
                // the node at position 2 is instance 7.
                rows.push_back(nodeRow(vm, device, node.get(), position, device.firstInstance + position,
                                       sparkplug->running()));
                ++position;
            }
        } else {
            qint64 position = 0;
            for (const qint64 instance : device.instanceNumbers()) {
                // Counts positions from 0 like the branch above, so a node's row keeps its key
                // when the device starts or stops.
                rows.push_back(nodeRow(vm, device, nullptr, position++, instance, false));
            }
        }
        break;
    }
    return rows;
}

std::vector<SimulationListRow> SimulationRows::of(const SimulatorViewmodel& vm) {
    std::vector<SimulationListRow> rows;
    for (const SimulatedDevice& device : vm.devices()) {
        std::vector<SimulationListRow> own = ofDevice(vm, device);
        // The rows are moved, not copied; `own` is discarded right after.
        for (SimulationListRow& row : own) rows.push_back(std::move(row));
    }
    return rows;
}

/*
 * Runs a saved project's simulated devices against an MQTT broker from the command line. The
 * command parses options, picks and validates devices, looks up recordings, estimates the message
 * rate and prints a plan; then it either lists the topics for a dry run or connects and hands over
 * to a run object. That object starts the devices on a simulator runner and waits for one end
 * signal, raised by a time limit, an interrupt, a lost connection or the end of the devices, where
 * the first reason wins. Device and topic pairs are raw pointers into a device vector, which must
 * outlive them unchanged.
 */
#include "app/cli/commands/simulate_command.h"

#include "app/cli/cli_exception.h"
#include "app/cli/cli_format.h"
#include "app/cli/cli_number.h"
#include "app/cli/commands/record_command.h"
#include "app/cli/commands/simulation_text.h"
#include "app/cli/interrupt_stream.h"
#include "app/common/utils/duration_parser.h"
#include "app/recorder/engine/recording_player.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/storage/recording_store.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "vlm_kit/src/service/errors.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <limits>

namespace {

// Suspends the calling coroutine without blocking the event loop, so network traffic goes on
// during the pause. The timer lives in the coroutine frame and therefore survives the suspension.
QCoro::Task<> simulatePause(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// The pairs point into the given vector, so it must stay alive and must not grow or be reordered
// while they are in use. A device without topics adds nothing: two devices with 3 and 0 topics
// give 3 pairs.
std::vector<SimulateCommand::Pair> simulatedPairs(const std::vector<SimulatedDevice>& devices) {
    std::vector<SimulateCommand::Pair> pairs;
    for (const SimulatedDevice& device : devices) {
        for (const SimulatedTopic& topic : device.topics) pairs.emplace_back(&device, &topic);
    }
    return pairs;
}

// Null means that no recording was looked up for this device, which is the normal case for the
// other device kinds. The pointer leads into the map and stays valid while that entry exists.
const RecordingInfo* simulatedRecording(const SimulateCommand::Recordings& recordings, const SimulatedDevice& device) {
    const auto found = recordings.find(device.id);
    return found == recordings.end() ? nullptr : &found->second;
}

// Only exactly 1 takes the singular, so 0 gives "0 topics".
QString simulatedCount(qint64 n, const char* one, const char* many) {
    return QString::number(n) + u' ' + QString::fromLatin1(n == 1 ? one : many);
}

}  // namespace

SimulateCommand::SimulateCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("simulate"), QStringLiteral("Run the simulation of a saved project.")), _broker(*this) {
    CliArgParser& p = argParser();
    p.addOption(QStringLiteral("project"), QStringLiteral("p"), QStringLiteral("Saved project, matched by name. Required."));
    p.addMultiOption(QStringLiteral("device"), QStringLiteral("d"),
                     QStringLiteral("Device to run, by name or id. Repeatable, all devices by default."));
    p.addOption(QStringLiteral("duration"), QString(),
                QStringLiteral("Stop after this time, e.g. 90s, 15m or 1h30m. Runs until Ctrl+C by default."));
    // The 20000 here is help text; the bound that is enforced is kMaxRateLimit in _parseOptions,
    // so the two have to change together. The same goes for the default of 1000, which is repeated
    // there as a fallback.
    p.addOption(QStringLiteral("max-rate"), QString(),
                QStringLiteral("Refuse to start above this estimated rate in msg/s, at most ") + QString::number(20000) +
                    QStringLiteral("."),
                {}, QString::number(1000));
    p.addOption(QStringLiteral("seed"), QString(),
                QStringLiteral("Seed of the generators, two runs with the same seed publish the same payloads."));
    p.addFlag(QStringLiteral("dry-run"), QString(), QStringLiteral("Print the plan without connecting."), false, false);
    _broker.addBrokerOptions();
    p.addFlag(QStringLiteral("reconnect"), QString(), QStringLiteral("Reconnect after a lost connection instead of stopping."), false,
              false);
    p.addFlag(QStringLiteral("clear-retained"), QString(), QStringLiteral("Clear the retained messages of the topics on exit."), false,
              false);
    p.addOption(QStringLiteral("stats-every"), QString(), QStringLiteral("Interval of the progress lines, 0 turns them off."), {},
                QStringLiteral("10s"));
}

// Reads and checks the options in one place, before run() looks up the project, so a usage mistake
// is reported before any other work starts.
SimulateCommand::Options SimulateCommand::_parseOptions() const {
    const CliArgResults& args = argResults();
    Options o;
    o.duration = _broker.optionalDuration(QStringLiteral("duration"));
    const std::optional<double> maxRate =
        CliNumber::parse(args.option(QStringLiteral("max-rate")).value_or(QString::number(1000)), 1, kMaxRateLimit);
    // The optional is dereferenced right after this block, so the code relies on usageException
    // not returning.
    if (!maxRate) {
        usageException(QStringLiteral("--max-rate must be a number between 1 and ") + QString::number(20000) + QStringLiteral("."));
    }
    o.maxRate = *maxRate;
    if (const std::optional<QString> seed = args.option(QStringLiteral("seed"))) {
        // The whole signed 64-bit range is accepted, negative seeds included. Without the option
        // the seed stays empty, which the runner can tell apart from a seed of 0.
        const std::optional<qint64> value =
            CliNumber::parseInteger(*seed, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        if (!value) usageException(QStringLiteral("--seed must be a whole number."));
        o.seed = *value;
    }
    // Zero is a valid value here: execute() then creates no stats timer.
    o.statsEvery = _broker.parseDuration(args.option(QStringLiteral("stats-every")).value_or(QStringLiteral("10s")),
                                         QStringLiteral("stats-every"));
    _broker.checkBrokerOptions();
    o.reconnect = args.flag(QStringLiteral("reconnect"));
    o.clearRetained = args.flag(QStringLiteral("clear-retained"));
    return o;
}

// Resolves each value as an id first and as a name second, so an id wins over another device's
// equal name. The result follows the order of the command line and holds copies. A device given
// twice, say once by name and once by id, is taken once, because starting it twice would double
// its messages.
std::vector<SimulatedDevice> SimulateCommand::_selectDevices(const Simulation& simulation) const {
    const QStringList values = argResults().multiOption(QStringLiteral("device"));
    if (values.isEmpty()) return simulation.devices;
    std::vector<SimulatedDevice> selected;
    for (const QString& value : values) {
        const SimulatedDevice* device = simulation.deviceById(value);
        // _deviceByName either returns a device or throws, so the pointer is not null from here
        // on.
        if (!device) device = &_deviceByName(simulation, value);
        const bool taken = std::any_of(selected.begin(), selected.end(), [&](const SimulatedDevice& d) { return d.id == device->id; });
        if (!taken) selected.push_back(*device);
    }
    return selected;
}

// Exact names take priority, and case is ignored only if there is no exact match. With devices
// "Pump" and "pump", the text "pump" finds one device, while "PUMP" finds both and is refused as
// ambiguous. The returned reference points into the simulation, which must outlive its use.
const SimulatedDevice& SimulateCommand::_deviceByName(const Simulation& simulation, const QString& text) const {
    std::vector<const SimulatedDevice*> found;
    for (const SimulatedDevice& d : simulation.devices) {
        if (d.name == text) found.push_back(&d);
    }
    if (found.empty()) {
        for (const SimulatedDevice& d : simulation.devices) {
            if (d.name.compare(text, Qt::CaseInsensitive) == 0) found.push_back(&d);
        }
    }
    if (found.size() == 1) return *found.front();
    if (found.empty()) {
        QStringList names;
        for (const SimulatedDevice& d : simulation.devices) names << d.name;
        throw CliException(CliExitCode::notFound,
                           QStringLiteral("Device \"%1\" not found. Devices of the project: %2").arg(text, names.join(QStringLiteral(", "))));
    }
    // The names cannot tell these devices apart, so the message offers the ids, which
    // _selectDevices accepts as well.
    QStringList ids;
    for (const SimulatedDevice* d : found) ids << d->id;
    throw CliException(CliExitCode::notFound, QStringLiteral("The device name \"%1\" is used more than once, use one of the ids: %2")
                                                  .arg(text, ids.join(QStringLiteral(", "))));
}

// Rejects a selection that cannot run, before recordings are looked up or a connection is made.
// The findings are gathered into one message, so the user can correct them together instead of one
// per attempt.
void SimulateCommand::_validate(const Simulation& simulation, const std::vector<SimulatedDevice>& devices,
                                const std::vector<Pair>& pairs) const {
    // Devices of the other kinds can publish without topics of their own, so missing topics are an
    // error only if no such device is selected. For an empty selection all_of is true, so a
    // project without devices ends here too.
    const bool allGenerated =
        std::all_of(devices.begin(), devices.end(), [](const SimulatedDevice& d) { return d.kind == DeviceKind::generated; });
    if (pairs.empty() && allGenerated) throw CliException(CliExitCode::invalid, QStringLiteral("The selected devices have no topics."));
    std::vector<const SimulatedDevice*> selected;
    for (const SimulatedDevice& d : devices) selected.push_back(&d);
    const std::vector<SimulationIssue> findings = SimulationRules::validateSimulation(simulation, selected);
    if (findings.empty()) return;
    QString message = QStringLiteral("The simulation is not valid:");
    for (const SimulationIssue& finding : findings) message += QStringLiteral("\n  ") + finding.describe();
    throw CliException(CliExitCode::invalid, message);
}

// The devices are taken by value because a coroutine's reference parameters could dangle across a
// suspension. The result maps device ids to recordings, and _library is kept as a side effect,
// since SimulateRun::_open reads the files through it.
QCoro::Task<SimulateCommand::Recordings> SimulateCommand::_findRecordings(std::vector<SimulatedDevice> devices) {
    Recordings found;
    const bool anyRecorded =
        std::any_of(devices.begin(), devices.end(), [](const SimulatedDevice& d) { return d.kind == DeviceKind::recorded; });
    // Without recorded devices the library is not requested at all, and _library stays as it was.
    if (!anyRecorded) co_return found;
    _library = co_await context().recordings();
    for (const SimulatedDevice& device : devices) {
        if (device.kind != DeviceKind::recorded) continue;
        // A recorded device that lacks a source is looked up with a default one, which avoids
        // reading an empty optional.
        const RecordedSource source = device.recorded.value_or(RecordedSource{});
        const std::optional<RecordingInfo> info = co_await _library->findSource(source.recordingId, source.fileName);
        // One missing recording stops the whole command, before anything has been published.
        if (!info) {
            const std::optional<QString> location = _library->location();
            throw CliException(CliExitCode::notFound, QStringLiteral("The recording \"%1\" of device \"%2\" is not in %3.")
                                                          .arg(source.recordingName, device.name,
                                                               location ? *location : QStringLiteral("the recordings")));
        }
        found[device.id] = *info;
    }
    co_return found;
}

QString SimulateCommand::_speed(double speed) { return CliFormat::trim(speed) + u'x'; }

// Builds the readable lines and the JSON data side by side, so a new device kind needs both in its
// branch. A special branch is taken only if the device's source is present as well; otherwise the
// device falls through to the plain topic count.
void SimulateCommand::_printPlan(const Project& project, const MqttSettings& settings, const std::vector<SimulatedDevice>& devices,
                                 const Recordings& recordings, double estimatedRate) const {
    QStringList deviceLines;
    ordered_json deviceData = ordered_json::array();
    for (const SimulatedDevice& d : devices) {
        ordered_json data = ordered_json::object();
        data["id"] = d.id;
        data["name"] = d.name;
        data["instances"] = d.instanceCount;
        if (const RecordingInfo* info = simulatedRecording(recordings, d); info && d.recorded) {
            const PlaybackOptions& playback = d.recorded->playback;
            deviceLines << d.name + QStringLiteral(": ") + CliFormat::instances(d.instanceCount, d.firstInstance) +
                               QStringLiteral(", recording \"") + info->footer.name + QStringLiteral("\" at ") + _speed(playback.speed) +
                               (playback.loop ? QStringLiteral(", loop") : QString());
            qint64 played = 0;
            // Counts what the playback options let through, not what was recorded: 5 recorded
            // topics of which 2 are excluded give 3.
            for (const QString& topic : info->footer.topics) played += playback.plays(topic) ? 1 : 0;
            data["topics"] = played;
            data["recording"] = info->footer.name;
        } else if (d.kind == DeviceKind::vda5050 && d.vda5050) {
            deviceLines << d.name + QStringLiteral(": ") + QString::number(d.instanceCount) + QStringLiteral(" VDA 5050 ") +
                               d.vda5050->version.versionString() + QStringLiteral(" robots");
            data["topics"] = d.topics.size();
            data["vda5050"] = d.vda5050->version.versionString();
        } else if (d.kind == DeviceKind::sparkplug && d.sparkplug) {
            deviceLines << d.name + QStringLiteral(": ") + QString::number(d.instanceCount) + QStringLiteral(" Sparkplug B edge ") +
                               QString::fromLatin1(d.instanceCount == 1 ? "node" : "nodes") + QStringLiteral(" in group ") +
                               d.sparkplug->groupId;
            data["topics"] = d.topics.size();
            data["sparkplug"] = d.sparkplug->groupId;
        } else {
            deviceLines << d.name + QStringLiteral(": ") + CliFormat::instances(d.instanceCount, d.firstInstance) +
                               QStringLiteral(", ") + simulatedCount(qint64(d.topics.size()), "topic", "topics");
            data["topics"] = d.topics.size();
        }
        deviceData.push_back(std::move(data));
    }
    QStringList lines;
    lines << QStringLiteral("Ombrix ") + context().version + QStringLiteral(" \u00b7 simulate");
    lines << QStringLiteral("Project   ") + project.name + (project.lastUsed ? QStringLiteral(" (as last saved)") : QString());
    lines << QStringLiteral("Broker    ") + CliFormat::broker(settings) + QStringLiteral(" as ") + settings.clientId;
    // The label is 10 characters wide and the separator indents by 10 spaces, so further devices
    // line up under the first. A change to the label width has to be made in both.
    lines << QStringLiteral("Devices   ") + deviceLines.join(QStringLiteral("\n          "));
    lines << QStringLiteral("Rate      \u2248 ") + CliFormat::rate(estimatedRate);
    ordered_json data = ordered_json::object();
    data["project"] = project.name;
    data["broker"] = settings.hostname + u':' + QString::number(settings.port);
    data["protocol"] = settings.protocolVersion == MqttProtocolVersion::v5 ? "v5" : "v311";
    data["clientId"] = settings.clientId;
    data["devices"] = std::move(deviceData);
    data["estimatedRate"] = estimatedRate;
    out().event(QStringLiteral("plan"), data, lines.join(u'\n'));
}

// Lists what a dry run would publish. The blocks for recordings, fleets and Sparkplug nodes do not
// exclude the loop over the device's own topics at the end, so one device can produce lines from
// both.
void SimulateCommand::_printTopics(const std::vector<SimulatedDevice>& devices, const Recordings& recordings) const {
    for (const SimulatedDevice& d : devices) {
        if (const RecordingInfo* info = simulatedRecording(recordings, d); info && d.recorded) {
            const PlaybackOptions& playback = d.recorded->playback;
            for (const QString& topic : info->footer.topics) {
                // The same test as in _printPlan, so the listed topics agree with the count in the
                // plan.
                if (!playback.plays(topic)) continue;
                const QString target = playback.remap(topic);
                out().event(QStringLiteral("topic"), ordered_json{{"device", d.name}, {"topic", topic}, {"recorded", true}, {"target", target}},
                            QStringLiteral("  ") + d.name + QStringLiteral(" / ") + topic + QStringLiteral("  recorded  \u2192 ") + target);
            }
        }
        if (d.kind == DeviceKind::vda5050 && d.vda5050) {
            const Vda5050Source& s = *d.vda5050;
            // The topic pattern is resolved for the device's instances. The JSON event carries the
            // whole list, while the text shows a short span so that a large fleet still fits on
            // one line.
            const QStringList robots = SimulationText::resolved(
                d, s.interfaceName + u'/' + s.version.topicLevel() + u'/' + s.manufacturer + u'/' + s.serialNumber);
            ordered_json list = ordered_json::array();
            for (const QString& r : robots) list.push_back(r);
            out().event(QStringLiteral("topic"),
                        ordered_json{{"device", d.name}, {"vda5050", s.version.versionString()}, {"robots", std::move(list)}},
                        QStringLiteral("  ") + d.name + QStringLiteral("  VDA 5050 ") + s.version.versionString() + QStringLiteral("  \u2192 ") +
                            SimulationText::span(robots) + QStringLiteral("/\u2026"));
        }
        if (d.kind == DeviceKind::sparkplug && d.sparkplug) {
            const QStringList nodes = SimulationText::resolved(d, d.sparkplug->edgeNodeId);
            ordered_json list = ordered_json::array();
            for (const QString& n : nodes) list.push_back(n);
            out().event(QStringLiteral("topic"),
                        ordered_json{{"device", d.name}, {"sparkplug", d.sparkplug->groupId}, {"edgeNodes", std::move(list)}},
                        QStringLiteral("  ") + d.name + QStringLiteral("  Sparkplug B  \u2192 spBv1.0/") + d.sparkplug->groupId +
                            QStringLiteral("/\u2026/") + SimulationText::span(nodes));
        }
        for (const SimulatedTopic& topic : d.topics) {
            const QStringList resolved = SimulationText::resolved(d, topic.topic);
            ordered_json list = ordered_json::array();
            for (const QString& r : resolved) list.push_back(r);
            // A topic without a generator is labelled as a random string one, since there is no
            // object to ask for its type.
            const GeneratorType type = topic.generator ? topic.generator->type() : GeneratorType::randomString;
            out().event(QStringLiteral("topic"),
                        ordered_json{{"device", d.name}, {"topic", topic.topic}, {"generator", kGeneratorTypeKeys.name(type)}, {"resolved", std::move(list)}},
                        QStringLiteral("  ") + d.name + QStringLiteral(" / ") + topic.topic + QStringLiteral("  ") +
                            SimulationText::generatorLabel(type) + QStringLiteral(", ") + SimulationText::interval(topic.interval) +
                            QStringLiteral("  \u2192 ") + SimulationText::span(resolved));
        }
    }
}

// The order matters: checks that need no connection come first, so a refused run does not reach
// the broker. The local project data, devices and pairs live in the coroutine frame and stay valid
// across the awaits.
QCoro::Task<int> SimulateCommand::run() {
    const Options options = _parseOptions();
    const std::optional<QString> projectName = argResults().option(QStringLiteral("project"));
    if (!projectName) usageException(QStringLiteral("--project is required."));
    const Project project = co_await findProject(*projectName);
    // The project's reader keeps only simulations that read.
    const Simulation simulation = Simulation::fromJson(project.simulation);
    // Kept const because the pairs built from it on the next line point into this vector.
    const std::vector<SimulatedDevice> devices = _selectDevices(simulation);
    const std::vector<Pair> pairs = simulatedPairs(devices);
    _validate(simulation, devices, pairs);
    const Recordings recordings = co_await _findRecordings(devices);

    // Adds up the generated topics, the fleets, the Sparkplug devices and the recordings. For
    // example, topics at 200 msg/s and a recording estimated at 50 msg/s with 4 instances give 200
    // + 50 * 4 = 400, which passes the default limit of 1000.
    double estimated = SimulationRules::estimateRate(pairs);
    for (const SimulatedDevice& d : devices) {
        if (d.kind == DeviceKind::vda5050) estimated += SimulatedFleet::rateOf(d);
        if (d.kind == DeviceKind::sparkplug) estimated += SimulatedSparkplugDevice::rateOf(d);
        if (const RecordingInfo* info = simulatedRecording(recordings, d); info && d.recorded) {
            // The clamp to 0 keeps a negative instance count from lowering the sum and hiding
            // other devices' load from the limit check.
            estimated += RecordingPlayer::estimate(*info, d.recorded->playback).second * double(std::max<qint64>(d.instanceCount, 0));
        }
    }
    const MqttSettings settings = _broker.connectionSettings(project.mqttSettings);
    // Printed before the limit check, so a refused run still shows the plan that led to the
    // estimate.
    _printPlan(project, settings, devices, recordings, estimated);
    // An estimate equal to the limit passes. The check also comes before the dry run, which
    // therefore fails in the same way as a real start.
    if (estimated > options.maxRate) {
        throw CliException(CliExitCode::rateLimit, QStringLiteral("The estimated rate of ") + CliFormat::rate(estimated) +
                                                       QStringLiteral(" is above --max-rate ") +
                                                       QString::number(qint64(std::llround(options.maxRate))) +
                                                       QStringLiteral(". Increase the intervals, reduce the instances or raise --max-rate."));
    }
    // Ends before an adapter is created, so a dry run opens no connection.
    if (argResults().flag(QStringLiteral("dry-run"))) {
        _printTopics(devices, recordings);
        out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, std::nullopt);
        co_return 0;
    }
    std::unique_ptr<MqttAdapter> adapter = context().connectionFactory();
    co_await _broker.connect(*adapter, settings);
    int code = 0;
    {
        // The run refers to the adapter, so the inner block destroys it while the adapter still
        // exists.
        SimulateRun run(*this, *adapter, settings, devices, options, recordings);
        code = co_await run.execute();
    }
    co_return code;
}

// ---- the run ----

SimulateRun::SimulateRun(SimulateCommand& command, MqttAdapter& adapter, MqttSettings settings, std::vector<SimulatedDevice> devices,
                         SimulateCommand::Options options, SimulateCommand::Recordings recordings)
    : _command(command),
      _adapter(adapter),
      _settings(std::move(settings)),
      _reconnector(command.out(), adapter, _settings),
      _devices(std::move(devices)),
      _options(options),
      _recordings(std::move(recordings)),
      _publisher(adapter) {
    // Built from the member and not from the parameter, which has been moved from by now. _devices
    // must not be modified afterwards, or these pointers would dangle.
    _pairs = simulatedPairs(_devices);
}

// If execute() leaves through an exception, this is what shuts the runner down. After a normal run
// it is the second call, so dispose() has to tolerate being repeated.
SimulateRun::~SimulateRun() {
    if (_runner) _runner->dispose();
}

// Called by the runner with a source, which is matched by recording id and file name against the
// devices of this run. Devices that share a recording may resolve through the first of them. A
// source without a match, a looked-up recording or a library ends in the exception. The source is
// taken by value so that it survives the suspension.
QCoro::Task<std::unique_ptr<RecordingFile>> SimulateRun::_open(RecordedSource source) {
    // Only a recording the library's listing found is opened, by the name
    // the library gave it.
    std::shared_ptr<RecordingLibrary> library = _command._library;
    for (const SimulatedDevice& d : _devices) {
        if (!d.recorded || d.recorded->recordingId != source.recordingId || d.recorded->fileName != source.fileName) continue;
        const auto found = _recordings.find(d.id);
        if (found == _recordings.end() || !library) break;
        const QString file = found->second.file;
        co_return co_await library->store().openForReading(file);
    }
    throw StateError(QStringLiteral("Recording %1 not found").arg(source.recordingName));
}

// Starts the devices, waits for _finish, then shuts down in a fixed order: timers, devices,
// reconnect loop, retained messages, connection, runner. The summary comes last, so its totals
// include what was sent until the end.
QCoro::Task<int> SimulateRun::execute() {
    SimulatorConnections connections;
    // The lambda captures a copy of the settings, so the provider does not depend on this object.
    const MqttSettings settings = _settings;
    connections.settingsProvider = [settings] { return settings; };
    connections.adapterFactory = _command.context().connectionFactory;
    SimulatorRunner::Options runnerOptions;
    runnerOptions.seed = _options.seed;
    runnerOptions.connections = std::move(connections);
    _runner = std::make_unique<SimulatorRunner>(
        _publisher, [this](const RecordedSource& source) { return _open(source); }, std::move(runnerOptions));

    // Connected before the devices start, so that errors raised while starting are reported too.
    QObject::connect(_runner.get(), &SimulatorRunner::topicErrorEvent, this, &SimulateRun::_onTopicError);
    // The handle is kept so that the deliberate disconnect during shutdown is not delivered to
    // _onDisconnected.
    const QMetaObject::Connection disconnected =
        QObject::connect(&_adapter, &MqttAdapter::disconnectedEvent, this, &SimulateRun::_onDisconnected);
    std::unique_ptr<InterruptStream> interrupts = _command.context().interrupts();
    QObject::connect(interrupts.get(), &InterruptStream::interrupted, this, &SimulateRun::_onInterrupt);
    QElapsedTimer clock;
    clock.start();

    for (const SimulatedDevice& device : _devices) _runner->startDevice(device);
    // Connected after the loop and backed by _started, so the run is not judged finished between
    // two starts, for example when the first of three devices ends at once.
    QObject::connect(_runner.get(), &SimulatorRunner::changedEvent, this, &SimulateRun::_onRunStateChanged);
    _wasRunning = _runner->isAnyRunning();
    _started = true;
    out().event(QStringLiteral("started"), ordered_json::object(),
                QStringLiteral("Started at ") + RecordCommand::timeOfDay() + QStringLiteral(". Press Ctrl+C to stop."));

    std::unique_ptr<QTimer> durationTimer;
    if (_options.duration) {
        durationTimer = std::make_unique<QTimer>();
        durationTimer->setSingleShot(true);
        // Qt's default coarse timer may be off by about 5 percent, which on a limit of one hour
        // would be up to 3 minutes.
        durationTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(durationTimer.get(), &QTimer::timeout, this, [this] { _finish(QStringLiteral("duration")); });
        durationTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(*_options.duration));
    }
    std::unique_ptr<QTimer> statsTimer;
    if (_options.statsEvery.count() > 0) {
        statsTimer = std::make_unique<QTimer>();
        QObject::connect(statsTimer.get(), &QTimer::timeout, this, &SimulateRun::_printStats);
        statsTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(_options.statsEvery));
    }

    // The signal is not remembered. If _finish has already run, waiting for it now would hang, so
    // _done is checked first.
    if (!_done) co_await qCoro(this, &SimulateRun::doneEvent);
    // Taken before the shutdown, so its pauses do not count towards the reported run time.
    const qint64 elapsedMs = clock.elapsed();
    durationTimer.reset();
    statsTimer.reset();
    // The devices stop before the retained messages are cleared, otherwise a running topic could
    // set a new one right after.
    _runner->stopAll();
    QObject::disconnect(disconnected);
    // _reconnect writes to this object when it resumes, so the run must not end while that
    // coroutine is under way.
    if (_reconnecting) {
        // A connect under way is cancelled by the disconnect; the loop ends.
        _adapter.disconnect();
        co_await qCoro(this, &SimulateRun::_reconnectEnded);
    }

    // Clearing means publishing, so after a lost connection this step is skipped and no event is
    // printed. The pause gives the messages time to go out before the disconnect below.
    if (_options.clearRetained && _adapter.isConnected()) {
        const int cleared = _runner->clearRetained(_pairs) + _runner->clearRetainedConnections(_devices);
        co_await simulatePause(std::chrono::milliseconds(500));
        out().event(QStringLiteral("retainedCleared"), ordered_json{{"topics", cleared}},
                    QStringLiteral("Cleared ") + QString::number(cleared) + QStringLiteral(" retained topics."));
    }
    if (_adapter.isConnected()) {
        co_await _adapter.disconnect();
        co_await simulatePause(std::chrono::milliseconds(500));
    }
    // Kept until here so that Ctrl+C during the shutdown still reaches _onInterrupt, which then
    // exits at once.
    interrupts.reset();
    _runner->dispose();

    // The wait above is passed only once _finish has set a reason, so the optional holds a value.
    // Topic errors do not change the exit code: they show up in the summary, and only a lost
    // connection gives a code other than ok.
    const QString reason = *_done;
    const CliExitCode exitCode = reason == QStringLiteral("connectionLost") ? CliExitCode::connectionLost : CliExitCode::ok;
    const QString description = reason == QStringLiteral("duration")         ? QStringLiteral("duration reached")
                                : reason == QStringLiteral("interrupted")    ? QStringLiteral("interrupted")
                                : reason == QStringLiteral("connectionLost") ? QStringLiteral("connection lost")
                                                                             : QStringLiteral("everything finished");
    // The counters are read after dispose(), so the runner has to keep them until it is destroyed.
    const qint64 sent = _runner->totalSent();
    const int errors = _runner->errorCount();
    out().event(QStringLiteral("stopped"), ordered_json{{"reason", reason}, {"sent", sent}, {"errors", errors}, {"exitCode", toInt(exitCode)}},
                QStringLiteral("Stopped after ") + DurationParser::format(std::chrono::milliseconds(elapsedMs)) + QStringLiteral(" (") +
                    description + QStringLiteral("): ") + CliFormat::count(sent) + QStringLiteral(" messages, ") +
                    QString::number(errors) + (errors == 1 ? QStringLiteral(" error.") : QStringLiteral(" errors.")),
                OutputLevel::result);
    co_return toInt(exitCode);
}

// The first reason wins: if the time limit ends the run and the connection drops afterwards, it
// stays "duration". _done is set before the signal so that handlers running from then on see the
// run as ended. Cancelling the reconnector keeps a retry from holding up the shutdown.
void SimulateRun::_finish(const QString& reason) {
    if (_done) return;
    _done = reason;
    Q_EMIT doneEvent();
    _reconnector.cancel();
}

void SimulateRun::_onTopicError(const TopicErrorEventArgs& args) {
    out().event(QStringLiteral("topicError"), ordered_json{{"device", args.device}, {"topic", args.topic}, {"message", args.message}},
                QStringLiteral("Error     ") + args.device + QStringLiteral(" / ") + args.topic + QStringLiteral(": ") + args.message,
                OutputLevel::result);
}

// Ends the run once nothing is running any more. An idle state alone is not enough, because
// devices may not be running yet at the first change; something must have run before or an error
// must have been counted. A sole device that fails to start with one error therefore ends the run,
// although _wasRunning is still false.
void SimulateRun::_onRunStateChanged() {
    if (!_started || _done) return;
    if (_runner->isAnyRunning()) {
        _wasRunning = true;
    } else if (_wasRunning || _runner->errorCount() > 0) {
        _finish(QStringLiteral("finished"));
    }
}

// Without the reconnect option a drop ends the run. With it, a further drop while a loop is active
// is ignored, so two loops cannot compete for the adapter.
void SimulateRun::_onDisconnected() {
    if (_done) return;
    if (!_options.reconnect) {
        _finish(QStringLiteral("connectionLost"));
    } else if (!_reconnecting) {
        // The task is not awaited. QCoro tasks start at once and go on after the task object is
        // gone, and _reconnecting records that one is under way.
        _reconnect();
    }
}

// The flag is set before the first suspension, so a second disconnect sees it, and cleared before
// the signal, so a woken waiter finds it already false.
QCoro::Task<> SimulateRun::_reconnect() {
    _reconnecting = true;
    co_await _reconnector.run();
    _reconnecting = false;
    Q_EMIT _reconnectEnded();
}

// The first Ctrl+C asks for an orderly stop. Once the run is ending for whatever reason, the next
// one exits at once, so a single Ctrl+C after the time limit is enough to cut the shutdown short.
void SimulateRun::_onInterrupt() {
    if (_done) {
        _command.context().exit(kCliSecondInterruptExitCode);
        return;
    }
    _finish(QStringLiteral("interrupted"));
}

// The rate covers the messages since the previous line, divided by the configured interval and not
// by measured time. With 10s, stored as 10,000,000 microseconds, a step from 1200 to 1700 messages
// gives 500 / 10 = 50.0 msg/s. The interval cannot be 0 here, since execute() then creates no
// timer.
void SimulateRun::_printStats() {
    const qint64 sent = _runner->totalSent();
    const double seconds = double(_options.statsEvery.count()) / 1e6;
    const double rate = double(sent - _lastSent) / seconds;
    _lastSent = sent;
    const int errors = _runner->errorCount();
    // The JSON rate is rounded to one decimal, so 33.333 becomes 33.3 as in the text. The padding
    // keeps the columns aligned from line to line.
    out().event(QStringLiteral("stats"), ordered_json{{"sent", sent}, {"rate", std::round(rate * 10) / 10}, {"errors", errors}},
                RecordCommand::timeOfDay() + QStringLiteral("  sent ") + CliFormat::count(sent).leftJustified(9) + u' ' +
                    QString::number(rate, 'f', 1).rightJustified(7) + QStringLiteral(" msg/s  errors ") + QString::number(errors));
}

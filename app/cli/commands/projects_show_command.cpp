/*
 * Shows one project in full: its broker, its last use and each device of its simulation with
 * topics and estimated rate. run() finds the project by its single argument and walks the devices
 * once, filling a list of text lines and a JSON array in step. Both leave in a single "project"
 * event at the end, followed by "done". The helpers turn the QoS into its number and the last use
 * into local time.
 */
#include "app/cli/commands/projects_show_command.h"

#include "app/cli/cli_format.h"
#include "app/cli/commands/simulation_text.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/model/simulation/simulation.h"

namespace {

// Anything other than exactlyOnce and atLeastOnce gives 0.
int qosLevel(MqttQos qos) { return qos == MqttQos::exactlyOnce ? 2 : qos == MqttQos::atLeastOnce ? 1 : 0; }

QString lastUsedText(const DateTime& time) {
    // "2025-03-01 14:05:09.120", microseconds only when not zero.
    return time.toLocal().toIso8601String().replace(u'T', u' ');
}

}  // namespace

ProjectsShowCommand::ProjectsShowCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("show"), QStringLiteral("Show the broker settings and the simulation of a project.")) {}

QString ProjectsShowCommand::invocation() const { return QStringLiteral("ombrix projects show <project>"); }

QCoro::Task<int> ProjectsShowCommand::run() {
    const Project project = co_await findProject(singleArgument(QStringLiteral("project")));
    const MqttSettings& s = project.mqttSettings;
    QStringList lines;
    lines << QStringLiteral("Project   ") + project.name;
    lines << QStringLiteral("Broker    ") + CliFormat::broker(s) + QStringLiteral(" as ") + s.clientId;
    // The line is left out when the project has no last use.
    if (project.lastUsed) lines << QStringLiteral("Last used ") + lastUsedText(*project.lastUsed);

    const Simulation simulation = Simulation::fromJson(project.simulation);
    ordered_json devices = ordered_json::array();
    for (const SimulatedDevice& device : simulation.devices) {
        lines << QString();
        lines << device.name + QStringLiteral(": ") + CliFormat::instances(device.instanceCount, device.firstInstance) +
                     QStringLiteral("  [id ") + device.id + u']';
        // Collects the rates of this device's topics; it starts at 0 for each device, so a device
        // without topics shows a rate of 0.
        double rate = 0;
        ordered_json topics = ordered_json::array();
        for (const SimulatedTopic& topic : device.topics) {
            // The first and the last instance's topic only: a stored count may
            // be far beyond what a device runs.
            const QStringList resolved = SimulationText::resolvedEnds(device, topic.topic);
            // A topic stored without a generator is shown as a random string, in the text and in
            // the JSON alike.
            const GeneratorType type = topic.generator ? topic.generator->type() : GeneratorType::randomString;
            // The resolved topics appear only in the text. An empty list, which has no first or
            // last entry to show, becomes "(no instances)".
            lines << QStringLiteral("  ") + topic.topic + QStringLiteral("  ") + SimulationText::generatorLabel(type) +
                         QStringLiteral(", ") + SimulationText::interval(topic.interval) + QStringLiteral(", ") +
                         CliFormat::qos(topic.qos, topic.retain) + QStringLiteral("  \u2192 ") +
                         (resolved.isEmpty() ? QStringLiteral("(no instances)") : SimulationText::span(resolved));
            rate += SimulationRules::topicRate(device, topic);
            ordered_json t = ordered_json::object();
            t["id"] = topic.id;
            t["topic"] = topic.topic;
            t["generator"] = kGeneratorTypeKeys.name(type);
            // The interval is written as its two bounds, so a reader of the JSON needs both keys
            // to know the whole range.
            t["intervalMs"] = topic.interval.minMs;
            t["maxIntervalMs"] = topic.interval.maxMs;
            t["qos"] = qosLevel(topic.qos);
            t["retain"] = topic.retain;
            topics.push_back(std::move(t));
        }
        if (device.topics.empty()) lines << QStringLiteral("  no topics");
        lines << QStringLiteral("  \u2248 ") + CliFormat::rate(rate);
        ordered_json d = ordered_json::object();
        d["id"] = device.id;
        d["name"] = device.name;
        d["instances"] = device.instanceCount;
        d["firstInstance"] = device.firstInstance;
        d["estimatedRate"] = rate;
        // The topics are moved, not copied, so the array must not be used after this; the next
        // device starts with a new one.
        d["topics"] = std::move(topics);
        devices.push_back(std::move(d));
    }
    ordered_json data = ordered_json::object();
    data["name"] = project.name;
    data["broker"] = s.hostname + u':' + QString::number(s.port);
    data["protocol"] = s.protocolVersion == MqttProtocolVersion::v5 ? "v5" : "v311";
    data["clientId"] = s.clientId;
    data["devices"] = std::move(devices);
    // The lines are joined into one text, so the whole project is a single event and its JSON
    // holds all devices together.
    out().event(QStringLiteral("project"), data, lines.join(u'\n'), OutputLevel::result);
    out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, std::nullopt, OutputLevel::result);
    co_return 0;
}

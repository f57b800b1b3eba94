/*
 * Prints the saved projects, first those that cannot be read with the reason, then the readable
 * ones with broker and simulation size. run() loads both sets from the project store, sorts the
 * readable ones and sends one event per project. Each event carries JSON data and a text line side
 * by side, and a "done" event closes the output on every path.
 */
#include "app/cli/commands/projects_list_command.h"

#include "app/cli/cli_format.h"
#include "app/common/utils/cli_echo.h"
#include "app/model/simulation/simulation.h"

#include <algorithm>

namespace {

// Picks the singular for exactly 1, so 0 gives "0 topics" and 1 gives "1 topic".
QString projectCount(qsizetype n, const char* one, const char* many) {
    return QString::number(n) + u' ' + QString::fromLatin1(n == 1 ? one : many);
}

}  // namespace

ProjectsListCommand::ProjectsListCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("list"), QStringLiteral("List the saved projects with their broker and simulation.")) {}

QCoro::Task<int> ProjectsListCommand::run() {
    std::vector<Project> projects = co_await context().projects->projects();
    // The sort is stable, so names that differ only in case, such as "Plant" and "plant", keep the
    // order in which the store returned them.
    std::stable_sort(projects.begin(), projects.end(),
                     [](const Project& a, const Project& b) { return a.name.toLower() < b.name.toLower(); });
    // Stored projects that cannot be read are named with the reason.
    const std::vector<UnreadableProject> unreadable = co_await context().projects->unreadableProjects();
    for (const UnreadableProject& u : unreadable) {
        out().event(QStringLiteral("unreadable"), ordered_json{{"name", u.name}, {"reason", u.reason}},
                    QStringLiteral("Project \"%1\" cannot be read: %2").arg(CliEcho::quoted(u.name), u.reason), OutputLevel::result);
    }
    // Only unreadable projects exist: "There are no saved projects." would be untrue here, so the
    // closing event carries no text.
    if (projects.empty() && !unreadable.empty()) {
        out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, std::nullopt, OutputLevel::result);
        co_return 0;
    }
    if (projects.empty()) {
        out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, QStringLiteral("There are no saved projects."),
                    OutputLevel::result);
        co_return 0;
    }
    // The longest name must be known before the first line is written, hence two passes over the
    // projects.
    qsizetype width = 0;
    for (const Project& p : projects) width = std::max(width, p.name.size());
    for (const Project& p : projects) {
        // The project's reader keeps only simulations that read.
        const Simulation simulation = Simulation::fromJson(p.simulation);
        // Counts topics as configured, not per instance: a device with 50 instances and 2 topics
        // adds 2.
        qsizetype topics = 0;
        for (const SimulatedDevice& d : simulation.devices) topics += qsizetype(d.topics.size());
        const qsizetype devices = qsizetype(simulation.devices.size());
        const MqttSettings& s = p.mqttSettings;
        ordered_json data = ordered_json::object();
        data["name"] = p.name;
        data["broker"] = s.hostname + u':' + QString::number(s.port);
        data["protocol"] = s.protocolVersion == MqttProtocolVersion::v5 ? "v5" : "v311";
        data["devices"] = devices;
        data["topics"] = topics;
        out().event(QStringLiteral("project"), data,
                    p.name.leftJustified(width) + QStringLiteral("  ") + CliFormat::broker(s) + QStringLiteral("  ") +
                        projectCount(devices, "device", "devices") + QStringLiteral(", ") + projectCount(topics, "topic", "topics"),
                    OutputLevel::result);
    }
    out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, std::nullopt, OutputLevel::result);
    co_return 0;
}

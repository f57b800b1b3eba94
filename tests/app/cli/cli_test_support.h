#pragma once

// Runs command lines in-process against a context whose standard streams are
// buffers, with a few small commands that exercise the frame the way the
// real commands do.

#include "app/cli/broker_options.h"
#include "app/cli/cli_app.h"
#include "app/cli/cli_context.h"
#include "app/cli/cli_diagnostics.h"
#include "app/cli/cli_exception.h"
#include "app/cli/cli_format.h"
#include "app/cli/cli_runner.h"
#include "app/cli/cli_usage_exception.h"
#include "app/cli/project_source.h"
#include "app/cli/interrupt_stream.h"
#include "app/cli/recording_arguments.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/model/simulation/simulation.h"
#include "run_task.h"

#include <QMap>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <stdexcept>

namespace cli_test {

class FixedProjectSource : public ProjectSource {
public:
    explicit FixedProjectSource(std::vector<Project> list) : list(std::move(list)) {}
    // A copy: a returned member would be moved out, and the next call would
    // find no projects.
    QCoro::Task<std::vector<Project>> projects() override {
        std::vector<Project> copy = list;
        co_return copy;
    }
    std::vector<Project> list;
};

// A device of `instances` instances from `first` on, with these topics.
inline SimulatedDevice deviceOf(const QString& name, qint64 instances, qint64 first, std::vector<SimulatedTopic> topics) {
    SimulatedDevice d;
    d.id = QStringLiteral("id-") + name.toLower();
    d.name = name;
    d.instanceCount = instances;
    d.firstInstance = first;
    d.topics = std::move(topics);
    return d;
}

inline Project project(const QString& name, const QString& host = QStringLiteral("broker.local")) {
    MqttSettings s(host, QStringLiteral("client-") + name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')), 1883);
    return Project(s, name);
}

// "projects <name>": finds the project and reports it.
class ProjectsCommand : public CliCommand {
public:
    explicit ProjectsCommand(CliContext& c)
        : CliCommand(c, QStringLiteral("projects"), QStringLiteral("List the saved projects.")) {}
    QCoro::Task<int> run() override {
        const Project p = co_await findProject(singleArgument(QStringLiteral("project")));
        out().event(QStringLiteral("project"), ordered_json{{"name", p.name}}, QStringLiteral("Project ") + p.name,
                    OutputLevel::result);
        co_return 0;
    }
};

// "record": the broker options, a duration and a size; connects, reports
// and disconnects.
class RecordCommand : public CliCommand {
public:
    explicit RecordCommand(CliContext& c)
        : CliCommand(c, QStringLiteral("record"),
                     QStringLiteral("Record MQTT traffic into a recording.\nStops on Ctrl+C.")),
          broker(*this),
          recordings(*this) {
        broker.addBrokerOptions();
        argParser().addOption(QStringLiteral("duration"), QStringLiteral("d"), QStringLiteral("How long to record."));
        argParser().addOption(QStringLiteral("max-size"), QString(), QStringLiteral("Largest recording."));
        argParser().addMultiOption(QStringLiteral("topic"), QStringLiteral("t"), QStringLiteral("Topic filters."),
                                   {}, {QStringLiteral("#")});
    }
    QCoro::Task<int> run() override {
        broker.checkBrokerOptions();
        const auto duration = broker.optionalDuration(QStringLiteral("duration"));
        if (const auto size = argResults().option(QStringLiteral("max-size"))) {
            recordings.parseSize(*size, QStringLiteral("max-size"));
        }
        const MqttSettings settings = broker.connectionSettings(std::nullopt);
        auto connection = context().connectionFactory();
        writeDiagnostic(QStringLiteral("connecting to ") + CliFormat::broker(settings));
        co_await broker.connect(*connection, settings);
        out().event(QStringLiteral("connected"), ordered_json{{"broker", CliFormat::broker(settings)}},
                    QStringLiteral("Connected to ") + CliFormat::broker(settings), OutputLevel::result);
        co_await connection->disconnect();
        co_return duration ? 0 : 0;
    }
    BrokerOptions broker;
    RecordingArguments recordings;
};

// "recordings list" raises one event of each level; "recordings show"
// fails with notFound; "recordings boom" fails with a plain error.
class RecordingsListCommand : public CliCommand {
public:
    explicit RecordingsListCommand(CliContext& c)
        : CliCommand(c, QStringLiteral("list"), QStringLiteral("List the recordings.")) {}
    QCoro::Task<int> run() override {
        writeDiagnostic(QStringLiteral("diagnostic line"));
        out().event(QStringLiteral("step"), ordered_json{{"n", 1}}, QStringLiteral("detail line"), OutputLevel::detail);
        out().event(QStringLiteral("progress"), ordered_json{{"n", 2}}, QStringLiteral("info line"));
        out().event(QStringLiteral("done"), ordered_json{{"exitCode", 0}}, std::nullopt, OutputLevel::result);
        co_return 0;
    }
};

class RecordingsShowCommand : public CliCommand {
public:
    explicit RecordingsShowCommand(CliContext& c)
        : CliCommand(c, QStringLiteral("show"), QStringLiteral("Show one recording.")) {}
    QCoro::Task<int> run() override {
        const QString name = singleArgument(QStringLiteral("recording"));
        throw CliException(CliExitCode::notFound, QStringLiteral("Recording \"%1\" not found.").arg(name));
        co_return 0;
    }
};

class RecordingsBoomCommand : public CliCommand {
public:
    explicit RecordingsBoomCommand(CliContext& c)
        : CliCommand(c, QStringLiteral("boom"), QStringLiteral("Fails.")) {}
    QCoro::Task<int> run() override {
        throw std::runtime_error("something broke");
        co_return 0;
    }
};

class RecordingsCommand : public CliCommand {
public:
    explicit RecordingsCommand(CliContext& c)
        : CliCommand(c, QStringLiteral("recordings"), QStringLiteral("Work with recordings.")) {
        addSubcommand(std::make_unique<RecordingsListCommand>(c));
        addSubcommand(std::make_unique<RecordingsShowCommand>(c));
        addSubcommand(std::make_unique<RecordingsBoomCommand>(c));
    }
};

struct Result {
    int code = -1;
    QString out;
    QString err;
};

// The JSON lines with their "time" value replaced by "T".
inline QString withoutTimes(QString text) {
    static const QRegularExpression time(QStringLiteral("\"time\":\"[0-9T:.\\-]+Z\""));
    return text.replace(time, QStringLiteral("\"time\":\"T\""));
}

struct Options {
    bool withCommands = true;
    QMap<QString, QString> environment;
    std::vector<Project> projects;
    // Read the projects from here instead of `projects` (the local store, say).
    std::shared_ptr<ProjectSource> source;
};

// One run through runCli with buffered streams.
inline Result run(QStringList arguments, Options options = {}) {
    QByteArray out;
    QByteArray err;
    auto makeContext = [&](QString version) {
        auto c = std::make_unique<CliContext>();
        c->version = version;
        c->stdout = OutputSink::buffer(out);
        c->stderr = OutputSink::buffer(err);
        c->projects = options.source ? options.source : std::make_shared<FixedProjectSource>(options.projects);
        c->connectionFactory = &MqttAdapter::create;
        c->interrupts = [] { return std::make_unique<InterruptStream>(); };
        c->environment = options.environment;
        c->exit = [](int code) { throw std::runtime_error("exit " + std::to_string(code)); };
        return c;
    };
    Result r;
    if (options.withCommands) {
        // The same steps as runCli, with the test commands registered.
        const QString version = cliAppVersion(arguments);
        if (!arguments.isEmpty() && arguments.first().startsWith(QStringLiteral("--app-version="))) {
            arguments.removeFirst();
        }
        auto context = makeContext(version);
        CliDiagnostics diagnostics(*context);
        CliApp app(*context, false);
        app.runner().addCommand(std::make_unique<ProjectsCommand>(*context));
        app.runner().addCommand(std::make_unique<RecordCommand>(*context));
        app.runner().addCommand(std::make_unique<RecordingsCommand>(*context));
        r.code = test_support::runTask(app.run(arguments));
    } else {
        r.code = test_support::runTask(runCli(arguments, makeContext));
    }
    r.out = QString::fromUtf8(out);
    r.err = QString::fromUtf8(err);
    return r;
}

// What one in-process run of the command line gave.
struct RunOutput {
    int code = -1;
    QString out;
    QString err;
    std::vector<int> exits;  // the codes the run asked to exit with (a second interrupt)
};

// Runs the command line in-process on these projects, with the recordings
// library of `folder` and the real connection factory and interrupts;
// `during` is called once the event loop runs.
inline RunOutput runWithLibrary(const QStringList& arguments, std::vector<Project> projects, const QString& folder,
                                std::function<void()> during = {}, QMap<QString, QString> environment = {},
                                int timeoutMs = 30000) {
    QByteArray out;
    QByteArray err;
    auto exits = std::make_shared<std::vector<int>>();
    auto makeContext = [&](QString version) {
        auto c = std::make_unique<CliContext>();
        c->version = version;
        c->stdout = OutputSink::buffer(out);
        c->stderr = OutputSink::buffer(err);
        c->projects = std::make_shared<FixedProjectSource>(projects);
        c->connectionFactory = &MqttAdapter::create;
        c->interrupts = [] { return std::make_unique<InterruptStream>(); };
        c->recordings = [folder]() -> QCoro::Task<std::shared_ptr<RecordingLibrary>> {
            co_return std::make_shared<RecordingLibrary>(std::make_unique<FolderRecordingStore>(folder));
        };
        c->environment = environment;
        c->exit = [exits](int code) { exits->push_back(code); };
        return c;
    };
    if (during) QTimer::singleShot(0, during);
    RunOutput r;
    r.code = test_support::runTask(runCli(QStringList{QStringLiteral("--app-version=1.2.3")} + arguments, makeContext), timeoutMs);
    r.out = QString::fromUtf8(out);
    r.err = QString::fromUtf8(err);
    r.exits = *exits;
    return r;
}

}  // namespace cli_test

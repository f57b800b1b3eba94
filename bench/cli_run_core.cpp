// The command line in a program that links only the headless core, with one
// saved project "Bench" (its broker set with --host and --port), for
// bench/cli_record_replay.py:
//   cli_run_core <command line of `ombrix --cli`>
// With OMBRIX_BENCH_DEVICES=<instances>x<interval ms> the project simulates
// one device "Load" of that many instances, each publishing a counter on
// sim/{n} at that interval (for bench/cli_simulate.py); with
// <instances>x<interval ms>xtemplate each publishes the template generator's
// example, a small JSON document with a random walk and a timestamp (for
// bench/simulate_pace.py).

#include "app/cli/cli_context.h"
#include "app/cli/cli_runner.h"
#include "app/cli/project_source.h"
#include "app/model/simulation/simulation.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

class BenchProjects : public ProjectSource {
public:
    QCoro::Task<std::vector<Project>> projects() override {
        MqttSettings settings(QStringLiteral("127.0.0.1"), QStringLiteral("bench-cli"), 1883);
        Project project(settings, QStringLiteral("Bench"));
        const QStringList load = qEnvironmentVariable("OMBRIX_BENCH_DEVICES").split(u'x');
        if (load.size() == 2 || (load.size() == 3 && load[2] == QStringLiteral("template"))) {
            SimulatedTopic topic;
            topic.topic = QStringLiteral("sim/{n}");
            topic.interval = {load[1].toLongLong(), load[1].toLongLong()};
            if (load.size() == 3) {
                topic.generator = TemplateGenerator::example();
            } else {
                topic.generator = std::make_shared<CounterGenerator>();
            }
            SimulatedDevice device;
            device.name = QStringLiteral("Load");
            device.instanceCount = load[0].toLongLong();
            device.topics.push_back(std::move(topic));
            Simulation simulation;
            simulation.devices.push_back(std::move(device));
            project.simulation = simulation.toJson();
        }
        co_return std::vector<Project>{project};
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList words{QStringLiteral("--app-version=bench")};
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    QTimer::singleShot(0, &app, [words] {
        [](QStringList args) -> QCoro::Task<> {
            const int code = co_await runCli(args, [](QString version) {
                std::unique_ptr<CliContext> context = CliContext::standard(version);
                context->projects = std::make_shared<BenchProjects>();
                return context;
            });
            std::fflush(stdout);
            std::fflush(stderr);
            QCoreApplication::exit(code);
        }(words);
    });
    return app.exec();
}

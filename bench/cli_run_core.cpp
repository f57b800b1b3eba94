// The command line in a program that links only the headless core, with one
// saved project "Bench" (its broker set with --host and --port), for
// bench/cli_record_replay.py:
//   cli_run_core <command line of `ombrix --cli`>

#include "app/cli/cli_context.h"
#include "app/cli/cli_runner.h"
#include "app/cli/project_source.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

class BenchProjects : public ProjectSource {
public:
    QCoro::Task<std::vector<Project>> projects() override {
        MqttSettings settings(QStringLiteral("127.0.0.1"), QStringLiteral("bench-cli"), 1883);
        co_return std::vector<Project>{Project(settings, QStringLiteral("Bench"))};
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

// "projects list" and "projects show" over 200 saved projects of 5 devices
// with 4 topics each, run in-process as the command line runs them; the
// projects come from memory, so the figure is the command's own work.
// Target: "projects list" in under 100 ms. Prints the median of 20 runs of
// each and exits 1 when the list misses the target or prints short.

#include "app/cli/cli_context.h"
#include "app/cli/cli_runner.h"
#include "app/cli/project_source.h"
#include "app/model/simulation/simulation.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Times two commands of the command line against a fixed set of projects held in memory. main
// fills one MemoryProjects, and each runOnce hands it to runCli through a fresh context whose
// output goes to local buffers. The exit code, the time and the number of printed lines come back
// in a Run, from which main checks the results and takes the medians.
class MemoryProjects : public ProjectSource {
public:
    std::vector<Project> list;
    // Hands out a copy, so every run starts from the same projects. Making that copy counts
    // towards the measured time.
    QCoro::Task<std::vector<Project>> projects() override { co_return std::vector<Project>(list); }
};

struct Run {
    double ms = 0;
    int code = -1;
    qsizetype lines = 0;
};

Run runOnce(const std::shared_ptr<MemoryProjects>& projects, const QStringList& arguments) {
    QByteArray out;
    QByteArray err;
    // Captures the buffers by reference, so both must outlive the run. They are local to runOnce,
    // so no output carries over to the next run.
    auto makeContext = [&](QString version) {
        auto c = std::make_unique<CliContext>();
        c->version = version;
        c->stdout = OutputSink::buffer(out);
        c->stderr = OutputSink::buffer(err);
        c->projects = projects;
        c->connectionFactory = &MqttAdapter::create;
        c->interrupts = [] { return std::make_unique<InterruptStream>(); };
        // Throws instead of ending the process, so an exit request cannot stop the benchmark
        // silently before its checks.
        c->exit = [](int code) { throw std::runtime_error("exit " + std::to_string(code)); };
        return c;
    };
    QElapsedTimer clock;
    clock.start();
    Run r;
    r.code = test_support::runTask(runCli(arguments, makeContext));
    r.ms = double(clock.nsecsElapsed()) / 1e6;
    r.lines = out.count('\n');
    if (r.code != 0) std::printf("exit %d: %s\n", r.code, err.constData());
    return r;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value. For 20 runs this is index 10, the upper of the two middle values,
    // not their mean.
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto projects = std::make_shared<MemoryProjects>();
    for (int p = 0; p < 200; ++p) {
        Project project(MqttSettings(QStringLiteral("broker.local"), QStringLiteral("client-%1").arg(p), 1883),
                        QStringLiteral("Project %1").arg(p, 3, 10, QLatin1Char('0')));
        Simulation simulation;
        for (int d = 0; d < 5; ++d) {
            SimulatedDevice device;
            device.name = QStringLiteral("Device %1").arg(d);
            device.instanceCount = 10;
            for (int t = 0; t < 4; ++t) {
                SimulatedTopic topic;
                // Only %1 is replaced here; {device} and {n} stay in the topic as placeholders.
                topic.topic = QStringLiteral("plant/{device}/%1/{n}").arg(t);
                device.topics.push_back(topic);
            }
            simulation.devices.push_back(device);
        }
        project.simulation = simulation.toJson();
        projects->list.push_back(project);
    }
    bool failed = false;
    std::vector<double> list;
    std::vector<double> show;
    // List and show alternate, so a slow phase of the machine affects both series.
    for (int i = 0; i < 20; ++i) {
        const Run l = runOnce(projects, {QStringLiteral("projects"), QStringLiteral("list")});
        const Run s = runOnce(projects, {QStringLiteral("projects"), QStringLiteral("show"), QStringLiteral("Project 199")});
        // The list must print exactly one line per project, 200 in all. For show only the exit
        // code is checked.
        if (l.code != 0 || l.lines != 200 || s.code != 0) failed = true;
        list.push_back(l.ms);
        show.push_back(s.ms);
    }
    const double listMs = median(list);
    std::printf("projects list over 200 projects (5 devices, 20 topics each): median %.2f ms of 20 runs (target < 100 ms)\n", listMs);
    std::printf("projects show of one of them: median %.2f ms\n", median(show));
    if (listMs >= 100) {
        std::printf("FAILED: projects list took 100 ms or more\n");
        failed = true;
    }
    if (failed) std::printf("FAILED: a run ended with an error or printed short\n");
    return failed ? 1 : 0;
}

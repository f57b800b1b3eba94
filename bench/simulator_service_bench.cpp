// The simulator service without screens against mosquitto: a mixed
// simulation near the shared budget (generated topics, a 50-robot VDA 5050
// fleet and a 10-node Sparkplug B device, together just under 990 msg/s)
// runs for N seconds (default 60). Printed:
//   - the rate mosquitto_sub -t '#' counted beside the runner's runningRate
//     (target: within 5 %);
//   - the longest gap of the event loop, seen by a 10 ms timer (target: no
//     gap over 50 ms), with what the loop's thread spent of it running and
//     waiting for a processor (the kernel's scheduler statistics of the
//     thread), the longest time spent in one event handler, and the
//     machine's load, so that a loop held up by the program is told apart
//     from one the machine did not run;
//   - the fleet's messages by kind as mosquitto_sub counted them, beside the
//     visualizations that the robots' schedule makes;
//   - the time from stopping the broker until everything has stopped
//     (target: within 100 ms).
//
//   simulator_service_bench [--seconds N]
//
// Exits 1 when a target is not met or nothing arrived.

#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/simulator/engine/simulator.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "mosquitto_broker.h"
#include "process_usage.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

namespace {

bool failed = false;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        failed = true;
    }
}

// The longest time spent in one event handler of the loop (not counting
// handlers run inside another), with the receiver's class and when it began.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!measuring || depth > 0) return QCoreApplication::notify(receiver, event);
        // The receiver may be gone when its handler returns.
        const char* className = receiver->metaObject()->className();
        const auto* timer = qobject_cast<const QTimer*>(receiver);
        const int interval = timer ? timer->interval() : -1;
        const qint64 begin = clock.nsecsElapsed();
        ++depth;
        const bool result = QCoreApplication::notify(receiver, event);
        --depth;
        const qint64 spent = clock.nsecsElapsed() - begin;
        if (spent > longestNs) {
            longestNs = spent;
            longestAtNs = begin;
            longestClass = className;
            longestInterval = interval;
        }
        return result;
    }

    void startMeasuring() {
        clock.start();
        measuring = true;
    }
    void stopMeasuring() { measuring = false; }

    qint64 longestNs = 0;
    qint64 longestAtNs = 0;
    const char* longestClass = "";
    // The interval of the longest handler's timer; -1 when no timer.
    int longestInterval = -1;

private:
    QElapsedTimer clock;
    bool measuring = false;
    int depth = 0;
};

// The kernel's scheduler statistics of the calling thread: the nanoseconds
// it has run on a processor and those it has spent runnable but waiting for
// one; -1 each without them.
class ThreadTimes {
public:
    struct Sample {
        qint64 runningNs = -1;
        qint64 waitingNs = -1;
        bool known() const { return runningNs >= 0 && waitingNs >= 0; }
    };

    ThreadTimes() : file(QStringLiteral("/proc/thread-self/schedstat")) { file.open(QIODevice::ReadOnly); }
    Sample sample() {
        if (!file.isOpen() || !file.seek(0)) return {};
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() < 2) return {};
        bool running = false;
        bool waiting = false;
        Sample out{fields[0].toLongLong(&running), fields[1].toLongLong(&waiting)};
        return running && waiting ? out : Sample{};
    }

private:
    QFile file;
};

QByteArray millis(qint64 ns) { return ns >= 0 ? QByteArray::number(double(ns) / 1e6, 'f', 1) : QByteArray("(unknown)"); }

// The machine's load average over the last minute, as text.
QByteArray machineLoad() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return "unknown";
    return file.readAll().split(' ').value(0, "unknown");
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    int seconds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--seconds") seconds = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    test_support::SettingsSandbox sandbox;
    // The fixture writes the configuration; mosquitto then runs as a
    // process of this program, so that it can be killed outright.
    MosquittoBroker broker;
    if (!broker.start()) {
        std::printf("FAILED: mosquitto did not start: %s\n", qPrintable(broker.error()));
        return 1;
    }
    broker.stop();
    QProcess mosquitto;
    mosquitto.start(QStringLiteral("mosquitto"), {"-c", broker.path(QStringLiteral("mosquitto.conf"))});
    if (!mosquitto.waitForStarted(5000)) {
        std::printf("FAILED: mosquitto did not start again\n");
        return 1;
    }

    MqttAdapter adapter;
    ProjectManager projects([&adapter] { return adapter.disconnect(); });
    Simulator simulator(adapter, projects, nullptr, {});
    int stoppedEvents = 0;
    QElapsedTimer sinceKill;
    qint64 stoppedAfterMs = -1;
    QObject::connect(&simulator, &Simulator::stoppedByDisconnectEvent, [&] {
        ++stoppedEvents;
        if (stoppedAfterMs < 0 && sinceKill.isValid()) stoppedAfterMs = sinceKill.elapsed();
    });

    MqttSettings settings(MosquittoBroker::host(), QStringLiteral("bench-service"), broker.tcpPort());
    settings.protocolVersion = MqttProtocolVersion::v5;
    auto project = std::make_shared<Project>(settings, QStringLiteral("Bench"));
    project->simulation = Simulation().toJson();
    if (!runTask(projects.openProject(project))) {
        std::printf("FAILED: the project did not open\n");
        return 1;
    }

    // The devices at their default settings, sized to just under 990 msg/s.
    SimulatedDevice fleet = simulator.newVda5050Device();
    fleet.instanceCount = 50;
    fleet.vda5050->columns = 10;
    fleet.vda5050->rows = 8;
    SimulatedDevice edge = simulator.newSparkplugDevice();
    edge.instanceCount = 10;
    const double fixed = SimulatedFleet::rateOf(fleet) + SimulatedSparkplugDevice::rateOf(edge);
    SimulatedDevice line;
    line.name = QStringLiteral("Line");
    line.instanceCount = qint64(std::floor(990 - fixed));
    SimulatedTopic topic;
    topic.topic = QStringLiteral("bench/line/{n:4}/value");
    topic.interval = {1000, 1000};
    topic.generator = std::make_shared<CounterGenerator>();
    line.topics = {topic};
    simulator.addDevice(fleet);
    simulator.addDevice(edge);
    simulator.addDevice(line);

    for (int attempt = 0; attempt < 50 && !adapter.isConnected(); ++attempt) {
        try {
            runTask(adapter.connect(settings));
        } catch (...) {
            waitUntil([] { return false; }, 100);
        }
    }
    check(adapter.isConnected(), "connected to mosquitto");

    QTemporaryFile outFile;
    outFile.open();
    QProcess sub;
    sub.setStandardOutputFile(outFile.fileName());
    sub.start(QStringLiteral("mosquitto_sub"), {"-h", MosquittoBroker::host(), "-p", QString::number(broker.tcpPort()), "-i",
                                                 "bench-count", "-t", "#", "-F", "%t"});
    waitUntil([] { return false; }, 1000);

    // The event loop's gaps, seen by a 10 ms timer, and how long the loop's
    // thread waited for a processor during the longest.
    QElapsedTimer loop;
    qint64 lastTick = 0;
    qint64 worstGapMs = 0;
    qint64 worstGapAtMs = 0;
    ThreadTimes threadTimes;
    ThreadTimes::Sample lastTimes;
    qint64 worstGapRunningNs = -1;
    qint64 worstGapWaitingNs = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = loop.elapsed();
        const ThreadTimes::Sample times = threadTimes.sample();
        if (now - lastTick - 10 > worstGapMs) {
            worstGapMs = now - lastTick - 10;
            worstGapAtMs = now;
            const bool known = times.known() && lastTimes.known();
            worstGapRunningNs = known ? times.runningNs - lastTimes.runningNs : -1;
            worstGapWaitingNs = known ? times.waitingNs - lastTimes.waitingNs : -1;
        }
        lastTick = now;
        lastTimes = times;
    });

    const QByteArray loadBefore = machineLoad();
    const double cpuBefore = processCpuSeconds();
    const ThreadTimes::Sample timesBefore = threadTimes.sample();
    QElapsedTimer run;
    run.start();
    app.startMeasuring();
    simulator.startAll();
    const double estimate = simulator.runner().runningRate();
    loop.start();
    lastTimes = threadTimes.sample();
    ticker.start(10);
    waitUntil([] { return false; }, seconds * 1000);
    ticker.stop();
    app.stopMeasuring();
    const ThreadTimes::Sample timesAfter = threadTimes.sample();
    const qint64 waitingAll = timesBefore.known() && timesAfter.known() ? timesAfter.waitingNs - timesBefore.waitingNs : -1;
    const QByteArray loadAfter = machineLoad();
    const double elapsed = double(run.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    const qint64 sent = simulator.runner().totalSent();
    const QByteArray received = outFile.readAll();
    const qint64 lines = received.count('\n');
    const qint64 fleetSent = simulator.runner().fleetOf(simulator.devices()[0].id)->sent();
    const qint64 edgeSent = simulator.runner().sparkplugOf(simulator.devices()[1].id)->sent();
    const qint64 lineSent = simulator.runner().statsOf(simulator.devices()[2].topics[0].id).sent;
    // The fleet's messages by the last level of their topics.
    const QByteArray fleetPrefix = fleet.vda5050->interfaceName.toUtf8() + '/';
    std::map<QByteArray, qint64> fleetKinds;
    for (const QByteArray& topic : received.split('\n')) {
        if (topic.startsWith(fleetPrefix)) ++fleetKinds[topic.mid(topic.lastIndexOf('/') + 1)];
    }
    const double scheduledVisualizations =
        fleet.vda5050->visualizationMs > 0 ? double(fleet.instanceCount) * 1000.0 / double(fleet.vda5050->visualizationMs) : 0.0;

    // The broker goes away while everything runs.
    sinceKill.start();
    mosquitto.kill();
    mosquitto.waitForFinished(5000);
    const qint64 stopCallMs = sinceKill.elapsed();
    waitUntil([&] { return stoppedEvents > 0; }, 5000);
    waitUntil([] { return false; }, 300);
    sub.kill();
    sub.waitForFinished(2000);

    const double rate = double(lines) / elapsed;
    std::printf("mixed simulation: %lld generated instances every 1 s, a fleet of 50 robots, a Sparkplug B device of 10 edge nodes; "
                "runningRate %.1f msg/s\n",
                (long long)line.instanceCount, estimate);
    std::printf("  %.1f s: mosquitto_sub -t '#' counted %lld messages (%.1f msg/s, %+.1f %% against runningRate); the runner counted %lld; "
                "CPU %.2f s (%.1f us per message)\n",
                elapsed, (long long)lines, rate, 100.0 * (rate - estimate) / estimate, (long long)sent, cpu,
                sent > 0 ? cpu * 1e6 / double(sent) : 0.0);
    std::printf("  per device: generated %.1f msg/s (estimate %.1f), fleet %.1f msg/s (estimate %.1f), Sparkplug B %.1f msg/s (estimate %.1f)\n",
                double(lineSent) / elapsed, double(line.instanceCount), double(fleetSent) / elapsed, SimulatedFleet::rateOf(fleet),
                double(edgeSent) / elapsed, SimulatedSparkplugDevice::rateOf(edge));
    std::printf("  fleet as mosquitto_sub counted it:");
    for (const auto& [kind, count] : fleetKinds) std::printf(" %s %.1f/s", kind.constData(), double(count) / elapsed);
    std::printf(" (the robots' schedule: %.1f visualizations/s)\n", scheduledVisualizations);
    // The rest of the time between those ticks the thread slept: in the
    // loop's wait for its next timer or socket, or past its end where the
    // machine woke it late.
    const qint64 worstGapSleepingNs = worstGapRunningNs >= 0 && worstGapWaitingNs >= 0
                                          ? std::max<qint64>(0, (worstGapMs + 10) * 1'000'000 - worstGapRunningNs - worstGapWaitingNs)
                                          : -1;
    std::printf("  longest event-loop gap beyond the 10 ms tick: %lld ms, %.1f s into the run; between those two ticks the loop's "
                "thread ran %s ms, waited %s ms for a processor and slept %s ms\n",
                (long long)worstGapMs, double(worstGapAtMs) / 1000.0, millis(worstGapRunningNs).constData(),
                millis(worstGapWaitingNs).constData(), millis(worstGapSleepingNs).constData());
    const QByteArray timerInterval =
        app.longestInterval >= 0 ? ", a timer of " + QByteArray::number(app.longestInterval) + " ms" : QByteArray();
    std::printf("  longest event handler: %.1f ms (%s%s), %.1f s into the run; the thread waited %s ms for a processor in the "
                "whole run; machine load %s at the start, %s at the end\n",
                double(app.longestNs) / 1e6, app.longestClass, timerInterval.constData(), double(app.longestAtNs) / 1e9,
                millis(waitingAll).constData(), loadBefore.constData(), loadAfter.constData());
    std::printf("  mosquitto killed (SIGKILL, reaped after %lld ms): everything stopped after %lld ms, stoppedByDisconnectEvent %d time(s), "
                "anything still running: %s\n",
                (long long)stopCallMs, (long long)stoppedAfterMs, stoppedEvents, simulator.runner().isAnyRunning() ? "yes" : "no");
    check(lines > 0, "mosquitto_sub received the simulation");
    check(std::abs(rate - estimate) <= 0.05 * estimate, "the counted rate within 5 % of runningRate");
    check(worstGapMs <= 50, "no event-loop gap over 50 ms");
    check(stoppedAfterMs >= 0 && stoppedAfterMs <= 100, "everything stopped within 100 ms of the broker going away");
    check(stoppedEvents == 1, "stoppedByDisconnectEvent raised once");
    check(!simulator.runner().isAnyRunning(), "nothing runs after the loss");
    runTask(projects.closeProject(true));
    return failed ? 1 : 0;
}

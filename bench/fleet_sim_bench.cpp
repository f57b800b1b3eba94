// The simulated VDA 5050 fleet at scale: 200 robots on a 50 × 50 grid, no
// idle time, a visualization every 100 ms.
// - 60 s on fake time: the wall time of each 100 ms tick (robots, master
//   control, building and writing every due message as JSON text), p50, p99
//   and max; target p99 ≤ 20 ms.
// - 60 s against mosquitto on loopback on the real clock: the same figures,
//   and the messages per second that mosquitto_sub received next to what the
//   fleet counted and SimulatedFleet::rateOf estimates.
// The program fails on a short count: a tick missing or messages lost.

#include "app/common/utils/clock.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/simulator/vda5050/simulated_fleet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Both runs and both rateOf calls take their device from here, so the printed estimate and the
// counted messages describe the same fleet. A fixed seed keeps the runs comparable.
SimulatedDevice benchDevice() {
    Vda5050Source s;
    s.columns = 50;
    s.rows = 50;
    s.chargingStations = 10;
    s.minIdleSec = 0;
    s.maxIdleSec = 0;
    s.visualizationMs = 100;
    s.seed = 7;
    SimulatedDevice d;
    d.name = QStringLiteral("Bench");
    d.kind = DeviceKind::vda5050;
    d.instanceCount = 200;
    d.vda5050 = s;
    return d;
}

// A timer of the real clock that measures how long its handlers take.
class TimedTimer : public ClockTimer {
public:
    // Slots connected directly to timeout() run inside the emit, so the measured span covers the
    // fleet's whole tick. The ticks vector is borrowed and must outlive the timer.
    explicit TimedTimer(std::vector<double>* ticks) : _ticks(ticks) {
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            QElapsedTimer t;
            t.start();
            Q_EMIT timeout();
            _ticks->push_back(double(t.nsecsElapsed()) / 1e6);
        });
    }
    // QTimer takes whole milliseconds, so the division drops any remainder: 100,000 µs becomes 100
    // ms.
    void start(qint64 micros) override { _timer.start(int(micros / 1000)); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
    std::vector<double>* _ticks;
};

// Passes the time on from the system clock and replaces only the timers. They all append to the
// one ticks vector, which is mutable because timer() is const, so the clock has to outlive every
// timer it made.
class TimedClock : public Clock {
public:
    qint64 nowMicros() const override { return Clock::system().nowMicros(); }
    std::unique_ptr<Stopwatch> stopwatch() const override { return Clock::system().stopwatch(); }
    std::unique_ptr<ClockTimer> timer(Qt::TimerType) const override { return std::make_unique<TimedTimer>(&ticks); }
    mutable std::vector<double> ticks;
};

void printTicks(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    // Takes the sample at rank q of the sorted list: of 600 ticks, p50 is index 300 and p99 index
    // 594. The clamp keeps q near 1 inside the list. At least one sample is needed, for size() - 1
    // and for back().
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    std::printf("%s: %zu ticks, p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 <= 20 ms)\n", what, ms.size(),
                at(0.5), at(0.99), ms.back());
}

// No event loop runs here: the fleet works only inside the calls made on it and on the clock, so
// each advance can be timed as one tick.
bool fakeTime() {
    TestClock clock;
    qint64 messages = 0;
    qint64 bytes = 0;
    SimulatedFleet fleet(
        benchDevice(),
        [&](const QString&, const ordered_json& json, MqttQos, bool) {
            // Writing the text inside the callback puts its cost into the tick being timed.
            bytes += qint64(json.dump().size());
            ++messages;
            return true;
        },
        RandomSource(7), {}, &clock);
    fleet.start();
    std::vector<double> ticks;
    for (int i = 0; i < 600; ++i) {
        QElapsedTimer t;
        t.start();
        clock.advance(SimulatedFleet::kTickMicros);
        ticks.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    fleet.stop(true);
    printTicks("fake time, 60 s", ticks);
    std::printf("fake time: %lld messages (%.0f/s, %.1f MB), rateOf %.0f/s\n", (long long)messages, double(messages) / 60,
                double(bytes) / 1e6, SimulatedFleet::rateOf(benchDevice()));
    // 200 robots times 600 ticks is 120,000, which the visualizations alone would reach. The
    // strict comparison therefore also asks for other messages.
    return messages == fleet.sent() && messages > 200 * 600;
}

// Port 0 lets the system pick an unused port. The server closes when the function returns, which
// frees the port for mosquitto to bind.
int freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The order matters: the broker must listen before the subscriber starts, and the subscriber must
// be in place before the fleet sends, or early messages would be missing from the count.
bool againstMosquitto() {
    QTemporaryDir dir;
    const int port = freePort();
    QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
    config.open(QIODevice::WriteOnly);
    // The broker drops messages for a client whose queue is full, so the high limit gives a
    // lagging subscriber room to catch up.
    config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nmax_queued_messages 100000\n").arg(port).toUtf8());
    config.close();
    QProcess broker;
    broker.start(QStringLiteral("mosquitto"), {"-c", config.fileName()});
    if (!broker.waitForStarted(5000)) return false;
    QProcess sub;
    QElapsedTimer wait;
    wait.start();
    // mosquitto_sub retries until the broker listens; it prints a line per message.
    while (wait.elapsed() < 5000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (probe.waitForConnected(200)) break;
    }
    sub.start(QStringLiteral("mosquitto_sub"), {"-h", "127.0.0.1", "-p", QString::number(port), "-t", "vda5050/#", "-v"});
    sub.waitForStarted(5000);
    qint64 lines = 0;
    // dump() without an indent writes JSON on a single line, so one newline stands for one
    // message. The handler runs only while events are processed, hence the processEvents loops
    // below.
    QObject::connect(&sub, &QProcess::readyReadStandardOutput, [&] { lines += sub.readAllStandardOutput().count('\n'); });
    // The first second gives the subscription time to take hold. The same timer then bounds the
    // wait for the adapter, at 10 s from here.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    MqttAdapter adapter;
    bool connected = false;
    // The lambda captures nothing and takes what it needs as parameters, because captures would
    // die with the temporary lambda while the coroutine is still suspended. If connect throws,
    // connected stays false and the wait below runs out.
    [](MqttAdapter& a, int p, bool& ok) -> QCoro::Task<> {
        co_await a.connect(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("fleet-bench"), p));
        ok = true;
    }(adapter, port, connected);
    while (!connected && settle.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!connected) return false;
    MqttAdapterPublisher publisher(adapter);
    TimedClock clock;
    SimulatedFleet fleet(
        benchDevice(),
        [&](const QString& topic, const ordered_json& json, MqttQos qos, bool retain) {
            // The callback returns true as soon as publish returns, so a message lost further on
            // shows only in the subscriber's line count.
            publisher.publish(topic, QByteArray::fromStdString(json.dump()), qos, retain, std::nullopt);
            return true;
        },
        RandomSource(7), {}, &clock);
    QElapsedTimer run;
    run.start();
    fleet.start();
    const qint64 startLines = lines;
    while (run.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    fleet.stop(true);
    const double seconds = double(run.elapsed()) / 1000;
    // The subscriber may lag behind the fleet, so it gets up to 20 s to catch up. The run's
    // seconds were taken before this, which keeps the wait out of the rates.
    QElapsedTimer drain;
    drain.start();
    while (lines < fleet.sent() && drain.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    printTicks("mosquitto, 60 s", clock.ticks);
    std::printf("mosquitto: fleet sent %lld (%.0f/s), mosquitto_sub received %lld (%.0f/s), rateOf %.0f/s\n",
                (long long)fleet.sent(), double(fleet.sent()) / seconds, (long long)(lines - startLines),
                double(lines - startLines) / seconds, SimulatedFleet::rateOf(benchDevice()));
    sub.kill();
    sub.waitForFinished(3000);
    broker.terminate();
    broker.waitForFinished(5000);
    // 60 s at one tick per 100 ms makes about 600 ticks; the limit of 500 tolerates some that a
    // busy machine delays or skips.
    return lines >= fleet.sent() && clock.ticks.size() >= 500;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Both results are stored before they are combined, so a failed first run doesn't skip the
    // second.
    const bool fake = fakeTime();
    const bool broker = againstMosquitto();
    if (!fake) std::printf("FAILED: fake-time run short\n");
    if (!broker) std::printf("FAILED: mosquitto run short (messages lost or ticks missing)\n");
    return fake && broker ? 0 : 1;
}

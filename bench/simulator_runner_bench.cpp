// The simulator runner against mosquitto, in one run:
//
//  1. generated topics: 1,000 instances of one counter topic for N seconds
//     (default 60) at 1 s intervals (1,000 msg/s) and at 50 ms intervals
//     (20,000 msg/s); mosquitto_sub -F '%U %t' stamps every arrival. Printed:
//     the received rate against the runner's estimate (target >= 97 % at
//     1,000 msg/s), the p50 and p99 error of each instance's inter-arrival
//     time against its interval (target p99 <= 5 ms), and the runner's CPU
//     seconds per 100,000 messages beside mosquitto_pub -l sending 100,000
//     payloads of the same size (target <= 3x);
//  2. a recorded device of 1,000 instances replaying one 64 MiB recording:
//     the time until every instance plays (target <= 2 s) and the resident
//     memory it added beyond one copy of the file (target <= 20 KiB per
//     instance).
//
//   simulator_runner_bench [--seconds N] [--instances N] [--skip-generated] [--skip-recorded]
//
// Exits 1 when a subscriber or publisher misses messages or a target is not met.

#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/io_recording_file.h"
#include "app/simulator/engine/simulator_runner.h"
#include "mosquitto_broker.h"
#include "process_usage.h"
#include "recording_test_files.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <sys/resource.h>
#include <vector>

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

std::unique_ptr<MqttAdapter> connect(const MosquittoBroker& broker, const QString& id) {
    auto adapter = std::make_unique<MqttAdapter>();
    MqttSettings s(MosquittoBroker::host(), id, broker.tcpPort());
    s.protocolVersion = MqttProtocolVersion::v5;
    runTask(adapter->connect(s));
    return adapter;
}

// Microseconds of a "%U" stamp (seconds.nanoseconds) at `from`, `length` long.
qint64 stampMicros(const QByteArray& text, qsizetype from, qsizetype length) {
    const qsizetype dot = text.indexOf('.', from);
    if (dot < 0 || dot + 7 > from + length) return 0;
    return text.mid(from, dot - from).toLongLong() * 1'000'000 + text.mid(dot + 1, 6).toLongLong();
}

double percentile(std::vector<qint64> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return double(values[size_t(p * double(values.size() - 1))]);
}

double childrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

SimulatorRunner::RecordingOpener noRecordings() {
    return [](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> { co_return std::unique_ptr<RecordingFile>(); };
}

// CPU seconds of mosquitto_pub -l sending `count` payloads of `size` bytes.
double peerCpuPer100k(const MosquittoBroker& broker, int count, int size) {
    QTemporaryFile lineFile;
    lineFile.open();
    const QByteArray payload(size, '7');
    for (int i = 0; i < count; ++i) lineFile.write(payload + '\n');
    lineFile.flush();
    std::unique_ptr<QProcess> sub(broker.startClient("mosquitto_sub", {"-i", "bench-peer", "-t", "bench/peer", "-C", QString::number(count), "-W", "120"}));
    check(broker.waitForSubacks("bench-peer"), "the peer subscriber subscribed");
    const double before = childrenCpuSeconds();
    QProcess pub;
    pub.setStandardInputFile(lineFile.fileName());
    pub.start("mosquitto_pub", {"-h", MosquittoBroker::host(), "-p", QString::number(broker.tcpPort()), "-t", "bench/peer", "-l"});
    waitUntil([&] { return pub.state() == QProcess::NotRunning; }, 120'000);
    const double cpu = childrenCpuSeconds() - before;
    waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 120'000);
    const qsizetype received = sub->readAllStandardOutput().count('\n');
    check(received == count, "the peer subscriber received every message of mosquitto_pub");
    return cpu * 100'000.0 / double(count);
}

void generated(const MosquittoBroker& broker, qint64 intervalMs, int seconds, double peerCpu) {
    constexpr int kInstances = 1000;
    // The subscriber writes to a file, so that reading its output costs this
    // process nothing while the runner is measured.
    QTemporaryFile outFile;
    outFile.open();
    auto sub = std::make_unique<QProcess>();
    sub->setStandardOutputFile(outFile.fileName());
    sub->start("mosquitto_sub", {"-h", MosquittoBroker::host(), "-p", QString::number(broker.tcpPort()), "-i", "bench-sim", "-t",
                                 "bench/sim/#", "-F", "%U %t", "-W", QString::number(seconds + 8)});
    check(broker.waitForSubacks("bench-sim"), "the subscriber subscribed");
    auto adapter = connect(broker, "bench-sim-pub");
    MqttAdapterPublisher publisher(*adapter);
    SimulatorRunner runner(publisher, noRecordings());
    SimulatedDevice device;
    device.name = QStringLiteral("bench");
    device.instanceCount = kInstances;
    SimulatedTopic topic;
    topic.topic = QStringLiteral("bench/sim/{n:4}");
    topic.generator = std::make_shared<CounterGenerator>();
    topic.interval = {intervalMs, intervalMs};
    device.topics = {topic};

    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runner.startDevice(device);
    const double estimate = runner.runningRate();
    waitUntil([] { return false; }, seconds * 1000);
    runner.stopAll();
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    const qint64 sent = runner.statsOf(topic.id).sent;
    runTask(adapter->disconnect());
    waitUntil([&] { return sub->state() == QProcess::NotRunning; }, (seconds + 40) * 1000);
    const QByteArray out = outFile.readAll();

    // Per instance: its arrivals; the rate is measured from each instance's
    // first arrival on, so the random first delay does not count.
    std::map<QByteArray, std::vector<qint64>> arrivals;
    qint64 lines = 0;
    for (qsizetype at = 0; at < out.size();) {
        qsizetype end = out.indexOf('\n', at);
        if (end < 0) end = out.size();
        const qsizetype space = out.indexOf(' ', at);
        if (space > at && space < end) {
            arrivals[out.mid(space + 1, end - space - 1)].push_back(stampMicros(out, at, space - at));
            ++lines;
        }
        at = end + 1;
    }
    std::vector<qint64> errors;
    errors.reserve(size_t(lines));
    for (const auto& [t, times] : arrivals) {
        for (size_t i = 1; i < times.size(); ++i) errors.push_back(std::abs((times[i] - times[i - 1]) - intervalMs * 1000));
    }
    const double rate = double(lines) / elapsed;
    const double p50 = percentile(errors, 0.5) / 1000.0, p99 = percentile(errors, 0.99) / 1000.0;
    const double cpuPer100k = sent > 0 ? cpu * 100'000.0 / double(sent) : 0;
    std::printf("generated: %d instances every %lld ms for %.1f s: estimate %.0f msg/s, received %lld (%.0f msg/s, %.1f %% of the estimate), "
                "counted %lld; inter-arrival error p50 %.3f ms, p99 %.3f ms; CPU %.2f s per 100,000 messages (mosquitto_pub -l: %.2f s, ratio %.2f)\n",
                kInstances, (long long)intervalMs, elapsed, estimate, (long long)lines, rate, 100.0 * rate / estimate, (long long)sent, p50,
                p99, cpuPer100k, peerCpu, peerCpu > 0 ? cpuPer100k / peerCpu : 0.0);
    check(arrivals.size() == size_t(kInstances), "every instance arrived");
    check(lines == sent, "the subscriber received every counted message");
    if (intervalMs == 1000) {
        check(rate >= 0.97 * estimate, "at least 97 % of the estimate at 1,000 msg/s");
        check(p99 <= 5.0, "interval error p99 within 5 ms at 1,000 msg/s");
    }
    check(cpuPer100k <= 3 * peerCpu, "CPU per message within 3x mosquitto_pub's");
}

class NullPublisher final : public SimulatorPublisher {
public:
    qint64 count = 0;
    bool isConnected() const override { return true; }
    bool supportsProperties() const override { return false; }
    void publish(const QString&, const QByteArray&, MqttQos, bool, const std::optional<MqttMessageProperties>&) override { ++count; }
};

void recorded(int kInstances) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.mqttrec"));
    {
        // About 64 MiB of 1 KB messages over an hour, kept below the in-memory limit.
        auto writer = runTask(RecordingWriter::start(IoRecordingFile::create(path, QStringLiteral("big.mqttrec")), recording_test::sampleHeader()));
        const QByteArray payload(1000, 'p');
        const int count = 64'000;
        for (int i = 0; i < count; ++i) {
            writer->addMessage(recording_test::message(qint64(i) * 3'600'000'000 / count, QStringLiteral("plant/line%1/v").arg(i % 20), payload));
            if (i % 4096 == 0) runTask(writer->flush());
        }
        runTask(writer->finish(3'600'000'000, QStringLiteral("big")));
    }
    const qint64 size = QFileInfo(path).size();
    NullPublisher publisher;
    SimulatorRunner runner(publisher, [path](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
        co_return std::unique_ptr<RecordingFile>(IoRecordingFile::openForReading(path, QStringLiteral("big.mqttrec")));
    });
    SimulatedDevice device;
    device.name = QStringLiteral("bench");
    device.kind = DeviceKind::recorded;
    device.instanceCount = kInstances;
    RecordedSource source;
    source.recordingId = QStringLiteral("6f1c1f4e-8f57-4a3c-9a50-1df4d0f0c001");
    source.fileName = QStringLiteral("big.mqttrec");
    source.recordingName = QStringLiteral("big");
    source.instanceStart = InstanceStart::aligned;
    source.playback.remaps = {TopicRemap{QStringLiteral("plant/"), QStringLiteral("site/{n}/")}};
    device.recorded = source;

    // What writing the recording left in the heap goes back to the system first.
    malloc_trim(0);
    const long long before = processStatusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    runTask(runner.startRecorded(device), 60'000);
    const double startSeconds = double(clock.nsecsElapsed()) / 1e9;
    waitUntil([] { return false; }, 1000);
    const long long after = processStatusKb("VmRSS");
    const double perInstanceKiB = (double(after - before) - double(size) / 1024.0) / kInstances;
    std::printf("recorded: %d instances of a %.1f MiB recording: started in %.3f s (target <= 2 s); resident memory +%.1f MiB, "
                "%.1f KiB per instance beyond one copy (target <= 20 KiB); %lld messages published in the first second; errors %d\n",
                kInstances, double(size) / 1048576.0, startSeconds, double(after - before) / 1024.0, perInstanceKiB,
                (long long)publisher.count, runner.errorCount());
    check(runner.errorCount() == 0 && runner.isDeviceRunning(device.id), "the recorded device runs");
    check(startSeconds <= 2.0, "started within 2 s");
    check(perInstanceKiB <= 20.0, "at most 20 KiB per instance beyond one copy");
    runner.dispose();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 60;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") seconds = args[i + 1].toInt();
    }
    if (!args.contains("--skip-generated")) {
        MosquittoBroker::Options options;
        options.verboseLog = true;
        MosquittoBroker broker(options);
        if (!broker.start()) {
            std::printf("FAILED: mosquitto did not start: %s\n", qPrintable(broker.error()));
            return 1;
        }
        const double peer = peerCpuPer100k(broker, 100'000, 1);
        generated(broker, 1000, seconds, peer);
        generated(broker, 50, seconds, peer);
    }
    int instances = 1000;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--instances") instances = args[i + 1].toInt();
    }
    if (!args.contains("--skip-recorded")) recorded(instances);
    return failed ? 1 : 0;
}

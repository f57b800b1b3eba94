// Storing into the message buffer at its cap, where every store also drops
// the oldest message: one topic, 1,000 topics three levels deep, and 100,000
// sibling topics under one level (every store then makes one topic queue and
// drops another); and fresh messages of 100 B, 1 KiB and 4 KiB that are let
// go when dropped. Items per second are messages stored.
//
// Run without arguments for the throughput figures; `--memory` prints the
// resident memory at the cap (100,000 messages of 1 KiB) and per topic with
// 1,000,000 distinct topics, each scenario in a fresh child process.

#include "app/messages/mqtt_message_buffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMessages = 100'000;

std::vector<ReceivedMqttMessagePtr> makeMessages(int count, int topics, const std::function<QString(int)>& topicOf,
                                                 int payloadSize) {
    std::vector<QString> names;
    names.reserve(std::size_t(topics));
    for (int i = 0; i < topics; ++i) names.push_back(topicOf(i));
    std::vector<ReceivedMqttMessagePtr> out;
    out.reserve(std::size_t(count));
    const qint64 start = DateTime::now().microsecondsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        auto m = std::make_shared<ReceivedMqttMessage>();
        m->topic = names[std::size_t(i % topics)];
        m->payload = QByteArray(payloadSize, 'p');
        m->receivedOn = DateTime::fromMicrosecondsSinceEpoch(start + i * 10, false);
        out.push_back(std::move(m));
    }
    return out;
}

void storeAtCap(benchmark::State& state, int topics, const std::function<QString(int)>& topicOf) {
    // Twice the cap, so that a message is never evicted by itself.
    const auto messages = makeMessages(2 * kMessages, topics, topicOf, 100);
    MQTTMessageBuffer buffer;
    for (int i = 0; i < kMessages; ++i) buffer.storeMessage(messages[std::size_t(i)]);
    std::size_t next = kMessages;
    for (auto _ : state) {
        buffer.storeMessage(messages[next]);
        if (++next == messages.size()) next = 0;
    }
    benchmark::DoNotOptimize(buffer.length());
    state.SetItemsProcessed(state.iterations());
    state.counters["dropped"] = double(buffer.droppedCount());
}

void BM_StoreAtCap_OneTopic(benchmark::State& state) {
    storeAtCap(state, 1, [](int) { return QStringLiteral("plant/line1/temperature"); });
}

void BM_StoreAtCap_1000Topics(benchmark::State& state) {
    storeAtCap(state, 1000, [](int i) { return QStringLiteral("plant/line%1/sensor%2").arg(i / 100).arg(i % 100); });
}

void BM_StoreAtCap_100000SiblingTopics(benchmark::State& state) {
    storeAtCap(state, kMessages, [](int i) { return QStringLiteral("plant/sensor%1").arg(i); });
}

// Fresh messages at the cap, as the network delivers them: each store makes a
// message (its topic and a payload of `payload` bytes, on 1,000 topics), and
// the message it drops was made 100,000 messages earlier and is let go.
void BM_StoreFreshAtCap(benchmark::State& state) {
    const int payload = int(state.range(0));
    std::vector<QString> names;
    for (int i = 0; i < 1000; ++i) names.push_back(QStringLiteral("plant/line%1/sensor%2").arg(i / 100).arg(i % 100));
    const QByteArray bytes(payload, 'p');
    auto make = [&](int i) {
        auto m = std::make_shared<ReceivedMqttMessage>();
        m->topic = QString(names[std::size_t(i % 1000)].constData(), names[std::size_t(i % 1000)].size());
        m->payload = QByteArray(bytes.constData(), bytes.size());
        return m;
    };
    MQTTMessageBuffer buffer;
    int i = 0;
    for (; i < kMessages; ++i) buffer.storeMessage(make(i));
    for (auto _ : state) {
        buffer.storeMessage(make(i++));
    }
    benchmark::DoNotOptimize(buffer.length());
    state.SetItemsProcessed(state.iterations());
}

// On a machine shared with other work the fastest repetition is the best
// estimate of the cost itself: run with --benchmark_repetitions=10.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_StoreAtCap_OneTopic)->ComputeStatistics("min", fastest);
BENCHMARK(BM_StoreAtCap_1000Topics)->ComputeStatistics("min", fastest);
BENCHMARK(BM_StoreAtCap_100000SiblingTopics)->ComputeStatistics("min", fastest);
BENCHMARK(BM_StoreFreshAtCap)->Arg(100)->Arg(1024)->Arg(4096)->ComputeStatistics("min", fastest);

// Resident set size of this process in bytes.
qint64 residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

constexpr double kMiB = 1024.0 * 1024.0;

void memoryAtCap() {
    const qint64 before = residentBytes();
    MQTTMessageBuffer buffer;
    // 150,000 messages of 1 KiB on 1,000 topics, made one at a time as the
    // network would deliver them; the first 50,000 are dropped again.
    for (int i = 0; i < 150'000; ++i) {
        auto m = std::make_shared<ReceivedMqttMessage>();
        m->topic = QStringLiteral("plant/line%1/sensor%2").arg(i % 1000 / 100).arg(i % 100);
        m->payload = QByteArray(1024, 'p');
        buffer.storeMessage(std::move(m));
    }
    const qint64 after = residentBytes();
    const double payload = double(buffer.length()) * 1024;
    std::printf("memory at the cap: %lld messages, payload %.1f MiB, resident %.1f MiB (%.1f MiB before filling), "
                "limit 1.5 x payload + 60 MiB = %.1f MiB\n",
                (long long)buffer.length(), payload / kMiB, after / kMiB, before / kMiB, (1.5 * payload) / kMiB + 60);
}

// Resident growth from storing 1,000,000 small messages on the topics that
// topicOf gives.
double growthFromMillionMessages(const std::function<QString(int)>& topicOf) {
    const qint64 before = residentBytes();
    MQTTMessageBuffer buffer;
    for (int i = 0; i < 1'000'000; ++i) {
        auto m = std::make_shared<ReceivedMqttMessage>();
        m->topic = topicOf(i);
        m->payload = QByteArray(8, 'p');
        buffer.storeMessage(std::move(m));
    }
    return double(residentBytes() - before);
}

// Runs a scenario in a fresh child process and returns the number it reports.
double inChild(const std::function<double()>& scenario) {
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double value = scenario();
        std::fflush(stdout);
        if (write(fds[1], &value, sizeof value) != sizeof value) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double value = -1;
    if (read(fds[0], &value, sizeof value) != sizeof value) value = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return value;
}

// Memory per topic: a million messages on a million distinct topics, less
// the same million messages on one topic (the 100,000 buffered messages and
// the allocator's own share), divided by the topics.
void memoryPerTopic(const std::function<QString(int)>& topicOf) {
    const double oneTopic = inChild([&] { return growthFromMillionMessages([&](int) { return topicOf(0); }); });
    const double distinct = inChild([&] { return growthFromMillionMessages(topicOf); });
    std::printf("memory per topic, 1,000,000 distinct topics like \"%s\": %.0f bytes "
                "(resident growth %.1f MiB, %.1f MiB for the same messages on one topic)\n",
                topicOf(123456).toUtf8().constData(), (distinct - oneTopic) / 999'999.0, distinct / kMiB, oneTopic / kMiB);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) {
        inChild([] {
            memoryAtCap();
            return 0.0;
        });
        memoryPerTopic([](int i) { return QStringLiteral("plant/sensor%1").arg(i); });
        memoryPerTopic([](int i) { return QStringLiteral("site/area%1/device%2/temperature").arg(i / 1000).arg(i % 1000); });
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

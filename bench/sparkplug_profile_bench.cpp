// The Sparkplug B profile on the viewer's paths: interpreting a 1,000-metric
// NBIRTH (target under 2 ms, decoding included), the one-line summary that a
// chip shows of a 20,000-metric NBIRTH (the largest the profile reads; the
// summary reads it whole but builds three metrics) and of a 1,000,000-metric
// one (about 40 MB, summed up as too large) beside their whole
// interpretations, building the live state
// from a 100,000-message buffer of 10-metric NDATA payloads, each decoded
// once (target under 1 s), and the rule checker's throughput (target at
// least 200,000 messages/s on one core).
//
// Each message's bytes carry a memo of their own, as the viewer's decoded
// payloads do; "cold" runs start from new memos (every payload decoded),
// "warm" runs find the payloads decoded already. Prints each figure with
// its target; fails (non-zero exit) when a run did not do the whole job.

#include "app/messages/mqtt_message_buffer.h"
#include "app/protocol/protocol_registry.h"
#include "app/protocol/sparkplug/sparkplug_state.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "bench_check.h"

#include <chrono>
#include <cstdio>

bool& benchFailed() {
    static bool failed = false;
    return failed;
}

namespace {

constexpr int kBirthMetrics = 1000;
constexpr int kDataMetrics = 10;
constexpr int kBufferMessages = 100'000;

SpbMetric metric(int i, bool withName, int tick) {
    SpbMetric m;
    if (withName) m.name = QStringLiteral("Line %1/Sensor %2").arg(i / 10).arg(i);
    m.alias = i;
    m.datatype = i % 3 == 0 ? 3 : i % 3 == 1 ? 10 : 11;  // Int32, Double, Boolean
    if (i % 3 == 0) m.value = qint64(i * 7 + tick);
    if (i % 3 == 1) m.value = 20.0 + i * 0.25 + tick * 0.5;
    if (i % 3 == 2) m.value = bool((i + tick) % 2);
    if (withName && i % 4 == 0) {
        SpbPropertySet properties;
        SpbPropertyValue unit;
        unit.type = 12;
        unit.value = QStringLiteral("°C");
        properties.entries.insert(QStringLiteral("engUnit"), unit);
        m.properties = properties;
    }
    return m;
}

QByteArray birthBytes(int metrics) {
    SpbPayload p;
    p.timestamp = 1700000000000;
    p.seq = 0;
    SpbMetric bdSeq;
    bdSeq.name = QStringLiteral("bdSeq");
    bdSeq.datatype = 8;
    bdSeq.value = qint64(0);
    p.metrics.push_back(bdSeq);
    for (int i = 0; i < metrics; ++i) p.metrics.push_back(metric(i, true, 0));
    return SparkplugWriter::write(p);
}

QByteArray dataBytes(int n) {
    SpbPayload p;
    p.timestamp = 1700000000000 + n;
    p.seq = n % 256;
    for (int i = 0; i < kDataMetrics; ++i) p.metrics.push_back(metric(i, false, n));
    return SparkplugWriter::write(p);
}

// The buffer: one NBIRTH of 10 metrics, then NDATA of 10 metrics by alias.
const MQTTMessageBuffer& buffer() {
    static MQTTMessageBuffer* made = [] {
        std::vector<ReceivedMqttMessagePtr> messages;
        messages.reserve(kBufferMessages);
        auto record = [&](const char* topic, QByteArray payload) {
            auto m = std::make_shared<ReceivedMqttMessage>();
            m->topic = QString::fromLatin1(topic);
            m->payload = std::move(payload);
            messages.push_back(std::move(m));
        };
        record("spBv1.0/Plant/NBIRTH/Edge1", birthBytes(kDataMetrics));
        for (int n = 1; n < kBufferMessages; ++n) record("spBv1.0/Plant/NDATA/Edge1", dataBytes(n));
        auto* b = new MQTTMessageBuffer();
        b->storeAll(messages);
        return b;
    }();
    return *made;
}

// The protocol data of every buffered message, each with a new memo.
std::vector<ProtocolData> freshData() {
    const MQTTMessageBuffer& b = buffer();
    std::vector<ProtocolData> data;
    data.reserve(std::size_t(b.length()));
    for (qsizetype i = 0; i < b.length(); ++i) data.emplace_back(b.at(i)->payload, std::make_shared<PayloadMemo>());
    return data;
}

void interpretBirth(benchmark::State& state, bool warm) {
    const QByteArray bytes = birthBytes(kBirthMetrics);
    const auto profile = std::make_shared<SparkplugProfile>();
    const ProtocolTopic topic = *profile->matchTopic(QStringLiteral("spBv1.0/Plant/NBIRTH/Edge1"));
    ProtocolData kept(bytes, std::make_shared<PayloadMemo>());
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ProtocolData data = warm ? kept : ProtocolData(bytes, std::make_shared<PayloadMemo>());
        const auto interpretation = profile->interpret(topic, data);
        if (!interpretation || interpretation->sections.size() != 2 ||
            std::get<TableSection>(interpretation->sections[1]).rows.size() != 500) {
            failBench(state, "the birth was not interpreted whole");
        }
        benchmark::DoNotOptimize(interpretation);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double ms = seconds / double(state.iterations()) * 1000.0;
    state.counters["ms_per_birth"] = ms;
    state.counters["target_2ms_met"] = ms < 2.0 ? 1 : 0;
}

// A chip's summary of a birth, from new memos (the payload not read before),
// beside the whole interpretation of the same birth; each reports its time
// per birth. The largest birth the profile reads (20,000 metrics) is read;
// one of a million metrics (about 40 MB) is only counted and summed up as
// too large to show.
void summarizeBirth(benchmark::State& state, int metrics, bool whole) {
    const QByteArray bytes = birthBytes(metrics);
    const auto profile = std::make_shared<SparkplugProfile>();
    const ProtocolTopic topic = *profile->matchTopic(QStringLiteral("spBv1.0/Plant/NBIRTH/Edge1"));
    const bool shown = std::size_t(metrics + 1) <= SparkplugProfile::kMaxShownMetrics;
    const QString expected = shown ? QStringLiteral("BIRTH | edge node Edge1 | %1 metrics").arg(metrics + 1)
                                   : QStringLiteral("Too large to show: %1 metrics").arg(metrics + 1);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ProtocolData data(bytes, std::make_shared<PayloadMemo>());
        const auto result = whole ? profile->interpret(topic, data) : profile->summarize(topic, data);
        if (!result || !result->summary.startsWith(expected)) failBench(state, "the birth was not summarised");
        benchmark::DoNotOptimize(result);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["payload_MB"] = double(bytes.size()) / 1e6;
    state.counters["ms_per_birth"] = seconds / double(state.iterations()) * 1000.0;
}

void buildState(benchmark::State& state) {
    const MQTTMessageBuffer& b = buffer();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ProtocolData> data = freshData();
        const ProtocolRegistry registry = ProtocolRegistry::standard();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        SparkplugState<ReceivedMqttMessagePtr> live;
        qsizetype taken = 0;
        for (qsizetype i = 0; i < b.length(); ++i) {
            const ReceivedMqttMessagePtr& message = b.at(i);
            const auto match = registry.match(message->topic);
            if (match && live.add(*match, data[std::size_t(i)], message->receivedOn, message)) ++taken;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const auto node = std::dynamic_pointer_cast<const SparkplugNodeState<ReceivedMqttMessagePtr>>(
            live.entry(QStringLiteral("Plant/Edge1")));
        if (taken != b.length() || !node || node->messageCount != b.length() || node->metrics.size() != kDataMetrics + 1 ||
            node->seqGaps != 0) {
            failBench(state, "the state did not take every message");
        }
        // Decoded once: the memos hold the payloads the state read, and
        // asking again decodes nothing.
        for (std::size_t i = 0; i < data.size(); i += 997) {
            if (SparkplugProfile::payloadOf(data[i]) != SparkplugProfile::payloadOf(data[i]) || !SparkplugProfile::payloadOf(data[i]))
                failBench(state, "a payload was decoded twice");
        }
        data.clear();
        state.ResumeTiming();
    }
    state.counters["messages"] = double(b.length());
    state.counters["build_ms"] = seconds / double(state.iterations()) * 1000.0;
    state.counters["target_1000ms_met"] = seconds / double(state.iterations()) < 1.0 ? 1 : 0;
}

void checkMessages(benchmark::State& state, bool warm) {
    const MQTTMessageBuffer& b = buffer();
    const ProtocolRegistry registry = ProtocolRegistry::standard();
    std::vector<ProtocolData> kept = freshData();
    if (warm) {
        for (const auto& d : kept) SparkplugProfile::payloadOf(d);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 findings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ProtocolData> data = warm ? kept : freshData();
        auto checker = registry.profiles().back()->createChecker();
        state.ResumeTiming();
        findings = 0;
        for (qsizetype i = 0; i < b.length(); ++i) {
            const ReceivedMqttMessagePtr& message = b.at(i);
            const auto match = registry.match(message->topic);
            findings += qint64(checker->check(message->topic, *match, data[std::size_t(i)], now, false).size());
        }
        state.PauseTiming();
        data.clear();
        state.ResumeTiming();
    }
    if (findings != 0) failBench(state, "the clean stream gave findings");
    state.SetItemsProcessed(state.iterations() * b.length());
    state.counters["messages_per_s"] = benchmark::Counter(double(b.length()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["target_200k_per_s"] = 200000;
}

}  // namespace

BENCHMARK_CAPTURE(interpretBirth, cold, false)->Name("sparkplug/interpret/nbirth_1000/decode_and_interpret")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(interpretBirth, warm, true)->Name("sparkplug/interpret/nbirth_1000/cached_payload")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(summarizeBirth, summary_shown, 19'999, false)->Name("sparkplug/summarize/nbirth_20000")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(summarizeBirth, whole_shown, 19'999, true)->Name("sparkplug/interpret/nbirth_20000")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(summarizeBirth, summary, 1'000'000, false)->Name("sparkplug/summarize/nbirth_1000000")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(summarizeBirth, whole, 1'000'000, true)->Name("sparkplug/interpret/nbirth_1000000")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(buildState)->Name("sparkplug/state/build_from_100k_ndata")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(checkMessages, cold, false)->Name("sparkplug/checker/100k/decode_and_check")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(checkMessages, warm, true)->Name("sparkplug/checker/100k/cached_payloads")->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("targets: NBIRTH of 1,000 metrics interpreted in < 2 ms; state from 100,000 NDATA in < 1 s; "
                "checker >= 200,000 messages/s\n");
    return benchFailed() ? 1 : 0;
}

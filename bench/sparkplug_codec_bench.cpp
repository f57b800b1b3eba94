// Sparkplug B payload decoding and encoding: one 1,000-metric NBIRTH, and a
// stream of 10-metric NDATA payloads. Counters: bytes/s and payloads/s, and
// the heap allocations per payload and per metric (the output records need
// some: the metric list, names, text values, property sets; the reader
// itself should add none per field). bench/sparkplug_codec.py runs this beside python3-protobuf on
// the same bytes (--write-payloads DIR saves them).
//
// Fails (non-zero exit) when a decode or encode does not give back the
// whole payload.

#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "bench_check.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstdlib>
#include <cstring>

// Every heap allocation of the program, Qt's included, is counted: malloc,
// calloc and realloc are interposed in front of the C library's own.
extern "C" {
// glibc's own entry points. Calling these from the replacements below reaches the real allocator;
// calling malloc by its public name there would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}

namespace {

// It only grows, so a benchmark reads it before and after its loop and reports the difference.
long long allocations = 0;

}  // namespace

// The body must not allocate through malloc itself, or it would call itself. There is no matching
// free: the blocks come from the C library's allocator, so its own free releases them.
extern "C" void* malloc(std::size_t size) {
    ++allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    ++allocations;
    return __libc_calloc(n, size);
}
// A call counts as one allocation even when the block is resized in place.
extern "C" void* realloc(void* p, std::size_t size) {
    ++allocations;
    return __libc_realloc(p, size);
}

// Lies outside the unnamed namespace so that other translation units can link to it. main turns
// the flag into the exit code.
bool& benchFailed() {
    static bool failed = false;
    return failed;
}

namespace {

// Includes the rebirth metric, so the loop in nbirth adds 999 more.
constexpr int kBirthMetrics = 1000;
constexpr int kDataMetrics = 10;
constexpr int kDataPayloads = 1000;

// The value of metric i, by its type.
void setValue(SpbMetric& m, int i, int tick) {
    // The type depends on i alone, so an alias keeps in every data message the type its birth gave
    // it; tick changes only the value. For example, i = 7 at tick 0 is a Double of 20.5 + 1.75 =
    // 22.25.
    switch (i % 6) {
    case 0: m.datatype = 3, m.value = qint64(i * 7 - 3000 + tick); break;         // Int32
    case 1: m.datatype = 10, m.value = 20.5 + i * 0.25 + tick; break;              // Double
    case 2: m.datatype = 11, m.value = (i + tick) % 3 == 0; break;                 // Boolean
    case 3: m.datatype = 12, m.value = QStringLiteral("state %1").arg(i + tick); break;  // String
    // The shift binds tighter than the bitwise or, so the value is 2^40 plus the small number,
    // which does not fit in 32 bits.
    case 4: m.datatype = 4, m.value = qint64(1) << 40 | (i + tick); break;         // Int64
    default: m.datatype = 9, m.value = 0.5 * (i + tick); break;                    // Float
    }
}

// An edge node's birth: names, aliases, types, values; every tenth metric
// with engineering properties.
SpbPayload nbirth() {
    SpbPayload p;
    p.timestamp = 1700000000000;
    p.seq = 0;
    SpbMetric rebirth;
    rebirth.name = QStringLiteral("Node Control/Rebirth");
    rebirth.datatype = 11;
    rebirth.value = false;
    p.metrics.push_back(rebirth);
    // Starts at 1 because the rebirth metric, which gets no alias, already fills the first place.
    // The aliases therefore run from 1 to 999.
    for (int i = 1; i < kBirthMetrics; ++i) {
        SpbMetric m;
        m.name = QStringLiteral("Line %1/Station %2/Sensor %3").arg(i / 100).arg(i / 10).arg(i);
        m.alias = i;
        m.timestamp = 1700000000000 + i;
        setValue(m, i, 0);
        // Holds for i = 10, 20 and so on to 990, so 99 metrics carry properties.
        if (i % 10 == 0) {
            SpbPropertySet props;
            props.entries.insert(QStringLiteral("engUnit"), SpbPropertyValue{12, false, QStringLiteral("degC")});
            props.entries.insert(QStringLiteral("engLow"), SpbPropertyValue{10, false, -40.0});
            props.entries.insert(QStringLiteral("engHigh"), SpbPropertyValue{10, false, 125.0});
            m.properties = props;
        }
        p.metrics.push_back(m);
    }
    return p;
}

// A data message: ten metrics by alias with their type, timestamp and value.
SpbPayload ndata(int tick) {
    SpbPayload p;
    p.timestamp = 1700000000000 + tick;
    // Continues from the birth's sequence number 0: tick 0 gives 1, tick 254 gives 255, and tick
    // 255 wraps to 0.
    p.seq = (tick + 1) % 256;
    for (int k = 0; k < kDataMetrics; ++k) {
        // The remainder lies in 0 to 998, so the alias is one that nbirth declares. Within a
        // message the ten aliases differ, as k * 97 reaches at most 873, below 999: tick 0 gives
        // 1, 98, 195 and so on to 874.
        const int i = 1 + (tick * 37 + k * 97) % (kBirthMetrics - 1);
        SpbMetric m;
        m.alias = i;
        m.timestamp = 1700000000000 + tick;
        setValue(m, i, tick);
        p.metrics.push_back(m);
    }
    return p;
}

// Encoded once, on the first call. Callers fetch it before they read the allocation counter, so
// the setup stays out of the figures.
const QByteArray& birthBytes() {
    static const QByteArray bytes = SparkplugWriter::write(nbirth());
    return bytes;
}

const std::vector<SpbPayload>& dataPayloads() {
    static const std::vector<SpbPayload> payloads = [] {
        std::vector<SpbPayload> out;
        for (int t = 0; t < kDataPayloads; ++t) out.push_back(ndata(t));
        return out;
    }();
    return payloads;
}

// Entry i is the encoding of dataPayloads()[i]; encodeData relies on this shared order.
const std::vector<QByteArray>& dataBytes() {
    static const std::vector<QByteArray> bytes = [] {
        std::vector<QByteArray> out;
        for (const SpbPayload& p : dataPayloads()) out.push_back(SparkplugWriter::write(p));
        return out;
    }();
    return bytes;
}

// The allocation difference arrives by value, computed before the counters are filled in, so
// allocations made here are not part of it. With no payloads both ratios are reported as 0.
void report(benchmark::State& state, qint64 bytes, qint64 payloads, long long allocated, int metricsPerPayload) {
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(payloads);
    state.counters["allocs/payload"] = payloads ? double(allocated) / double(payloads) : 0;
    state.counters["allocs/metric"] = payloads ? double(allocated) / double(payloads * metricsPerPayload) : 0;
}

void decodeBirth(benchmark::State& state) {
    const QByteArray& bytes = birthBytes();
    qint64 payloads = 0;
    // Must come after birthBytes(), whose first call builds and encodes the whole birth.
    const long long before = allocations;
    for (auto _ : state) {
        SpbPayload p = SparkplugReader::read(bytes);
        if (p.metrics.size() != std::size_t(kBirthMetrics)) failBench(state, "the birth lost metrics");
        // Keeps the compiler from dropping a result that nothing else uses.
        benchmark::DoNotOptimize(p);
        ++payloads;
    }
    report(state, payloads * bytes.size(), payloads, allocations - before, kBirthMetrics);
    state.counters["bytes"] = double(bytes.size());
}

void encodeBirth(benchmark::State& state) {
    const SpbPayload payload = nbirth();
    // The reference size comes from the same nbirth() input through the same writer, so each
    // encoding in the loop must match it.
    const qint64 size = birthBytes().size();
    qint64 payloads = 0;
    const long long before = allocations;
    for (auto _ : state) {
        QByteArray bytes = SparkplugWriter::write(payload);
        if (bytes.size() != size) failBench(state, "the birth was written short");
        benchmark::DoNotOptimize(bytes);
        ++payloads;
    }
    report(state, payloads * size, payloads, allocations - before, kBirthMetrics);
}

void decodeData(benchmark::State& state) {
    const auto& stream = dataBytes();
    qint64 payloads = 0;
    qint64 bytes = 0;
    const long long before = allocations;
    for (auto _ : state) {
        // One iteration decodes the whole stream of 1,000 payloads, so the time shown is per pass,
        // while items per second counts single payloads.
        for (const QByteArray& b : stream) {
            SpbPayload p = SparkplugReader::read(b);
            if (p.metrics.size() != std::size_t(kDataMetrics)) failBench(state, "a data message lost metrics");
            benchmark::DoNotOptimize(p);
            bytes += b.size();
        }
        payloads += qint64(stream.size());
    }
    report(state, bytes, payloads, allocations - before, kDataMetrics);
}

void encodeData(benchmark::State& state) {
    const auto& payloads = dataPayloads();
    const auto& expected = dataBytes();
    qint64 count = 0;
    qint64 bytes = 0;
    const long long before = allocations;
    for (auto _ : state) {
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            QByteArray b = SparkplugWriter::write(payloads[i]);
            // Sizes vary between messages with their values, so each is compared with its own
            // reference, not with a common size.
            if (b.size() != expected[i].size()) failBench(state, "a data message was written short");
            benchmark::DoNotOptimize(b);
            bytes += b.size();
        }
        count += qint64(payloads.size());
    }
    report(state, bytes, count, allocations - before, kDataMetrics);
}

BENCHMARK(decodeBirth)->Name("sparkplug/decode/nbirth_1000")->Unit(benchmark::kMicrosecond);
BENCHMARK(encodeBirth)->Name("sparkplug/encode/nbirth_1000")->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeData)->Name("sparkplug/decode/ndata_10_stream")->Unit(benchmark::kMicrosecond);
BENCHMARK(encodeData)->Name("sparkplug/encode/ndata_10_stream")->Unit(benchmark::kMicrosecond);

bool writePayloads(const QString& dir) {
    QDir().mkpath(dir);
    QFile birth(dir + QStringLiteral("/nbirth_1000.bin"));
    if (!birth.open(QIODevice::WriteOnly) || birth.write(birthBytes()) != birthBytes().size()) return false;
    // The data stream as one file of length-prefixed payloads (4 bytes, little-endian).
    QFile data(dir + QStringLiteral("/ndata_10_stream.bin"));
    if (!data.open(QIODevice::WriteOnly)) return false;
    for (const QByteArray& b : dataBytes()) {
        // Converted first so that the raw copy of n has the same byte order on any host: a payload
        // of 300 bytes is preceded by 2C 01 00 00.
        const quint32 n = qToLittleEndian(quint32(b.size()));
        data.write(reinterpret_cast<const char*>(&n), 4);
        data.write(b);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The bound guarantees that a directory follows the option. As the last argument it is not
    // matched here, and the unrecognised-argument check below ends the run.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--write-payloads") != 0) continue;
        if (!writePayloads(QString::fromLocal8Bit(argv[i + 1]))) return 1;
        // Removes the option and its directory before the benchmark library parses the arguments,
        // as it would reject them. The bound also moves the closing null pointer: with argc 4 and
        // i = 1, argv[3] goes to 1 and argv[4] to 2. The benchmarks still run afterwards.
        for (int j = i; j + 2 < argc + 1; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        break;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return benchFailed() ? 1 : 0;
}

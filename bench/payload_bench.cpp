// Throughput of the payload tools on large payloads, beside nlohmann's own
// readers and plain zlib as peers. Bytes per second refer to the payload
// given to the operation (the decompressed size for gzip).

#include "app/common/utils/compact_json.h"
#include "app/common/utils/json_diff.h"
#include "app/common/utils/payload_decoding.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

namespace {

// The size unit of the inputs below, in bytes: the documents ask for one or ten of these, and
// binaryPayload() scales against it.
constexpr std::size_t kMiB = 1024 * 1024;

// A telemetry-like document: an array of records with numbers, texts,
// booleans, nested objects and short arrays, about `size` bytes as text.
ordered_json sampleDocument(std::size_t size) {
    // The fixed seed makes each call build the same records in the same order, so runs are
    // comparable and a larger document starts with the records of a smaller one.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> real(-1000, 1000);
    ordered_json records = ordered_json::array();
    // Running length of the compact text: 2 for the brackets, then each record's bytes plus a
    // comma. The loop stops once this reaches `size`, so the result overshoots by less than one
    // record.
    std::size_t length = 2;
    for (int i = 0; length < size; ++i) {
        ordered_json r;
        r["id"] = i;
        std::string device("sensor-");
        device += std::to_string(i % 977);
        r["device"] = device;
        r["temperature"] = real(random);
        r["ok"] = i % 3 != 0;
        // Every element here is a pair that starts with a text, so nlohmann reads the braces as an
        // object; the list in the next statement starts with a number and becomes an array.
        r["position"] = {{"lat", real(random) / 20}, {"lon", real(random) / 10}};
        r["samples"] = {int(random() % 100), int(random() % 100), int(random() % 100), real(random)};
        // Every fifth record holds a null. The others hold a text with quotes to escape and
        // multi-byte UTF-8, so readers can't stay on a plain ASCII path.
        r["note"] = i % 5 == 0 ? ordered_json(nullptr) : ordered_json("status \"nominal\" — ünïcode");
        // Measured before the move below, which leaves `r` without its content.
        length += r.dump().size() + 1;
        records.push_back(std::move(r));
    }
    return records;
}

// One wide object of about `size` bytes: member "m<i>" holds a small record.
ordered_json wideObject(std::size_t size) {
    // ordered_json keeps its members in insertion order and looks a key up by walking them, so
    // building this object slows down as it widens. That happens once, outside the timed loops.
    ordered_json object = ordered_json::object();
    std::size_t length = 2;
    for (int i = 0; length < size; ++i) {
        std::string key(1, 'm');
        key += std::to_string(i);
        std::string text("text ");
        text += std::to_string(i * 31);
        ordered_json value = {{"v", i}, {"t", text}, {"a", {i, i + 1}}};
        // The 4 stands for two quotes, a colon and a comma. Member m0 is {"v":0,"t":"text
        // 0","a":[0,1]}, 30 bytes, so it adds 2 + 4 + 30 = 36 and the length goes from 2 to 38.
        length += key.size() + 4 + value.dump().size();
        object[key] = std::move(value);
    }
    return object;
}

// Both overloads copy, so the result outlives the temporary that dump() or an encoder returned.
QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
QByteArray toBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// Compresses in a single deflate call. Adding 16 to the window bits makes zlib write a gzip header
// and trailer instead of its own format.
QByteArray gzipOf(const QByteArray& data) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this stream, so one call with Z_FINISH has room
    // to complete and no output loop is needed.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the worst-case buffer down to the bytes actually written; otherwise the payload would
    // end in zero bytes that are not part of the gzip stream.
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Built on first use and then shared. The benchmarks take the reference before their timed loop,
// so building is not measured and the decoder and its peers read identical bytes.
const QByteArray& jsonPayload() {
    static const QByteArray payload = toBytes(sampleDocument(kMiB).dump());
    return payload;
}

// The same kind of document in a binary form, sized to about 1 MiB.
template <typename Encode>
QByteArray binaryPayload(Encode encode) {
    // A trial encoding shows how far the format shrinks the text, and the requested text size is
    // scaled by the inverse. If 1 MiB of text encoded to 0.8 MiB, the second document would be
    // asked for at 1 / 0.8 = 1.25 MiB of text and encode to about 1 MiB.
    const std::size_t probe = encode(sampleDocument(kMiB)).size();
    return toBytes(encode(sampleDocument(std::size_t(double(kMiB) * double(kMiB) / double(probe)))));
}

const QByteArray& cborPayload() {
    static const QByteArray payload = binaryPayload([](const ordered_json& v) { return ordered_json::to_cbor(v); });
    return payload;
}

const QByteArray& messagePackPayload() {
    static const QByteArray payload = binaryPayload([](const ordered_json& v) { return ordered_json::to_msgpack(v); });
    return payload;
}

// Kept apart from the compressed form because the gzip benchmarks need its size for their
// throughput and the zlib peer for its output buffer.
const QByteArray& gzipText() {
    static const QByteArray text = toBytes(sampleDocument(10 * kMiB).dump());
    return text;
}

const QByteArray& gzipPayload() {
    static const QByteArray payload = gzipOf(gzipText());
    return payload;
}

// Call this after the timed loop, when the iteration count is final: the library wants the total
// over all iterations, not the bytes of one. The counter beside it is the size of a single
// payload.
void setBytes(benchmark::State& state, qsizetype bytes) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.counters["payload_KiB"] = double(bytes) / 1024;
}

void BM_DecodeJson(benchmark::State& state) {
    const QByteArray& payload = jsonPayload();
    for (auto _ : state) {
        // With `automatic` the decoder has to recognise the format itself, so detection is part of
        // the time. The check below keeps a fallback to some other format from being reported as
        // JSON speed.
        DecodedPayload d = PayloadDecoding::decode(payload, PayloadDecoder::automatic);
        if (!d.isJson) state.SkipWithError("not recognised");
        benchmark::DoNotOptimize(d);
    }
    setBytes(state, payload.size());
}

// The closest peer: it builds the same ordered value type. The result is destroyed inside the loop
// here as in the decoder's benchmark, so both times include freeing it.
void BM_Peer_NlohmannOrderedJsonParse(benchmark::State& state) {
    const QByteArray& payload = jsonPayload();
    for (auto _ : state) {
        auto v = ordered_json::parse(payload.constData(), payload.constData() + payload.size());
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, payload.size());
}

// The same text read into nlohmann's default type, whose objects are sorted maps; the difference
// from the ordered peer shows what the object container costs.
void BM_Peer_NlohmannJsonParse(benchmark::State& state) {
    const QByteArray& payload = jsonPayload();
    for (auto _ : state) {
        auto v = nlohmann::json::parse(payload.constData(), payload.constData() + payload.size());
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, payload.size());
}

void BM_IsUtf8(benchmark::State& state) {
    const QByteArray& payload = jsonPayload();
    for (auto _ : state) benchmark::DoNotOptimize(PayloadDecoding::isUtf8(payload));
    setBytes(state, payload.size());
}

void BM_DecodeCbor(benchmark::State& state) {
    const QByteArray& payload = cborPayload();
    for (auto _ : state) {
        // The format is named, so unlike the JSON case no detection is asked for, and a failed
        // decode shows in `error`.
        DecodedPayload d = PayloadDecoding::decode(payload, PayloadDecoder::cbor);
        if (d.error) state.SkipWithError(d.error->toStdString().c_str());
        benchmark::DoNotOptimize(d);
    }
    setBytes(state, payload.size());
}

void BM_Peer_NlohmannFromCbor(benchmark::State& state) {
    const QByteArray& payload = cborPayload();
    for (auto _ : state) {
        auto v = ordered_json::from_cbor(payload.constData(), payload.constData() + payload.size());
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, payload.size());
}

void BM_DecodeMessagePack(benchmark::State& state) {
    const QByteArray& payload = messagePackPayload();
    for (auto _ : state) {
        DecodedPayload d = PayloadDecoding::decode(payload, PayloadDecoder::messagePack);
        if (d.error) state.SkipWithError(d.error->toStdString().c_str());
        benchmark::DoNotOptimize(d);
    }
    setBytes(state, payload.size());
}

void BM_Peer_NlohmannFromMsgpack(benchmark::State& state) {
    const QByteArray& payload = messagePackPayload();
    for (auto _ : state) {
        auto v = ordered_json::from_msgpack(payload.constData(), payload.constData() + payload.size());
        benchmark::DoNotOptimize(v);
    }
    setBytes(state, payload.size());
}

void BM_Gunzip10MiB(benchmark::State& state) {
    const QByteArray& payload = gzipPayload();
    for (auto _ : state) {
        QByteArray out = PayloadDecoding::gunzip(payload);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, gzipText().size());
}

// Unpacking and reading the JSON inside, in one call. Set beside the plain gunzip benchmark on the
// same payload, it shows how much of the time goes to the steps after decompression.
void BM_DecodeGzipJson10MiB(benchmark::State& state) {
    const QByteArray& payload = gzipPayload();
    for (auto _ : state) {
        DecodedPayload d = PayloadDecoding::decode(payload, PayloadDecoder::gzip);
        if (!d.isJson) state.SkipWithError("not recognised");
        benchmark::DoNotOptimize(d);
    }
    setBytes(state, gzipText().size());
}

void BM_Peer_ZlibUncompress10MiB(benchmark::State& state) {
    const QByteArray& payload = gzipPayload();
    const QByteArray& text = gzipText();
    // Allocated once at the known final size, so the peer neither allocates nor grows its output
    // while timed: a lower bound for unpacking.
    QByteArray out(text.size(), '\0');
    for (auto _ : state) {
        z_stream zs{};
        inflateInit2(&zs, 16 + MAX_WBITS);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData()));
        zs.avail_in = uInt(payload.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        // Z_FINISH in one call works because the buffer holds the whole text. Setting up and
        // ending the stream stay inside the loop, as each payload needs its own.
        inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, text.size());
}

// Two versions of one object, with `bytes` as the compact text size of the current one, the figure
// the diff throughputs refer to.
struct DiffInput {
    ordered_json oldValue;
    ordered_json currentValue;
    qsizetype bytes;
};

// A 1 MiB object against a copy with every tenth member changed, every
// 50th removed and some added.
const DiffInput& diffInput() {
    static const DiffInput input = [] {
        DiffInput in;
        in.oldValue = wideObject(kMiB);
        in.currentValue = in.oldValue;
        // Counts the members while walking them. Insertion order is kept, so position i is member
        // "m<i>", and after the loop `i` is the number of members, which bounds the removals.
        int i = 0;
        for (auto& [key, value] : in.currentValue.items()) {
            if (i % 10 == 0) value["v"] = -i;
            ++i;
        }
        // Removed by key and only after the walk, since erasing shifts the members behind. Members
        // 0, 50, 100 … were also changed above, so of each fifty, four changed ones remain: 10,
        // 20, 30 and 40 in the first.
        for (int k = 0; k < i; k += 50) in.currentValue.erase(std::string(1, 'm') + std::to_string(k));
        // These keys can't meet an existing "m<i>", so each is a true addition at the end of the
        // object.
        for (int k = 0; k < 100; ++k) in.currentValue[std::string("added") + std::to_string(k)] = k;
        in.bytes = qsizetype(in.currentValue.dump().size());
        return in;
    }();
    return input;
}

void BM_JsonDiffLines(benchmark::State& state) {
    const DiffInput& in = diffInput();
    for (auto _ : state) {
        auto lines = JsonDiff::lines(in.oldValue, in.currentValue, JsonDiffSide::current, true);
        benchmark::DoNotOptimize(lines);
    }
    setBytes(state, in.bytes);
}

void BM_JsonDiffCompare(benchmark::State& state) {
    const DiffInput& in = diffInput();
    for (auto _ : state) {
        auto changes = JsonDiff::compare(in.oldValue, in.currentValue);
        benchmark::DoNotOptimize(changes);
    }
    setBytes(state, in.bytes);
}

// The two values are equal, so no early difference can end the comparison. The copy is made before
// the loop to keep its cost out of the time.
void BM_JsonDiffEqual(benchmark::State& state) {
    const DiffInput& in = diffInput();
    const ordered_json copy = in.oldValue;
    for (auto _ : state) benchmark::DoNotOptimize(JsonDiff::equal(in.oldValue, copy));
    setBytes(state, in.bytes);
}

// A map whose key is a map whose key is a map … `levels` deep, the
// innermost key the text "k", every value 1: in CBOR (`cbor`) or
// MessagePack. Each level adds two bytes.
QByteArray nestedKeys(bool cbor, int levels) {
    // One-entry map heads come first, then the innermost key, then one value per level, closing
    // from the inside out. Two levels in CBOR give a1 a1 61 6b 01 01, that is {{"k": 1}: 1}: 2 ×
    // levels + 2 bytes.
    QByteArray data(levels, cbor ? '\xa1' : '\x81');
    data += cbor ? "\x61k" : "\xa1k";
    data += QByteArray(levels, '\x01');
    return data;
}

// About 1 KiB: a list of eight such maps, 60 levels each.
QByteArray nestedKeysKiB(bool cbor) {
    // The first byte is the head of an eight-element list in either format and must match the
    // loop's count. With 60 levels a map takes 122 bytes, so the payload is 1 + 8 × 122 = 977
    // bytes.
    QByteArray data = cbor ? QByteArray("\x88") : QByteArray("\x98");
    for (int i = 0; i < 8; ++i) data += nestedKeys(cbor, 60);
    return data;
}

// Decoding time, and the size of the decoded value's compact text beside
// the payload's: both stay linear in the number of levels.
void decodeNestedKeys(benchmark::State& state, const QByteArray& payload, PayloadDecoder decoder) {
    std::size_t textBytes = 0;
    for (auto _ : state) {
        DecodedPayload d = PayloadDecoding::decode(payload, decoder);
        if (d.error) {
            state.SkipWithError(d.error->toStdString().c_str());
            // Leaving here also keeps the line below from reading a decoded value that a failed
            // decode did not deliver.
            break;
        }
        // Runs within the timed loop, so the measured time covers writing the compact text as well
        // as decoding.
        textBytes = CompactJson::write(*d.json).size();
        benchmark::DoNotOptimize(d);
    }
    state.counters["payload_bytes"] = double(payload.size());
    state.counters["text_bytes"] = double(textBytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * payload.size());
}

// The argument given at registration is the number of levels.
void BM_DecodeCborNestedKeys(benchmark::State& state) {
    decodeNestedKeys(state, nestedKeys(true, int(state.range(0))), PayloadDecoder::cbor);
}

void BM_DecodeMessagePackNestedKeys(benchmark::State& state) {
    decodeNestedKeys(state, nestedKeys(false, int(state.range(0))), PayloadDecoder::messagePack);
}

// The most that keys inside keys cost: 200 levels (the readers' limit)
// around an innermost key text of 64 KiB, whose text every level copies
// once into its own.
void BM_DecodeCborNestedKeysAroundLargeText(benchmark::State& state) {
    const int levels = int(state.range(0));
    QByteArray payload(levels, '\xa1');
    payload += QByteArray::fromHex("7a00010000");  // a text of 65,536 bytes
    // Its length must equal the one in the head above, or the map values that follow would be read
    // at the wrong place. With 200 levels the payload is 200 + 5 + 65,536 + 200 = 65,941 bytes.
    payload += QByteArray(65536, 'k');
    payload += QByteArray(levels, '\x01');
    decodeNestedKeys(state, payload, PayloadDecoder::cbor);
}

void BM_DecodeCborNestedKeys1KiB(benchmark::State& state) {
    decodeNestedKeys(state, nestedKeysKiB(true), PayloadDecoder::cbor);
}

void BM_DecodeMessagePackNestedKeys1KiB(benchmark::State& state) {
    decodeNestedKeys(state, nestedKeysKiB(false), PayloadDecoder::messagePack);
}

}  // namespace

BENCHMARK(BM_DecodeJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_NlohmannOrderedJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_NlohmannJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCbor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_NlohmannFromCbor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMessagePack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_NlohmannFromMsgpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gunzip10MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGzipJson10MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_ZlibUncompress10MiB)->Unit(benchmark::kMillisecond);
// Each Arg is a separate run with that many levels, so growth can be read from one run to the
// next.
BENCHMARK(BM_DecodeCborNestedKeys)->Arg(24)->Arg(28)->Arg(60)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMessagePackNestedKeys)->Arg(24)->Arg(28)->Arg(60)->Arg(200)->Unit(benchmark::kMicrosecond);
// One level gives the cost of the large text alone; 200 levels show what the repeated copying
// adds.
BENCHMARK(BM_DecodeCborNestedKeysAroundLargeText)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCborNestedKeys1KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMessagePackNestedKeys1KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonDiffLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDiffCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDiffEqual)->Unit(benchmark::kMillisecond);

// Supplies main(), which runs the benchmarks registered above. Payloads are built on first use, so
// a filtered run prepares only what it needs.
BENCHMARK_MAIN();

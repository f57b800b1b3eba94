// libFuzzer target for the Sparkplug B payload reader. Any bytes either
// decode or fail with a SparkplugFormatException whose offset lies inside
// the input; nothing may crash, hang or read out of bounds. A decoded
// payload is re-typed, written again and read back: what the writer writes
// always reads, and after one round reading and writing again gives the
// same bytes.
#include "app/protocol/sparkplug/sparkplug_format_exception.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "sparkplug fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    SpbPayload payload;
    try {
        payload = SparkplugReader::read(input);
    } catch (const SparkplugFormatException& e) {
        check(e.offset() >= 0 && e.offset() <= input.size(), "error offset outside the input");
        check(e.input() == input, "error without its input");
        return 0;
    }

    int next = int(size);
    for (const SpbMetric& metric : payload.metrics) {
        SpbMetric typed = metric;
        SparkplugReader::retype(typed, SpbDataType(next++ % SpbDataTypes::count));
        (void)SparkplugReader::dateTimeOf(typed.value);
    }

    QByteArray written;
    try {
        written = SparkplugWriter::write(payload);
    } catch (const TypeError&) {
        return 0;  // a value of another kind than its type: the writer refuses it
    }
    // What the writer writes always reads. Integers outside their type's
    // range (a UInt16 of 2^40) come back cut to the type, so the first
    // round may change them; from then on, reading and writing again
    // gives the same bytes.
    QByteArray rewritten;
    try {
        const SpbPayload again = SparkplugReader::read(written);
        check(again.metrics.size() == payload.metrics.size(), "metrics lost in writing");
        rewritten = SparkplugWriter::write(again);
        check(SparkplugWriter::write(SparkplugReader::read(rewritten)) == rewritten,
              "writing what was read back does not settle");
    } catch (const VlmError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        check(false, "the writer's bytes do not read and write back");
    }
    return 0;
}

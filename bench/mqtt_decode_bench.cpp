// Decode throughput of a stream of small PUBLISH packets: framing and PUBLISH
// decoding alone, and the whole receive path up to the message records.
#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_frame_reader.h"
#include "app/mqtt/codec/mqtt_packet.h"
#include "app/mqtt/received_mqtt_message.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kPacketsPerRead = 400;  // about 50 KB per read with 100-byte payloads

QByteArray streamOf(int payloadSize, MqttProtocolLevel level) {
    QByteArray stream;
    for (int i = 0; i < kPacketsPerRead; ++i) {
        MqttPublishPacket p;
        // The topic repeats every 16 packets and the payload letter every 26, so packet 17 goes to
        // load/sensor/1 filled with 'r'.
        p.topic = QStringLiteral("load/sensor/%1").arg(i % 16);
        p.payload = QByteArray(payloadSize, char('a' + i % 26));
        stream += MqttPacketCodec::encode(p, level);
    }
    return stream;
}

void decodePublishStream(benchmark::State& state) {
    const int payloadSize = int(state.range(0));
    // Any nonzero second argument selects v5. The same level must encode and decode the stream,
    // because a v5 PUBLISH carries a property section that v3.1.1 lacks.
    const auto level = state.range(1) ? MqttProtocolLevel::v5 : MqttProtocolLevel::v311;
    const QByteArray stream = streamOf(payloadSize, level);
    qint64 packets = 0;
    for (auto _ : state) {
        // A fresh reader each round starts at the head of the stream; its construction and the
        // append are timed too.
        MqttFrameReader reader;
        reader.append(stream);
        MqttFrame frame;
        while (reader.next(frame)) {
            // The byte reader covers this frame's body alone; the flags travel separately because
            // QoS, retain and duplicate sit in the fixed header.
            MqttByteReader r(reader.buffer(), frame.bodyOffset, frame.bodyLength);
            MqttPublishPacket p = MqttPublishPacket::decode(r, frame.flags(), level);
            benchmark::DoNotOptimize(p);
            ++packets;
        }
    }
    state.SetItemsProcessed(packets);
    // Counts whole packets, headers and topics included, not just payload.
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
}
BENCHMARK(decodePublishStream)->ArgNames({"payload", "v5"})->Args({20, 0})->Args({100, 0})->Args({100, 1});

// Framing, decoding and the shared message records of one batch.
void decodeToMessages(benchmark::State& state) {
    const QByteArray stream = streamOf(100, MqttProtocolLevel::v311);
    qint64 packets = 0;
    QList<ReceivedMqttMessagePtr> batch;
    batch.reserve(kPacketsPerRead);
    for (auto _ : state) {
        // Keeps the reserved capacity but releases the last round's records, so freeing up to 400
        // messages is part of the timed work.
        batch.clear();
        MqttFrameReader reader;
        reader.append(stream);
        MqttFrame frame;
        while (reader.next(frame)) {
            MqttByteReader r(reader.buffer(), frame.bodyOffset, frame.bodyLength);
            MqttPublishPacket p = MqttPublishPacket::decode(r, frame.flags(), MqttProtocolLevel::v311);
            auto m = std::make_shared<ReceivedMqttMessage>();
            // Topic and payload are moved out of the packet, which must not be read for them
            // afterwards.
            m->topic = std::move(p.topic);
            m->payload = std::move(p.payload);
            m->qos = static_cast<MqttQos>(p.qos);
            m->retain = p.retain;
            batch.append(std::move(m));
            ++packets;
        }
        benchmark::DoNotOptimize(batch);
    }
    state.SetItemsProcessed(packets);
}
BENCHMARK(decodeToMessages);

}  // namespace

BENCHMARK_MAIN();

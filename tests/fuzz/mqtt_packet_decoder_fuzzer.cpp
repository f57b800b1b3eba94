// libFuzzer target for the MQTT packet decoder: any bytes, cut into chunks of
// any size, must either decode or raise MqttMalformedPacket; never crash,
// hang or read out of bounds. A decoded packet must survive encode → decode
// unchanged, and a PUBLISH decoded through the receive thread's topic cache
// (one per stream, as per connection) must come out as without it.
#include "app/mqtt/codec/mqtt_byte_reader.h"
#include "app/mqtt/codec/mqtt_frame_reader.h"
#include "app/mqtt/codec/mqtt_malformed_packet.h"
#include "app/mqtt/codec/mqtt_packet.h"
#include "app/mqtt/codec/mqtt_publish_packet.h"
#include "app/mqtt/codec/mqtt_topic_cache.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the protocol level and the chunk size of the stream.
    const auto level = (data[0] & 0x80) ? MqttProtocolLevel::v5 : MqttProtocolLevel::v311;
    const qsizetype chunk = (data[0] & 0x7f) + 1;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    MqttFrameReader reader(1 << 20);
    MqttTopicCache topics;
    try {
        for (qsizetype pos = 0; pos < stream.size(); pos += chunk) {
            reader.append(stream.mid(pos, chunk));
            MqttFrame frame;
            while (reader.next(frame)) {
                MqttPacket packet;
                bool decoded = true;
                try {
                    packet = MqttPacketCodec::decode(frame, reader.buffer(), level);
                } catch (const MqttMalformedPacket&) {
                    decoded = false;
                }
                if (frame.type() == MqttPacketType::publish) {
                    MqttByteReader body(reader.buffer(), frame.bodyOffset, frame.bodyLength);
                    bool cachedFailed = false;
                    MqttPublishPacket cached;
                    try {
                        cached = MqttPublishPacket::decode(body, frame.flags(), level, &topics);
                    } catch (const MqttMalformedPacket&) {
                        cachedFailed = true;
                    }
                    const auto* plain = decoded ? std::get_if<MqttPublishPacket>(&packet) : nullptr;
                    if (cachedFailed != (plain == nullptr)) std::abort();
                    if (plain && !(*plain == cached)) std::abort();
                }
                if (!decoded) continue;
                (void)MqttPacketCodec::describe(packet);
                const QByteArray again = MqttPacketCodec::encode(packet, level);
                MqttFrameReader check;
                check.append(again);
                MqttFrame f;
                if (!check.next(f)) std::abort();
                const MqttPacket back = MqttPacketCodec::decode(f, check.buffer(), level);
                if (!(back == packet)) std::abort();
            }
        }
    } catch (const MqttMalformedPacket&) {
        // A broken stream: the connection would be closed here.
    }
    return 0;
}

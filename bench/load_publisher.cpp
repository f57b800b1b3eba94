// A fast MQTT 3.1.1 load publisher for the end-to-end benchmarks, written on
// plain POSIX sockets so that it shares no code with the receiver it loads:
// QoS 0 PUBLISH packets with payloads of a given size on <prefix>/<n> for
// n = 0 … topics-1 in turn, optionally paced to a rate.
//   load_publisher <host> <port> <client id> <count> <topics> <payload bytes> [messages/s] [prefix] [first topic offset] [json|nested|spb-birth|spb-data|vda-state]
// With "json" each payload is a JSON object {"n":<number>,"v":"xx…"} of the
// given size (at least 23 bytes).
// With "nested" the topics are levels of ten, as a plant names its sensors:
// <prefix>/site-<n / 1000>/line-<n / 100 % 10>/cell-<n / 10 % 10>/<n>.
// With "spb-birth" or "spb-data" it is a Sparkplug B edge-node load, encoded
// here by hand (the few protobuf fields it needs): <topics> edge nodes
// "Node-<offset + n>" of the group <prefix>, each with <payload bytes>
// Double metrics "Area-<a>/Machine-<m>/Value-<i>" by alias i (plus bdSeq and
// "Node Control/Rebirth").
//   spb-birth: one NBIRTH (seq 0) per node, on spBv1.0/<group>/NBIRTH/<node>;
//              <count> is ignored and the births are the count sent.
//   spb-data:  <count> NDATA on spBv1.0/<group>/NDATA/<node>, the nodes in
//              turn, each of 10 metrics by alias, each node's seq running
//              1 … 255, 0, 1 … as after its birth; the payload timestamp is
//              the time of sending.
// With "vda-state" it is a VDA 5050 (version 2) fleet: <topics> robots
// "R-<offset + n>" of the manufacturer "Bench", each message a state of
// about 600 bytes on <prefix>/v2/Bench/R-<n>/state, the robots in turn
// (<payload bytes> is ignored); each state carries the running number as
// its headerId and a position on the map "hall" that moves on with every
// round of the robots.
// Prints "sent <count> in <seconds> s" when done.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void putLength(std::string& out, std::size_t length) {
    do {
        unsigned char byte = length % 128;
        length /= 128;
        if (length > 0) byte |= 0x80;
        out.push_back(char(byte));
    } while (length > 0);
}

void putString(std::string& out, const std::string& s) {
    out.push_back(char(s.size() >> 8));
    out.push_back(char(s.size() & 0xFF));
    out += s;
}

// --- Sparkplug B payloads (protobuf wire format) ---

void putVarint(std::string& out, unsigned long long v) {
    while (v >= 0x80) {
        out.push_back(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

void putKey(std::string& out, int field, int wireType) { putVarint(out, (unsigned long long)(field << 3 | wireType)); }

void putBytesField(std::string& out, int field, const std::string& bytes) {
    putKey(out, field, 2);
    putVarint(out, bytes.size());
    out += bytes;
}

void putDoubleField(std::string& out, int field, double value) {
    putKey(out, field, 1);
    char bytes[8];
    std::memcpy(bytes, &value, 8);  // little-endian hosts only, as protobuf's fixed64
    out.append(bytes, 8);
}

// Metric fields: name 1, alias 2, datatype 4, long_value 11, double_value 13,
// boolean_value 14. Payload fields: timestamp 1, metrics 2, seq 3.
constexpr int kInt64 = 4;
constexpr int kDouble = 10;
constexpr int kBoolean = 11;
constexpr int kDataMetrics = 10;
// Milliseconds since 1970 take six varint bytes from 1971 to 2109, so a
// payload's timestamp can be rewritten in place.
constexpr std::size_t kTimestampBytes = 6;

unsigned long long nowMs() {
    return (unsigned long long)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void putTimestamp(std::string& out, std::size_t at, unsigned long long ms) {
    for (std::size_t i = 0; i < kTimestampBytes; ++i) {
        out[at + i] = char((ms & 0x7F) | (i + 1 < kTimestampBytes ? 0x80 : 0));
        ms >>= 7;
    }
}

std::string metricName(int i) {
    return "Area-" + std::to_string(i % 10) + "/Machine-" + std::to_string(i % 100) + "/Value-" + std::to_string(i);
}

// A payload: the timestamp first (its varint at `timestampAt`), then the
// metrics, then seq.
std::string spbPayload(const std::vector<std::string>& metrics, int seq, std::size_t& timestampAt) {
    std::string out;
    putKey(out, 1, 0);
    timestampAt = out.size();
    out.append(kTimestampBytes, '\0');
    putTimestamp(out, timestampAt, nowMs());
    for (const std::string& m : metrics) putBytesField(out, 2, m);
    putKey(out, 3, 0);
    putVarint(out, (unsigned long long)seq);
    return out;
}

// A named metric whose value is 0 (or false) in a varint field.
std::string zeroMetric(const std::string& name, unsigned long long datatype, int valueField) {
    std::string m;
    putBytesField(m, 1, name);
    putKey(m, 4, 0);
    putVarint(m, datatype);
    putKey(m, valueField, 0);
    putVarint(m, 0);
    return m;
}

std::string birthPayload(int metricCount, std::size_t& timestampAt) {
    std::vector<std::string> metrics;
    metrics.push_back(zeroMetric("bdSeq", kInt64, 11));
    metrics.push_back(zeroMetric("Node Control/Rebirth", kBoolean, 14));
    std::string m;
    for (int i = 0; i < metricCount; ++i) {
        m.clear();
        putBytesField(m, 1, metricName(i));
        putKey(m, 2, 0);
        putVarint(m, (unsigned long long)i);
        putKey(m, 4, 0);
        putVarint(m, kDouble);
        putDoubleField(m, 13, double(i));
        metrics.push_back(m);
    }
    return spbPayload(metrics, 0, timestampAt);
}

// The data payload of one seq value: 10 metrics by alias, spread over the
// node's metrics so that every metric changes within 256 messages when the
// node has fewer than 2,560 of them.
std::string dataPayload(int seq, int metricCount, std::size_t& timestampAt) {
    std::vector<std::string> metrics;
    for (int k = 0; k < kDataMetrics; ++k) {
        const int slot = seq * kDataMetrics + k;
        const int alias = int((long long)slot * 7 % metricCount);
        std::string m;
        putKey(m, 2, 0);
        putVarint(m, (unsigned long long)alias);
        putKey(m, 4, 0);
        putVarint(m, kDouble);
        putDoubleField(m, 13, alias + 0.25 * slot);
        metrics.push_back(m);
    }
    return spbPayload(metrics, seq, timestampAt);
}

// A QoS 0 PUBLISH of a payload; `at` is moved to its place in the packet.
std::string publishPacket(const std::string& topic, const std::string& payload, std::size_t& at) {
    std::string p(1, char(0x30));
    putLength(p, 2 + topic.size() + payload.size());
    putString(p, topic);
    at += p.size();
    p += payload;
    return p;
}

// A robot's state; `at` is moved to its headerId (10 characters, padded
// with spaces as JSON allows) and the x coordinate follows 10 characters
// later as `xAt`.
std::string vdaStatePacket(const std::string& prefix, long long robot, std::size_t& at, std::size_t& xAt) {
    const std::string serial = "R-" + std::to_string(robot);
    std::string payload = "{\"headerId\":";
    const std::size_t headerAt = payload.size();
    payload += "         0,\"timestamp\":\"2024-05-01T12:00:00.000Z\",\"version\":\"2.0.0\",\"manufacturer\":\"Bench\","
               "\"serialNumber\":\"" + serial + "\",\"agvPosition\":{\"x\":";
    const std::size_t xOffset = payload.size();
    payload += "       0.0,\"y\":" + std::to_string(robot % 1000) + "." + std::to_string(robot / 1000 % 10) +
               ",\"theta\":0.0,\"mapId\":\"hall\",\"positionInitialized\":true},"
               "\"orderId\":\"order-" + std::to_string(robot) + "\",\"orderUpdateId\":1,\"lastNodeId\":\"n1\","
               "\"lastNodeSequenceId\":2,\"nodeStates\":[],\"edgeStates\":[],\"driving\":true,"
               "\"operatingMode\":\"AUTOMATIC\",\"actionStates\":[],"
               "\"batteryState\":{\"batteryCharge\":" + std::to_string(20 + robot % 80) + ".5,\"charging\":false},"
               "\"errors\":[],\"safetyState\":{\"eStop\":\"NONE\",\"fieldViolation\":false}}";
    std::size_t packetAt = 0;
    std::string packet = publishPacket(prefix + "/v2/Bench/" + serial + "/state", payload, packetAt);
    at = packetAt + headerAt;
    xAt = packetAt + xOffset;
    return packet;
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: load_publisher <host> <port> <client id> <count> <topics> <payload bytes> [messages/s] [prefix] [offset] [json|nested|spb-birth|spb-data|vda-state]\n");
        return 2;
    }
    const char* host = argv[1];
    const int port = std::atoi(argv[2]);
    const std::string clientId = argv[3];
    const long long count = std::atoll(argv[4]);
    const int topics = std::atoi(argv[5]);
    const int payloadBytes = std::atoi(argv[6]);
    const double rate = argc > 7 ? std::atof(argv[7]) : 0;
    const std::string prefix = argc > 8 ? argv[8] : "load";
    const long long offset = argc > 9 ? std::atoll(argv[9]) : 0;
    const std::string mode = argc > 10 ? argv[10] : "";
    const bool json = mode == "json";
    const bool nested = mode == "nested";
    const bool spbBirth = mode == "spb-birth";
    const bool spbData = mode == "spb-data";
    const bool vdaState = mode == "vda-state";
    if ((spbBirth || spbData) && (topics < 1 || payloadBytes < 1)) {
        std::fprintf(stderr, "load_publisher: a Sparkplug load needs at least one node and one metric\n");
        return 2;
    }
    if (vdaState && topics < 1) {
        std::fprintf(stderr, "load_publisher: a VDA 5050 load needs at least one robot\n");
        return 2;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // CONNECT: protocol "MQTT" level 4, clean session, keep-alive 60 s.
    std::string body;
    putString(body, "MQTT");
    body.push_back(4);
    body.push_back(0x02);
    body.push_back(0);
    body.push_back(60);
    putString(body, clientId);
    std::string connect(1, char(0x10));
    putLength(connect, body.size());
    connect += body;
    if (!sendAll(fd, connect.data(), connect.size())) return 1;
    unsigned char connack[4];
    std::size_t got = 0;
    while (got < 4) {
        const ssize_t n = ::recv(fd, connack + got, 4 - got, 0);
        if (n <= 0) return 1;
        got += std::size_t(n);
    }
    if (connack[0] != 0x20 || connack[3] != 0) {
        std::fprintf(stderr, "refused\n");
        return 1;
    }

    // The packets, made once; `patchAt` is where a packet's running number
    // (or, for Sparkplug, its timestamp) is rewritten before it is sent, and
    // `packetOf` picks the packet of the n-th message.
    std::vector<std::string> packets;
    std::vector<std::size_t> patchAt;
    std::vector<std::size_t> xAt;
    long long total = count;
    if (vdaState) {
        for (int t = 0; t < topics; ++t) {
            std::size_t at = 0, x = 0;
            packets.push_back(vdaStatePacket(prefix, offset + t, at, x));
            patchAt.push_back(at);
            xAt.push_back(x);
        }
    } else if (spbBirth) {
        total = topics;
        for (int t = 0; t < topics; ++t) {
            std::size_t at = 0;
            const std::string payload = birthPayload(payloadBytes, at);
            packets.push_back(publishPacket("spBv1.0/" + prefix + "/NBIRTH/Node-" + std::to_string(offset + t), payload, at));
            patchAt.push_back(at);
        }
    } else if (spbData) {
        // Node t's packet for seq s at t * 256 + s.
        for (int t = 0; t < topics; ++t) {
            const std::string topic = "spBv1.0/" + prefix + "/NDATA/Node-" + std::to_string(offset + t);
            for (int seq = 0; seq < 256; ++seq) {
                std::size_t at = 0;
                const std::string payload = dataPayload(seq, payloadBytes, at);
                packets.push_back(publishPacket(topic, payload, at));
                patchAt.push_back(at);
            }
        }
    } else {
        // One PUBLISH per topic; the first bytes of each payload carry a
        // running number.
        for (int t = 0; t < topics; ++t) {
            const long long n = offset + t;
            const std::string topic =
                nested ? prefix + "/site-" + std::to_string(n / 1000) + "/line-" + std::to_string(n / 100 % 10) +
                             "/cell-" + std::to_string(n / 10 % 10) + "/" + std::to_string(n)
                       : prefix + "/" + std::to_string(n);
            std::string p(1, char(0x30));
            putLength(p, 2 + topic.size() + std::size_t(payloadBytes));
            putString(p, topic);
            if (json && payloadBytes >= 23) {
                p += "{\"n\":";
                patchAt.push_back(p.size());
                p += "0000000000,\"v\":\"";
                p.append(std::size_t(payloadBytes - 23), 'x');
                p += "\"}";
            } else {
                patchAt.push_back(p.size());
                p.append(std::size_t(payloadBytes), 'x');
            }
            packets.push_back(std::move(p));
        }
    }
    const auto packetOf = [&](long long n) -> std::size_t {
        if (spbData) {
            // The n-th message goes to node n % topics, whose m-th data
            // message (m = n / topics) follows its birth's seq 0.
            const long long m = n / topics;
            return std::size_t((n % topics) * 256 + (m + 1) % 256);
        }
        return std::size_t(n % (long long)packets.size());
    };

    const auto start = std::chrono::steady_clock::now();
    std::string chunk;
    chunk.reserve(1 << 20);
    long long sent = 0;
    // Paced: send in slices of 1 ms worth of messages.
    const long long slice = rate > 0 ? std::max(1LL, (long long)(rate / 1000)) : 4096;
    while (sent < total) {
        chunk.clear();
        const long long until = std::min(total, sent + slice);
        const unsigned long long ms = spbBirth || spbData ? nowMs() : 0;
        for (; sent < until; ++sent) {
            const std::size_t k = packetOf(sent);
            std::string& p = packets[k];
            if (spbBirth || spbData) {
                putTimestamp(p, patchAt[k], ms);
            } else if (vdaState) {
                char text[24];
                std::snprintf(text, sizeof text, "%10lld", sent % 10'000'000'000LL);
                std::memcpy(p.data() + patchAt[k], text, 10);
                std::snprintf(text, sizeof text, "%10.1f", double(sent / topics % 100'000) * 0.1);
                std::memcpy(p.data() + xAt[k], text, 10);
            } else {
                // JSON numbers take no leading zeros: a JSON payload's number
                // is padded with spaces, a plain one with zeros.
                char number[24];
                const int n = std::snprintf(number, sizeof number, json ? "%10lld" : "%010lld", sent);
                std::memcpy(p.data() + patchAt[k], number, std::size_t(std::min(n, payloadBytes)));
            }
            chunk += p;
        }
        if (!sendAll(fd, chunk.data(), chunk.size())) {
            std::perror("send");
            return 1;
        }
        if (rate > 0) {
            const auto due = start + std::chrono::duration<double>(double(sent) / rate);
            std::this_thread::sleep_until(due);
        }
    }
    const char disconnect[2] = {char(0xE0), 0};
    sendAll(fd, disconnect, 2);
    ::shutdown(fd, SHUT_WR);
    char drain[256];
    while (::recv(fd, drain, sizeof drain, 0) > 0) {
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sent %lld in %.3f s\n", sent, seconds);
    return 0;
}

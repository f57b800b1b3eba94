// A fast MQTT 3.1.1 load publisher for the end-to-end benchmarks, written on
// plain POSIX sockets so that it shares no code with the receiver it loads:
// QoS 0 PUBLISH packets with payloads of a given size on <prefix>/<n> for
// n = 0 … topics-1 in turn, optionally paced to a rate.
//   load_publisher <host> <port> <client id> <count> <topics> <payload bytes> [messages/s] [prefix] [first topic offset] [json]
// With "json" each payload is a JSON object {"n":<number>,"v":"xx…"} of the
// given size (at least 23 bytes).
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
        std::fprintf(stderr, "usage: load_publisher <host> <port> <client id> <count> <topics> <payload bytes> [messages/s] [prefix] [offset]\n");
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
    const bool json = argc > 10 && std::string(argv[10]) == "json";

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

    // One PUBLISH per topic, made once; the first bytes of each payload carry
    // a running number.
    std::vector<std::string> packets{static_cast<std::size_t>(topics), std::string()};
    std::vector<std::size_t> numberAt(static_cast<std::size_t>(topics), 0);
    for (int t = 0; t < topics; ++t) {
        const std::string topic = prefix + "/" + std::to_string(offset + t);
        std::string& p = packets[std::size_t(t)];
        p.push_back(char(0x30));
        putLength(p, 2 + topic.size() + std::size_t(payloadBytes));
        putString(p, topic);
        if (json && payloadBytes >= 23) {
            p += "{\"n\":";
            numberAt[std::size_t(t)] = p.size();
            p += "0000000000,\"v\":\"";
            p.append(std::size_t(payloadBytes - 23), 'x');
            p += "\"}";
        } else {
            numberAt[std::size_t(t)] = p.size();
            p.append(std::size_t(payloadBytes), 'x');
        }
    }

    const auto start = std::chrono::steady_clock::now();
    std::string chunk;
    chunk.reserve(1 << 20);
    long long sent = 0;
    // Paced: send in slices of 1 ms worth of messages.
    const long long slice = rate > 0 ? std::max(1LL, (long long)(rate / 1000)) : 4096;
    while (sent < count) {
        chunk.clear();
        const long long until = std::min(count, sent + slice);
        for (; sent < until; ++sent) {
            std::string& p = packets[std::size_t(sent % topics)];
            char number[24];
            const int n = std::snprintf(number, sizeof number, "%010lld", sent);
            std::memcpy(p.data() + numberAt[std::size_t(sent % topics)], number, std::size_t(std::min(n, payloadBytes)));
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

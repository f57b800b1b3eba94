// A broker stand-in for the end-to-end benchmarks, on plain POSIX sockets:
// accepts one client, answers its CONNECT (MQTT 3.1.1 or 5) and its first
// SUBSCRIBE, then streams QoS 0 PUBLISH packets on <prefix>/<n> for n = 0 …
// topics-1 in turn as fast as the client reads them, and waits until the
// client closes. It measures what a client takes in when the broker is not
// the limit.
//   load_broker <port> <count> <topics> <payload bytes>
// Prints "listening" once it accepts, "streamed <count> in <seconds> s" at the end.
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

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readExact(int fd, unsigned char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, out, size, 0);
        if (n <= 0) return false;
        out += n;
        size -= std::size_t(n);
    }
    return true;
}

// One packet: its first byte and its body.
bool readPacket(int fd, unsigned char& type, std::vector<unsigned char>& body) {
    if (!readExact(fd, &type, 1)) return false;
    std::size_t length = 0;
    std::size_t shift = 0;
    unsigned char byte = 0;
    do {
        if (!readExact(fd, &byte, 1)) return false;
        length |= std::size_t(byte & 0x7F) << shift;
        shift += 7;
    } while (byte & 0x80);
    body.resize(length);
    return length == 0 || readExact(fd, body.data(), length);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: load_broker <port> <count> <topics> <payload bytes>\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const long long count = std::atoll(argv[2]);
    const int topics = std::atoi(argv[3]);
    const int payloadBytes = std::atoi(argv[4]);

    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 1) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    const int fd = ::accept(server, nullptr, nullptr);
    if (fd < 0) return 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    unsigned char type = 0;
    std::vector<unsigned char> body;
    if (!readPacket(fd, type, body) || (type >> 4) != 1 || body.size() < 7) return 1;
    const bool v5 = body[6] == 5;
    const std::string connack = v5 ? std::string("\x20\x03\x00\x00\x00", 5) : std::string("\x20\x02\x00\x00", 4);
    if (!sendAll(fd, connack.data(), connack.size())) return 1;
    // Up to the first SUBSCRIBE; anything else before it is ignored.
    do {
        if (!readPacket(fd, type, body)) return 1;
    } while ((type >> 4) != 8);
    std::string suback("\x90", 1);
    suback.push_back(v5 ? 4 : 3);
    suback.push_back(char(body[0]));
    suback.push_back(char(body[1]));
    if (v5) suback.push_back(0);
    suback.push_back(0);
    if (!sendAll(fd, suback.data(), suback.size())) return 1;

    std::vector<std::string> packets{static_cast<std::size_t>(topics), std::string()};
    std::vector<std::size_t> numberAt(static_cast<std::size_t>(topics), 0);
    for (int t = 0; t < topics; ++t) {
        const std::string topic = "load/" + std::to_string(t);
        std::string& p = packets[std::size_t(t)];
        p.push_back(char(0x30));
        putLength(p, 2 + topic.size() + (v5 ? 1 : 0) + std::size_t(payloadBytes));
        p.push_back(char(topic.size() >> 8));
        p.push_back(char(topic.size() & 0xFF));
        p += topic;
        if (v5) p.push_back(0);  // no properties
        numberAt[std::size_t(t)] = p.size();
        p.append(std::size_t(payloadBytes), 'x');
    }
    const auto start = std::chrono::steady_clock::now();
    std::string chunk;
    long long sent = 0;
    while (sent < count) {
        chunk.clear();
        const long long until = std::min(count, sent + 2048);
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
    }
    // The client closes once it has everything.
    char drain[4096];
    while (::recv(fd, drain, sizeof drain, 0) > 0) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("streamed %lld in %.3f s\n", sent, seconds);
    ::close(fd);
    ::close(server);
    return 0;
}

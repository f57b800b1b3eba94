// The paced peer of bench/simulate_pace.py: a plain libmosquitto publisher
// that keeps absolute deadlines, as a C program written for the job would.
//
//   paced_publisher <port> <instances> <interval ms> <seconds> <topic prefix>
//
// Instance n (1 … instances) publishes on <prefix>/<n> every <interval ms>,
// the instances spread evenly over the interval: message m (from 0) belongs
// to instance m % instances + 1 and is due at start + m × interval ÷
// instances. The program sleeps until each deadline (clock_nanosleep on an
// absolute time; a deadline already passed is not slept for) and never makes
// up for a late one with a sleep of its own: a late message goes out at once
// and the next keeps its own deadline. Each payload is a JSON object of the
// form and size the simulator's template example publishes:
//   {
//     "value": 19.6,
//     "ts": "2026-12-18T05:20:01.123Z"
//   }
// QoS 0, MQTT 3.1.1, on 127.0.0.1, without Nagle's delay (TCP_NODELAY, as
// Ombrix's connection). Prints at the end "late <count> <most µs>" (the
// messages that went out a millisecond or more after their deadline, and
// the latest one's lateness: how late its sleeps woke) and "sent <count>",
// and exits 0; exits 1 when it cannot connect or a publication fails.

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kNanos = 1'000'000'000;

std::int64_t monotonicNanos() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * kNanos + t.tv_nsec;
}

void sleepUntil(std::int64_t deadline) {
    const timespec t{time_t(deadline / kNanos), long(deadline % kNanos)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// The ISO-8601 text of the wall-clock time in milliseconds; the part up to
// the seconds is formatted once per second.
class IsoTime {
public:
    const char* now() {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        if (t.tv_sec != _second) {
            _second = t.tv_sec;
            tm parts{};
            gmtime_r(&t.tv_sec, &parts);
            std::strftime(_text, sizeof _text, "%Y-%m-%dT%H:%M:%S", &parts);
        }
        std::snprintf(_text + 19, sizeof _text - 19, ".%03dZ", int(t.tv_nsec / 1'000'000 % 1000));
        return _text;
    }

private:
    time_t _second = -1;
    char _text[32] = {};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: paced_publisher <port> <instances> <interval ms> <seconds> <topic prefix>\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::int64_t instances = std::atoll(argv[2]);
    const std::int64_t intervalMs = std::atoll(argv[3]);
    const std::int64_t seconds = std::atoll(argv[4]);
    const std::string prefix = argv[5];
    if (port <= 0 || instances <= 0 || intervalMs <= 0 || seconds <= 0) {
        std::fprintf(stderr, "paced_publisher: the numbers must be positive\n");
        return 2;
    }

    mosquitto_lib_init();
    mosquitto* mosq = mosquitto_new("bench-paced", true, nullptr);
    // Small packets go out at once, as Ombrix's own connection sends them.
    if (mosq) mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    if (!mosq || mosquitto_connect(mosq, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "paced_publisher: cannot connect to 127.0.0.1:%d\n", port);
        return 1;
    }
    // The CONNACK.
    for (int i = 0; i < 10; ++i) mosquitto_loop(mosq, 10, 1);

    std::vector<std::string> topics;
    for (std::int64_t n = 1; n <= instances; ++n) topics.push_back(prefix + "/" + std::to_string(n));
    // A random walk per instance, as the template's value field.
    std::vector<double> values(std::size_t(instances), 20.0);
    std::uint64_t random = 0x9E3779B97F4A7C15ull;
    IsoTime iso;
    char payload[128];

    const std::int64_t intervalNanos = intervalMs * 1'000'000;
    const std::int64_t count = seconds * 1000 / intervalMs * instances;
    const std::int64_t start = monotonicNanos() + 10'000'000;
    std::int64_t lastService = start;
    std::int64_t sent = 0;
    std::int64_t lateMs = 0;
    std::int64_t mostLate = 0;
    for (std::int64_t m = 0; m < count; ++m) {
        const std::int64_t deadline = start + (m / instances) * intervalNanos + (m % instances) * intervalNanos / instances;
        const std::int64_t now = monotonicNanos();
        if (deadline > now) sleepUntil(deadline);
        const std::int64_t late = monotonicNanos() - deadline;
        if (late >= 1'000'000) ++lateMs;
        mostLate = std::max(mostLate, late);
        const std::size_t i = std::size_t(m % instances);
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        values[i] = std::clamp(values[i] + (double(random >> 11) / 9007199254740992.0 - 0.5), 0.0, 100.0);
        const int length = std::snprintf(payload, sizeof payload, "{\n  \"value\": %.1f,\n  \"ts\": \"%s\"\n}", values[i], iso.now());
        const int rc = mosquitto_publish(mosq, nullptr, topics[i].c_str(), length, payload, 0, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "paced_publisher: publish failed: %s\n", mosquitto_strerror(rc));
            return 1;
        }
        ++sent;
        // Keep-alive and whatever the broker sent, every 10 ms.
        if (deadline - lastService >= 10'000'000) {
            lastService = deadline;
            mosquitto_loop(mosq, 0, 1);
        }
    }
    // Everything written before the connection closes.
    for (int i = 0; i < 20 && mosquitto_want_write(mosq); ++i) mosquitto_loop(mosq, 10, 1);
    mosquitto_disconnect(mosq);
    mosquitto_loop(mosq, 10, 1);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();
    std::printf("late %lld %lld\nsent %lld\n", static_cast<long long>(lateMs), static_cast<long long>(mostLate / 1000),
                static_cast<long long>(sent));
    return 0;
}

// The counting side of bench/simulate_pace.py: a libmosquitto subscriber
// that stamps every arrival on the monotonic clock and, when it is told to
// stop (SIGINT or SIGTERM), prints one JSON line of what it saw.
//
//   pace_subscriber <port> <topic filter> <interval ms> <run seconds> <window seconds>
//
// It prints "subscribed" once the broker acknowledged the subscription. The
// topics end in the instance number (<prefix>/<n>). Its figures:
//   received      every message it got;
//   window_*      over the window: the last <window seconds> of the run,
//                 ending half a second before <run seconds> after the first
//                 arrival;
//   window_rate   messages per second in the window;
//   slot_share    the share of the window's milliseconds with an arrival,
//                 the mean over ten grids of milliseconds a tenth of a
//                 millisecond apart (a grid that began on an arrival would
//                 put its edges where a steady sender's messages arrive, and
//                 a few microseconds of jitter would then decide the slot);
//   max_per_ms    the most arrivals in one millisecond of any of those grids;
//   err_p50_ms, err_p99_ms
//                 how far each instance's time between two arrivals in the
//                 window lies from <interval ms>.
// Exits 1 when it cannot connect or subscribe.

#include <mosquitto.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::int64_t kNanos = 1'000'000'000;
volatile std::sig_atomic_t stopRequested = 0;

struct Arrival {
    std::int64_t at;
    std::int64_t instance;
};

struct State {
    std::vector<Arrival> arrivals;
    bool subscribed = false;
};

std::int64_t monotonicNanos() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * kNanos + t.tv_nsec;
}

void onMessage(mosquitto*, void* data, const mosquitto_message* message) {
    const std::int64_t at = monotonicNanos();
    const char* slash = std::strrchr(message->topic, '/');
    static_cast<State*>(data)->arrivals.push_back({at, std::atoll(slash ? slash + 1 : message->topic)});
}

void onSubscribe(mosquitto*, void* data, int, int, const int*) {
    static_cast<State*>(data)->subscribed = true;
    std::printf("subscribed\n");
    std::fflush(stdout);
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    const std::size_t k = std::size_t(p * double(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: pace_subscriber <port> <topic filter> <interval ms> <run seconds> <window seconds>\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const char* filter = argv[2];
    const double intervalMs = std::atof(argv[3]);
    const std::int64_t runSeconds = std::atoll(argv[4]);
    const std::int64_t windowSeconds = std::atoll(argv[5]);
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });

    State state;
    state.arrivals.reserve(2'000'000);
    mosquitto_lib_init();
    mosquitto* mosq = mosquitto_new("bench-pace-sub", true, &state);
    mosquitto_message_callback_set(mosq, onMessage);
    mosquitto_subscribe_callback_set(mosq, onSubscribe);
    if (mosquitto_connect(mosq, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(mosq, nullptr, filter, 0) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "pace_subscriber: cannot subscribe on 127.0.0.1:%d\n", port);
        return 1;
    }
    while (!stopRequested) {
        const int rc = mosquitto_loop(mosq, 100, 1000);
        if (rc != MOSQ_ERR_SUCCESS && !stopRequested) {
            std::fprintf(stderr, "pace_subscriber: connection failed: %s\n", mosquitto_strerror(rc));
            return 1;
        }
    }
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();

    const std::vector<Arrival>& a = state.arrivals;
    if (a.empty()) {
        std::printf("{\"received\":0}\n");
        return 0;
    }
    const std::int64_t first = a.front().at;
    const std::int64_t windowEnd = first + runSeconds * kNanos - kNanos / 2;
    const std::int64_t windowStart = std::max(first, windowEnd - windowSeconds * kNanos);
    const std::int64_t slots = std::max<std::int64_t>(1, (windowEnd - windowStart) / 1'000'000);
    constexpr int kGrids = 10;
    // Grid g's slots begin g tenths of a millisecond after the window's start;
    // an arrival before its first slot or after its last counts in none.
    std::vector<std::vector<int>> perMs(kGrids, std::vector<int>(std::size_t(slots), 0));
    std::unordered_map<std::int64_t, std::int64_t> previous;
    std::vector<double> errors;
    std::int64_t windowCount = 0;
    for (const Arrival& arrival : a) {
        const auto last = previous.find(arrival.instance);
        if (arrival.at >= windowStart && arrival.at < windowEnd) {
            ++windowCount;
            for (int g = 0; g < kGrids; ++g) {
                const std::int64_t from = arrival.at - windowStart - g * 100'000;
                if (from < 0) continue;
                const std::int64_t slot = from / 1'000'000;
                if (slot < slots) ++perMs[std::size_t(g)][std::size_t(slot)];
            }
            if (last != previous.end() && last->second >= windowStart) {
                errors.push_back(std::abs(double(arrival.at - last->second) / 1e6 - intervalMs));
            }
        }
        previous[arrival.instance] = arrival.at;
    }
    // Every grid but the first begins after the window's start and ends its
    // last slot past the window's end: each grid counts its first slots −
    // 1 slots, which all lie whole in the window.
    double occupied = 0;
    int most = 0;
    for (const std::vector<int>& grid : perMs) {
        occupied += double(std::count_if(grid.begin(), grid.end() - (slots > 1 ? 1 : 0), [](int c) { return c > 0; }));
        most = std::max(most, *std::max_element(grid.begin(), grid.end()));
    }
    occupied /= kGrids;
    const std::int64_t counted = std::max<std::int64_t>(1, slots - 1);
    const double windowSecondsReal = double(windowEnd - windowStart) / 1e9;
    const double p50 = percentile(errors, 0.50);
    const double p99 = percentile(errors, 0.99);
    std::printf("{\"received\":%zu,\"window_count\":%lld,\"window_seconds\":%.3f,\"window_rate\":%.2f,\"slot_share\":%.4f,"
                "\"max_per_ms\":%d,\"err_p50_ms\":%.3f,\"err_p99_ms\":%.3f}\n",
                a.size(), static_cast<long long>(windowCount), windowSecondsReal, double(windowCount) / windowSecondsReal,
                occupied / double(counted), most, p50, p99);
    return 0;
}

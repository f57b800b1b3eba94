#pragma once

// What the running process has used so far, for the benchmark programs that
// print their own figures (bench/mqtt_receiver, bench/viewer_window).

#include <sys/resource.h>

#include <fstream>
#include <string>

// User and system CPU seconds of the whole process (all its threads).
inline double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB: "VmRSS" (resident now) or "VmHWM"
// (the resident peak); -1 when it cannot be read.
inline long long processStatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    }
    return -1;
}

#pragma once

// The test process's resident memory, now and at its peak, for tests that
// bound what reading a hostile input may hold and what a clear gives back.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace test_support {

// The most memory the process has held resident so far, in KiB.
inline long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The memory the process holds resident now, in KiB; -1 when it can not
// be read.
inline long currentResidentKiB() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    long size = 0;
    long resident = -1;
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace test_support

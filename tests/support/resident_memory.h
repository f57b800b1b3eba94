#pragma once

// The test process's peak resident memory, for tests that bound what reading
// a hostile input may hold.

#include <sys/resource.h>

namespace test_support {

// The most memory the process has held resident so far, in KiB.
inline long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace test_support

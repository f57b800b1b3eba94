#include "app/mqtt/transport/heap_huge_pages.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

bool tuned = false;
bool leftUntuned = false;
std::uintptr_t advisedTo = 0;

std::uintptr_t pageDown(std::uintptr_t address) {
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return address & ~(page - 1);
}

bool onMainThread() {
    static thread_local const bool main = gettid() == getpid();
    return main;
}

}  // namespace

void HeapHugePages::leaveUntuned() { leftUntuned = true; }

void HeapHugePages::adviseGrowth() {
    if (!onMainThread() || leftUntuned) return;
    // sbrk(0) answers from glibc's own record of the break: no system call.
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (end == advisedTo) return;
    if (!tuned) {
        tuned = true;
        mallopt(M_MMAP_THRESHOLD, int(kOwnMappingBytes));
        mallopt(M_TOP_PAD, int(kTopPadBytes));
        // What the heap holds so far was touched a page at a time; from here
        // on it grows in advised steps.
        advisedTo = end;
        return;
    }
    if (end > advisedTo) {
        // The step's first page may already be in use (malloc writes its
        // bookkeeping there): advice only changes how untouched memory is
        // backed, so it covers the step from that page on.
        const std::uintptr_t from = pageDown(advisedTo);
        madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
    }
    // A heap trimmed below the advised end is advised again as it grows back.
    advisedTo = end;
}

void HeapHugePages::giveBack() {
    malloc_trim(0);
    // What the heap grows by from here is advised as it grows.
    if (tuned) advisedTo = reinterpret_cast<std::uintptr_t>(sbrk(0));
}

const void* HeapHugePages::advisedEnd() { return reinterpret_cast<const void*>(advisedTo); }

#else

void HeapHugePages::leaveUntuned() {}

void HeapHugePages::giveBack() {}

void HeapHugePages::adviseGrowth() {}

const void* HeapHugePages::advisedEnd() { return nullptr; }

#endif

#include "app/common/utils/large_text.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

void LargeText::reserve(std::string& text, std::size_t bytes) {
    text.reserve(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (text.capacity() < kLargePagesFrom) return;
    // Only whole large pages inside the room can be advised.
    constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t end = begin + text.capacity();
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = end & ~(kLargePage - 1);
    // Advice only: without large pages the text is written as before.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

#include "app/mqtt/transport/heap_huge_pages.h"

#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

namespace heap_huge_pages_test {

#if defined(__linux__) && defined(__GLIBC__)

// The VmFlags of the mapping of this process that holds `address`, from
// /proc/self/smaps; empty when no mapping holds it.
QByteArray vmFlagsAt(const void* address) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash) {
            bool ok1 = false;
            bool ok2 = false;
            const auto from = line.left(dash).toULongLong(&ok1, 16);
            const auto to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            if (ok1 && ok2) {
                inside = from <= at && at < to;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:")) return line;
    }
    return {};
}

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

// Payload-sized blocks, each followed by the call, as the receive path makes
// them, until the heap has grown by `bytes`; frees them with the vector.
struct Blocks {
    std::vector<void*> blocks;
    void growHeapBy(std::uintptr_t bytes) {
        const std::uintptr_t start = heapEnd();
        while (heapEnd() < start + bytes) {
            blocks.push_back(std::malloc(4120));
            HeapHugePages::adviseGrowth();
        }
    }
    ~Blocks() {
        for (void* b : blocks) std::free(b);
    }
};

TEST(HeapHugePages, TheHeapIsAdvisedAsItGrowsAndAgainAfterATrim) {
    HeapHugePages::adviseGrowth();
    {
        Blocks blocks;
        blocks.growHeapBy(3 * HeapHugePages::kTopPadBytes);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(HeapHugePages::advisedEnd()), heapEnd());
        // The growth goes in steps of at least the top pad: a few, not one per block.
        const QByteArray flags = vmFlagsAt(blocks.blocks.back());
        ASSERT_FALSE(flags.isEmpty());
        EXPECT_TRUE(flags.contains(" hg")) << flags.constData();
        // So does what malloc has not handed out yet.
        const QByteArray ahead = vmFlagsAt(reinterpret_cast<const void*>(heapEnd() - 4096));
        EXPECT_TRUE(ahead.contains(" hg")) << ahead.constData();
    }
    // Freed from the top, the heap may shrink; the advice follows it down,
    // and covers it again once it grows back.
    HeapHugePages::adviseGrowth();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HeapHugePages::advisedEnd()), heapEnd());
    Blocks again;
    again.growHeapBy(2 * HeapHugePages::kTopPadBytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HeapHugePages::advisedEnd()), heapEnd());
    EXPECT_TRUE(vmFlagsAt(again.blocks.back()).contains(" hg"));
}

// Off the main thread, or once left untuned, the calls neither tune the heap
// nor advise it. Each case runs in a child process of its own, so that the
// setting stays with it.
TEST(HeapHugePagesDeathTest, ThreadsOfTheirOwnAndAProcessLeftUntunedDoNotTuneTheHeap) {
    const auto grownUntouched = [] {
        const void* advised = HeapHugePages::advisedEnd();
        Blocks blocks;
        blocks.growHeapBy(2 * HeapHugePages::kTopPadBytes);
        const bool plain = !vmFlagsAt(blocks.blocks.back()).contains(" hg");
        return HeapHugePages::advisedEnd() == advised && plain;
    };
    EXPECT_EXIT(
        {
            HeapHugePages::leaveUntuned();
            std::exit(grownUntouched() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            // The heap grows on the main thread; the call comes from another.
            std::vector<void*> blocks;
            const std::uintptr_t start = heapEnd();
            const void* advised = HeapHugePages::advisedEnd();
            while (heapEnd() < start + 2 * HeapHugePages::kTopPadBytes) blocks.push_back(std::malloc(4120));
            std::thread([] { HeapHugePages::adviseGrowth(); }).join();
            const bool untouched =
                HeapHugePages::advisedEnd() == advised && !vmFlagsAt(blocks.back()).contains(" hg");
            std::exit(untouched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace heap_huge_pages_test

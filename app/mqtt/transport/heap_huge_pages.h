#pragma once

#include <cstddef>

// Backs the heap's growth with transparent huge pages where the system leaves
// them to the program's advice (/sys/kernel/mm/transparent_hugepage/enabled
// set to "madvise", as Debian ships it).
//
// A viewer keeps every payload it receives until its buffer is full, so the
// heap grows by the received bytes: with 4 KiB pages every 4 KiB payload
// faults a fresh page on its first write, and those faults cost more than
// the rest of the receive path. With 2 MiB pages a fault covers 512 of them.
//
// malloc grows its main heap with brk in steps of the request plus its top
// pad; the kernel gives each step a mapping of its own, so the advice has to
// follow the heap as it grows. The first call raises the top pad, so that a
// step spans whole huge pages before anything in it is touched, and pins the
// size from which a block that does not fit in the heap's free top gets a
// mapping of its own (raising the pad would otherwise freeze it wherever
// malloc's own estimate stands); every call then advises what the heap grew
// by since the last. Call it after allocating
// memory that received bytes are written into, on the thread that allocates.
// It only ever looks at the main heap, the one the process's main thread (the
// event loop's) allocates from, and does nothing on any other thread: there
// it would advise nothing the thread's bytes land in, and tune the heap all
// the same. The tuning is process-wide: every other thread's heap (malloc's
// arenas) then keeps up to the top pad of freed memory at its end, which
// neither free() nor giveBack() returns, so a connection read on a thread of
// its own must not set it. Without glibc it does nothing.
class HeapHugePages {
public:
    // malloc's top pad: each step of the heap's growth is at least this.
    static constexpr std::size_t kTopPadBytes = std::size_t(32) << 20;
    // A block from this size on that the heap's free top cannot hold gets a
    // mapping of its own (malloc's own estimate may rise up to 32 MiB).
    static constexpr std::size_t kOwnMappingBytes = std::size_t(1) << 20;

    // Cheap when the heap did not grow: one comparison.
    static void adviseGrowth();

    // From now on adviseGrowth does nothing: for a process whose event loop
    // keeps nothing it reads (the window reads its main connection on a
    // thread of its own; what its other connections read on the loop is
    // written out or looked at, not kept), where the tuning would pay for
    // nothing and only keep freed memory in every thread's heap. Call it
    // before the first read: a heap already tuned stays tuned.
    static void leaveUntuned();

    // Hands the heap's free memory back to the system: its free top and the
    // free pages between blocks still in use, which free() alone keeps (the
    // top pad above keeps up to 32 MiB, and freed payloads between live
    // blocks are never returned). Call it after freeing much at once, as
    // when a buffer of received messages is cleared; it costs a walk over
    // the heap's free blocks. Without glibc it does nothing.
    static void giveBack();

    // The heap's end as last advised (0 before the first call or without
    // glibc): for tests.
    static const void* advisedEnd();
};

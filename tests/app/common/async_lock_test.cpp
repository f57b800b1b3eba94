/*
 * Checks that the lock admits one coroutine at a time in order of arrival and is freed when its
 * holder throws, and that the yield counter fires at a steady rate.
 */
#include "app/common/utils/async_lock.h"
#include "app/common/utils/yield_to_loop.h"

#include "run_task.h"

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <vector>

namespace async_lock_test {

// Keeps the guard until the coroutine ends and suspends twice inside, so another holder would get
// the chance to set overlapped. The referenced variables must outlive the coroutine.
QCoro::Task<> critical(AsyncLock& lock, std::vector<int>& log, int id, bool& inside, bool& overlapped) {
    auto guard = co_await lock.acquire();
    if (inside) overlapped = true;
    inside = true;
    log.push_back(id);
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_await yieldToLoop();
    inside = false;
}

TEST(AsyncLock, RunsHoldersOneAfterAnotherInArrivalOrder) {
    AsyncLock lock;
    std::vector<int> log;
    bool inside = false, overlapped = false;
    // A QCoro task starts at once, so the first call takes the lock and sleeps while the other
    // four queue up.
    for (int i = 0; i < 5; ++i) critical(lock, log, i, inside, overlapped);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(lock.waiting(), 4u);
    // The last id is logged before its guard is released, so the lock must be free too before the
    // locals go away.
    EXPECT_TRUE(test_support::waitUntil([&] { return log.size() == 5 && !lock.isLocked(); }));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(AsyncLock, ReleasedWhenTheHolderThrows) {
    AsyncLock lock;
    auto failing = [&]() -> QCoro::Task<int> {
        return lock.synchronized([]() -> QCoro::Task<int> {
            co_await yieldToLoop();
            throw std::runtime_error("boom");
        });
    };
    EXPECT_THROW(test_support::runTask(failing()), std::runtime_error);
    EXPECT_FALSE(lock.isLocked());
    auto ok = lock.synchronized([]() -> QCoro::Task<int> { co_return 7; });
    EXPECT_EQ(test_support::runTask(std::move(ok)), 7);
}

TEST(YieldCounter, TicksEveryInterval) {
    YieldCounter every;
    int yields = 0;
    for (int i = 0; i < 10000; ++i) yields += every.tick() ? 1 : 0;
    // If every Nth tick fires, 10000 / N rounds down to 5 for N from 1667 to 2000.
    EXPECT_EQ(yields, 5);
}

}  // namespace async_lock_test

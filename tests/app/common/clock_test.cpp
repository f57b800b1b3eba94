/*
 * Checks the clock behind stopwatches and timers, once with a clock moved by hand and once with
 * the system clock. On a TestClock, time stands still until advance() is called, so elapsed values
 * and firing order can be compared exactly. The SystemClock tests run in real time: they pump the
 * Qt event loop so that timers can fire, and mostly assert lower bounds, since a loaded machine
 * may be late but must not be early.
 */
#include "app/common/utils/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace clock_test {

TEST(TestClock, StopwatchCountsOnlyWhileRunningAndResetKeepsItRunning) {
    TestClock clock;
    auto watch = clock.stopwatch();
    clock.advance(5);
    // A new stopwatch is stopped, so the 5 microseconds before start() do not count.
    EXPECT_EQ(watch->elapsedMicros(), 0);
    watch->start();
    clock.advance(100);
    watch->stop();
    clock.advance(1000);
    EXPECT_EQ(watch->elapsedMicros(), 100);
    watch->start();
    clock.advance(20);
    EXPECT_EQ(watch->elapsedMicros(), 120);
    // Resetting drops the 120 gathered so far without stopping the watch, so the next 7
    // microseconds count at once.
    watch->reset();
    EXPECT_TRUE(watch->isRunning());
    clock.advance(7);
    EXPECT_EQ(watch->elapsedMicros(), 7);
}

TEST(TestClock, TimersFireInDueOrderAtTheirOwnTimeAndMayRearm) {
    TestClock clock;
    auto watch = clock.stopwatch();
    watch->start();
    auto tick = clock.timer();
    auto once = clock.timer();
    once->setSingleShot(true);
    std::vector<std::pair<char, qint64>> fired;
    QObject::connect(tick.get(), &ClockTimer::timeout, [&] { fired.push_back({'t', watch->elapsedMicros()}); });
    QObject::connect(once.get(), &ClockTimer::timeout, [&] {
        fired.push_back({'o', watch->elapsedMicros()});
        // Re-armed from its own handler, inside the span being advanced.
        if (fired.size() < 3) once->start(1'500'000);
    });
    tick->start(1'000'000);
    once->start(1'000'000);
    // One call spans several due times. The tick comes at 1, 2 and 3 seconds; the other timer
    // fires at 1 second, re-arms for 1.5 seconds and fires again at 2.5. By then four entries
    // exist, so it stays idle.
    clock.advance(3'200'000);
    const std::vector<std::pair<char, qint64>> expected{
        {'t', 1'000'000}, {'o', 1'000'000}, {'t', 2'000'000}, {'o', 2'500'000}, {'t', 3'000'000}};
    EXPECT_EQ(fired, expected);
    EXPECT_TRUE(tick->isActive());
    EXPECT_FALSE(once->isActive());
    EXPECT_EQ(clock.monotonicMicros(), 3'200'000);
}

TEST(TestClock, StoppedAndDestroyedTimersNeverFire) {
    TestClock clock;
    int count = 0;
    auto a = clock.timer();
    QObject::connect(a.get(), &ClockTimer::timeout, [&] { ++count; });
    a->start(10);
    a->stop();
    {
        auto b = clock.timer();
        QObject::connect(b.get(), &ClockTimer::timeout, [&] { ++count; });
        // Still armed when the scope ends, so destruction alone has to cancel it.
        b->start(10);
    }
    clock.advance(100);
    EXPECT_EQ(count, 0);
}

TEST(TestClock, WallTimeFollowsTheMonotonicTime) {
    TestClock clock(1'000'000'123'456);
    clock.advance(1'000);
    EXPECT_EQ(clock.nowMicros(), 1'000'000'124'456);
    // Milliseconds drop the last 456 microseconds of 1'000'000'124'456.
    EXPECT_EQ(clock.nowUtc().toMSecsSinceEpoch(), 1'000'000'124);
    EXPECT_EQ(clock.nowUtc().timeSpec(), Qt::UTC);
    // Setting the wall time must leave the monotonic time at the 1'000 advanced so far.
    clock.setNowMicros(5'000'000);
    EXPECT_EQ(clock.nowMicros(), 5'000'000);
    EXPECT_EQ(clock.monotonicMicros(), 1'000);
}

TEST(SystemClock, SingleShotTimerFiresOnceAfterItsDuration) {
    auto timer = Clock::system().timer(Qt::PreciseTimer);
    timer->setSingleShot(true);
    int count = 0;
    QObject::connect(timer.get(), &ClockTimer::timeout, [&] { ++count; });
    QElapsedTimer elapsed;
    elapsed.start();
    timer->start(20'000);
    while (elapsed.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(timer->isActive());
}

TEST(SystemClock, APreciseTimerNeverFiresBeforeItsDeadline) {
    // Around the last stretch that the thread sleeps rather than the loop.
    for (const qint64 micros : {0, 300, 1'200, 1'500, 1'700, 2'500, 7'300}) {
        auto timer = Clock::system().timer(Qt::PreciseTimer);
        timer->setSingleShot(true);
        // Marks "not fired" with -1, because 0 is a possible time for the zero duration.
        qint64 firedAt = -1;
        QElapsedTimer elapsed;
        QObject::connect(timer.get(), &ClockTimer::timeout, [&] { firedAt = elapsed.nsecsElapsed() / 1000; });
        // Started before the timer, so the measured span cannot come out shorter than the timer's
        // own wait.
        elapsed.start();
        timer->start(micros);
        while (firedAt < 0 && elapsed.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_GE(firedAt, micros);
        EXPECT_FALSE(timer->isActive());
    }
}

TEST(SystemClock, StopwatchIsMonotonicAndKeepsTimeWhileStopped) {
    auto watch = Clock::system().stopwatch();
    watch->start();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 5) {}
    watch->stop();
    const qint64 kept = watch->elapsedMicros();
    EXPECT_GE(kept, 5'000);
    while (elapsed.elapsed() < 10) {}
    EXPECT_EQ(watch->elapsedMicros(), kept);
}

}  // namespace clock_test

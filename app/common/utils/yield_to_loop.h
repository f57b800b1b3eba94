#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>

// Lets the event loop run its pending work (timers, sockets, repaints) before
// the calling coroutine goes on.
QCoro::Task<> yieldToLoop();

// Long scans yield every 2,000 entries:
//   YieldCounter every;
//   for (...) { if (every.tick()) co_await yieldToLoop(); ... }
class YieldCounter {
public:
    static constexpr std::uint32_t kInterval = 2000;
    explicit YieldCounter(std::uint32_t interval = kInterval) : _interval(interval) {}
    bool tick() { return ++_count % _interval == 0; }
    std::uint64_t count() const { return _count; }

private:
    std::uint32_t _interval;
    std::uint64_t _count = 0;
};

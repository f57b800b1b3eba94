/*
 * Waits on a zero-length timer, so the coroutine resumes from the event loop.
 */
#include "app/common/utils/yield_to_loop.h"

#include <QCoro/QCoroTimer>
#include <chrono>

QCoro::Task<> yieldToLoop() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

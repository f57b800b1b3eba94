#include "app/common/utils/async_lock.h"

#include <QCoreApplication>
#include <QTimer>

void AsyncLock::Guard::release() {
    if (_lock) std::exchange(_lock, nullptr)->unlock();
}

void AsyncLock::unlock() {
    if (_waiters.empty()) {
        _locked = false;
        return;
    }
    // The lock passes straight to the next waiter; it resumes from the event
    // loop, not from inside the releasing coroutine.
    auto next = _waiters.front();
    _waiters.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}

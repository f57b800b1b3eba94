#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <deque>
#include <memory>

// An asynchronous mutual exclusion on the one event loop: operations that must
// not interleave across their awaits (one recording file, the local store,
// one batch of received messages) run one after another, first come first served.
//
//   auto guard = co_await lock.acquire();
//   ... // exclusive until `guard` goes out of scope
class AsyncLock {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncLock* lock) : _lock(lock) {}
        Guard(Guard&& o) noexcept : _lock(std::exchange(o._lock, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                release();
                _lock = std::exchange(o._lock, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }
        void release();

    private:
        AsyncLock* _lock = nullptr;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    bool isLocked() const { return _locked; }
    std::size_t waiting() const { return _waiters.size(); }

    auto acquire() {
        struct Awaiter {
            AsyncLock* lock;
            bool await_ready() {
                if (lock->_locked) return false;
                lock->_locked = true;
                return true;
            }
            void await_suspend(std::coroutine_handle<> h) { lock->_waiters.push_back(h); }
            Guard await_resume() { return Guard(lock); }
        };
        return Awaiter{this};
    }

    // Runs `operation` (a callable returning a QCoro::Task) while holding the lock.
    template <typename F>
    auto synchronized(F operation) -> decltype(operation()) {
        auto guard = co_await acquire();
        co_return co_await operation();
    }

private:
    void unlock();

    bool _locked = false;
    std::deque<std::coroutine_handle<>> _waiters;
};

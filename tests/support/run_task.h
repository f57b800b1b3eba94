#pragma once

// Runs a coroutine to its end from a test by spinning the event loop.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace test_support {

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 20000) {
    struct State {
        QEventLoop loop;
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    auto state = std::make_shared<State>();
    auto driver = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
            } else {
                s->value = co_await std::move(t);
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        s->loop.quit();
    };
    driver(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &state->loop, [s = state.get()] { s->loop.quit(); });
        state->loop.exec();
    }
    if (!state->done) throw std::runtime_error("the task did not finish in time");
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

// Spins the event loop until `predicate` holds or `timeoutMs` passes.
template <typename P>
bool waitUntil(P predicate, int timeoutMs = 10000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (predicate()) return true;
    poll.start(5);
    loop.exec();
    return predicate();
}

// Spins the event loop for `ms` milliseconds.
inline void pause(int ms) { waitUntil([] { return false; }, ms); }

// A coroutine started by a test that goes on while the test acts (a dialog
// it waits for is played meanwhile): whether it ended, its value or error.
template <typename T>
struct StartedTask {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    // Waits up to `timeoutMs` for the end.
    bool finish(int timeoutMs = 10000) { return waitUntil([this] { return done; }, timeoutMs); }
};

template <typename T>
std::shared_ptr<StartedTask<T>> startTask(QCoro::Task<T> task) {
    auto state = std::make_shared<StartedTask<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<StartedTask<T>> s) -> QCoro::Task<> {
        try {
            s->value = co_await std::move(t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

}  // namespace test_support

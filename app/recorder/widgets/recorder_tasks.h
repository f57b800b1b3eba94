#pragma once

#include <QCoro/QCoroTask>

// Runs work of the recorder screens that nobody awaits and whose failures
// the view model reports itself (or that have nothing to report): a failure
// that still comes through ends the work and goes no further.
inline void runUnawaited(QCoro::Task<> task) {
    [](QCoro::Task<> work) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
        }
    }(std::move(task));
}

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

// Passes requests on at most once per interval: a request within the
// interval after the last one passed waits for its end, and the requests
// that arrive meanwhile are passed on with it, once. So a screen that
// follows a busy service redraws at a steady pace and always shows its
// latest state.
class NoticeGate {
public:
    NoticeGate(std::chrono::milliseconds interval, std::function<void()> pass) : _interval(interval), _pass(std::move(pass)) {
        _timer.setSingleShot(true);
        // A coarse timer may fire up to 5 % early; the interval is a promise.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] { _onTimeout(); });
    }

    void request() {
        if (_timer.isActive()) return;
        const qint64 remaining = _remaining();
        if (remaining <= 0) {
            _passNow();
        } else {
            _timer.start(int(remaining));
        }
    }
    // Drops a request that waits.
    void cancel() { _timer.stop(); }

private:
    qint64 _remaining() const { return _last.isValid() ? _interval.count() - _last.elapsed() : 0; }

    // Even a precise timer is only as exact as the clock it is armed with:
    // the waiting request passes only once the interval has really gone by.
    void _onTimeout() {
        const qint64 remaining = _remaining();
        if (remaining > 0) {
            _timer.start(int(remaining));
        } else {
            _passNow();
        }
    }

    void _passNow() {
        _last.restart();
        _pass();
    }

    std::chrono::milliseconds _interval;
    std::function<void()> _pass;
    QTimer _timer;
    QElapsedTimer _last;
};

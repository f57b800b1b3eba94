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
        QObject::connect(&_timer, &QTimer::timeout, [this] { _passNow(); });
    }

    void request() {
        if (_timer.isActive()) return;
        const qint64 since = _last.isValid() ? _last.elapsed() : _interval.count();
        if (since >= _interval.count()) {
            _passNow();
        } else {
            _timer.start(int(_interval.count() - since));
        }
    }
    // Drops a request that waits.
    void cancel() { _timer.stop(); }

private:
    void _passNow() {
        _last.restart();
        _pass();
    }

    std::chrono::milliseconds _interval;
    std::function<void()> _pass;
    QTimer _timer;
    QElapsedTimer _last;
};

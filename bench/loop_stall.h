#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A heartbeat on the event loop: a beat that comes late tells how long the
// loop was held. `longestMs` is the worst lateness seen since `start`.
class LoopStallWatch {
public:
    explicit LoopStallWatch(int periodMs = 5) : _periodMs(periodMs) {
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 late = _sinceLast.restart() - _periodMs;
            if (late > _longestMs) _longestMs = late;
        });
    }
    void start() {
        _sinceLast.start();
        _timer.start(_periodMs);
    }
    qint64 longestMs() const { return _longestMs; }

private:
    int _periodMs;
    QTimer _timer;
    QElapsedTimer _sinceLast;
    qint64 _longestMs = 0;
};

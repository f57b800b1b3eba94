#pragma once

// A heartbeat on the event loop for tests of a window under load: a beat
// that comes late tells how long the loop was held. `longestMs` is the
// worst lateness seen since `start`.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace test_support {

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
        _longestMs = 0;
        _sinceLast.start();
        _timer.start(_periodMs);
    }
    void stop() { _timer.stop(); }
    qint64 longestMs() const { return _longestMs; }

private:
    int _periodMs;
    QTimer _timer;
    QElapsedTimer _sinceLast;
    qint64 _longestMs = 0;
};

}  // namespace test_support

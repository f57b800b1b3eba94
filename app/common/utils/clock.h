#pragma once

#include <QDateTime>
#include <QObject>
#include <QtGlobal>

#include <memory>
#include <vector>

// The time source of the recorder and the player: wall-clock time in UTC,
// monotonic stopwatches and timers. The system clock reads the real time; a
// test clock moves only when a test advances it and fires its timers then.

// A monotonic stopwatch counting microseconds while it runs.
class Stopwatch {
public:
    virtual ~Stopwatch() = default;
    // Starts or continues counting; does nothing while running.
    virtual void start() = 0;
    // Stops counting, keeping the elapsed time.
    virtual void stop() = 0;
    // Sets the elapsed time to 0; a running stopwatch keeps running.
    virtual void reset() = 0;
    virtual bool isRunning() const = 0;
    virtual qint64 elapsedMicros() const = 0;
};

// A timer of the clock. Durations of any length are honoured (longer ones
// than a QTimer holds are waited for in parts).
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void setSingleShot(bool singleShot) { _singleShot = singleShot; }
    bool isSingleShot() const { return _singleShot; }
    // Arms the timer to fire after the given number of microseconds (0 or
    // less: at the next turn of the clock), replacing an earlier arming.
    virtual void start(qint64 micros) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    void timeout();

protected:
    bool _singleShot = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since the Unix epoch, UTC.
    virtual qint64 nowMicros() const = 0;
    QDateTime nowUtc() const;
    // A new stopwatch, stopped at 0.
    virtual std::unique_ptr<Stopwatch> stopwatch() const = 0;
    // A new timer, inactive and repeating unless made single-shot.
    virtual std::unique_ptr<ClockTimer> timer(Qt::TimerType type = Qt::CoarseTimer) const = 0;

    // The real clock, shared by everything that is not given another.
    static Clock& system();
};

// A clock that stands still until advanced. Its stopwatches run on its own
// monotonic time; its timers fire, in the order of their due times, while
// `advance` passes over them.
class TestClock : public Clock {
public:
    explicit TestClock(qint64 nowMicros = 1'700'000'000'000'000);
    ~TestClock() override;

    qint64 nowMicros() const override { return _wallAtZero + _monotonic; }
    std::unique_ptr<Stopwatch> stopwatch() const override;
    std::unique_ptr<ClockTimer> timer(Qt::TimerType type = Qt::CoarseTimer) const override;

    // Moves time forward, firing every timer that falls due on the way (a
    // timer armed by a handler fires too when it falls due in the span).
    void advance(qint64 micros);
    // Monotonic microseconds since the clock was made.
    qint64 monotonicMicros() const { return _monotonic; }
    // Sets the wall-clock time without moving the monotonic time.
    void setNowMicros(qint64 nowMicros) { _wallAtZero = nowMicros - _monotonic; }

    // The state its stopwatches and timers share with it; they outlive it safely.
    struct Shared;

private:
    qint64 _wallAtZero;
    qint64 _monotonic = 0;
    std::shared_ptr<Shared> _shared;
};

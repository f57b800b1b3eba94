#include "app/common/utils/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>

QDateTime Clock::nowUtc() const {
    const qint64 micros = nowMicros();
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

namespace {

class SystemStopwatch final : public Stopwatch {
public:
    void start() override {
        if (!_timer.isValid()) _timer.start();
    }
    void stop() override {
        if (!_timer.isValid()) return;
        _kept += _timer.nsecsElapsed() / 1000;
        _timer.invalidate();
    }
    void reset() override {
        _kept = 0;
        if (_timer.isValid()) _timer.restart();
    }
    bool isRunning() const override { return _timer.isValid(); }
    qint64 elapsedMicros() const override { return _kept + (_timer.isValid() ? _timer.nsecsElapsed() / 1000 : 0); }

private:
    QElapsedTimer _timer;
    qint64 _kept = 0;
};

// A QTimer that waits in parts when the duration is beyond its range. A
// precise timer does not fire before its deadline, and not much after it: it
// sleeps in the event loop until shortly before the deadline (a millisecond
// timer of the loop may fire up to a millisecond late), and waits the last
// stretch, at most kLastStretchMicros, in a sleep of this thread that ends
// on the deadline. Turning the loop for that stretch instead would keep a
// core busy: at 1,000 deadlines a second it never slept.
class SystemClockTimer final : public ClockTimer {
public:
    // The stretch before a precise deadline waited by the thread, not the loop.
    static constexpr qint64 kLastStretchMicros = 1500;

    explicit SystemClockTimer(Qt::TimerType type) : _precise(type == Qt::PreciseTimer) {
        _timer.setSingleShot(true);
        _timer.setTimerType(type);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { onPart(); });
    }
    void start(qint64 micros) override {
        _micros = std::max<qint64>(micros, 0);
        _deadline.start();
        armPart(_micros);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    void armPart(qint64 remainingMicros) {
        constexpr qint64 maxMillis = std::numeric_limits<int>::max() / 2;
        qint64 millis = (remainingMicros + 999) / 1000;
        if (_precise) {
            // Wakes within the last stretch: at the first whole millisecond
            // that leaves at most that much to wait.
            millis = std::max<qint64>(0, (remainingMicros - kLastStretchMicros + 999) / 1000);
        }
        _timer.start(static_cast<int>(std::min(millis, maxMillis)));
    }
    void onPart() {
        qint64 remaining = _micros - _deadline.nsecsElapsed() / 1000;
        if (_precise && remaining > 0 && remaining <= kLastStretchMicros) {
            sleepFor(remaining);
            remaining = _micros - _deadline.nsecsElapsed() / 1000;
        }
        if (remaining > (_precise ? 0 : 1000)) {
            armPart(remaining);
            return;
        }
        if (!_singleShot) start(_micros);
        Q_EMIT timeout();
    }
    static void sleepFor(qint64 micros) {
        struct timespec wait {};
        wait.tv_sec = time_t(micros / 1'000'000);
        wait.tv_nsec = long(micros % 1'000'000) * 1000;
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }

    QTimer _timer;
    QElapsedTimer _deadline;
    qint64 _micros = 0;
    bool _precise = false;
};

class SystemClock final : public Clock {
public:
    qint64 nowMicros() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    std::unique_ptr<Stopwatch> stopwatch() const override { return std::make_unique<SystemStopwatch>(); }
    std::unique_ptr<ClockTimer> timer(Qt::TimerType type) const override {
        return std::make_unique<SystemClockTimer>(type);
    }
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

// ---- test clock ----

class TestClockTimer;

struct TestClock::Shared {
    const TestClock* clock = nullptr;
    std::vector<TestClockTimer*> timers;
    quint64 nextSequence = 0;
};

class TestClockTimer final : public ClockTimer {
public:
    explicit TestClockTimer(std::shared_ptr<TestClock::Shared> shared) : _shared(std::move(shared)) {
        _shared->timers.push_back(this);
    }
    ~TestClockTimer() override {
        auto& timers = _shared->timers;
        timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    }
    void start(qint64 micros) override {
        _micros = std::max<qint64>(micros, 0);
        _active = _shared->clock != nullptr;
        _due = _active ? _shared->clock->monotonicMicros() + _micros : 0;
        _sequence = _shared->nextSequence++;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

    qint64 due() const { return _due; }
    quint64 sequence() const { return _sequence; }
    void fire() {
        if (_singleShot) {
            _active = false;
        } else {
            // A zero interval fires once per advance, not forever.
            _due += std::max<qint64>(_micros, 1);
            _sequence = _shared->nextSequence++;
        }
        Q_EMIT timeout();
    }

private:
    std::shared_ptr<TestClock::Shared> _shared;
    qint64 _micros = 0;
    qint64 _due = 0;
    quint64 _sequence = 0;
    bool _active = false;
};

namespace {

class TestStopwatch final : public Stopwatch {
public:
    explicit TestStopwatch(std::shared_ptr<TestClock::Shared> shared) : _shared(std::move(shared)) {}
    void start() override {
        if (_running) return;
        _running = true;
        _startedAt = now();
    }
    void stop() override {
        if (!_running) return;
        _kept += now() - _startedAt;
        _running = false;
    }
    void reset() override {
        _kept = 0;
        _startedAt = now();
    }
    bool isRunning() const override { return _running; }
    qint64 elapsedMicros() const override { return _kept + (_running ? now() - _startedAt : 0); }

private:
    qint64 now() const { return _shared->clock ? _shared->clock->monotonicMicros() : _startedAt; }
    std::shared_ptr<TestClock::Shared> _shared;
    bool _running = false;
    qint64 _startedAt = 0;
    qint64 _kept = 0;
};

}  // namespace

TestClock::TestClock(qint64 nowMicros) : _wallAtZero(nowMicros), _shared(std::make_shared<Shared>()) {
    _shared->clock = this;
}

TestClock::~TestClock() {
    _shared->clock = nullptr;
    for (auto* timer : _shared->timers) timer->stop();
}

std::unique_ptr<Stopwatch> TestClock::stopwatch() const { return std::make_unique<TestStopwatch>(_shared); }

std::unique_ptr<ClockTimer> TestClock::timer(Qt::TimerType) const {
    return std::make_unique<TestClockTimer>(_shared);
}

void TestClock::advance(qint64 micros) {
    const qint64 target = _monotonic + std::max<qint64>(micros, 0);
    for (;;) {
        TestClockTimer* next = nullptr;
        for (auto* timer : _shared->timers) {
            if (!timer->isActive() || timer->due() > target) continue;
            if (!next || timer->due() < next->due() ||
                (timer->due() == next->due() && timer->sequence() < next->sequence()))
                next = timer;
        }
        if (!next) break;
        _monotonic = std::max(_monotonic, next->due());
        next->fire();
    }
    // A handler that advanced the clock further itself keeps its time.
    _monotonic = std::max(_monotonic, target);
}

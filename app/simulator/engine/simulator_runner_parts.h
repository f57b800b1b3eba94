#pragma once

// The runner's own pieces, shared by its source files: its timers and the
// runs of generated topics.

#include "app/simulator/engine/generator_instance.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/engine/simulator_runner.h"

#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

// On the system clock a QTimer of the event loop (whole milliseconds,
// precise type, a fraction of a millisecond waited for in full so that a
// timer never fires before its time), or, to the microsecond, a timer file
// descriptor that the event loop watches: the loop's wait ends on the
// deadline itself, so no wait of the thread keeps the loop from its work and
// one wake-up serves a deadline. On another clock, or where there is no
// timer file descriptor, that clock's own (precise) timer, so tests run on
// fake time.
struct SimulatorRunner::Timer {
    // How late a wake-up may come, at most: a tenth of the smallest
    // interval (1 ms); at 20,000 msg/s it lets a wake-up serve a handful
    // of ticks, at 1,000 msg/s it seldom joins two.
    static constexpr qint64 kSlackNanos = 100'000;

    std::unique_ptr<QTimer> qtimer;
    std::unique_ptr<ClockTimer> clockTimer;
#ifdef Q_OS_LINUX
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    bool fdArmed = false;
#endif

    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() {
#ifdef Q_OS_LINUX
        notifier.reset();
        if (fd >= 0) ::close(fd);
#endif
    }

    void start(qint64 micros) {
#ifdef Q_OS_LINUX
        if (fd >= 0) {
            // A zero time would disarm it: a deadline now or past is a
            // nanosecond away. As the kernel does with a sleeping thread's
            // timers (nanosleep, poll: 50 us), a deadline may end up to
            // kSlackNanos late, so that deadlines a few microseconds apart
            // share one wake-up rather than one each.
            const qint64 nanos = (micros <= 0 ? 1 : micros * 1000) + kSlackNanos;
            itimerspec when{};
            when.it_value.tv_sec = time_t(nanos / 1'000'000'000);
            when.it_value.tv_nsec = long(nanos % 1'000'000'000);
            ::timerfd_settime(fd, 0, &when, nullptr);
            fdArmed = true;
            return;
        }
#endif
        if (qtimer) {
            const qint64 millis = micros <= 0 ? 0 : micros / 1000 + (micros % 1000 != 0 ? 1 : 0);
            qtimer->start(int(std::min<qint64>(millis, std::numeric_limits<int>::max())));
        } else {
            clockTimer->start(micros);
        }
    }
    void stop() {
#ifdef Q_OS_LINUX
        if (fd >= 0) {
            const itimerspec off{};
            ::timerfd_settime(fd, 0, &off, nullptr);
            fdArmed = false;
            return;
        }
#endif
        if (qtimer) qtimer->stop();
        if (clockTimer) clockTimer->stop();
    }
    bool isActive() const {
#ifdef Q_OS_LINUX
        if (fd >= 0) return fdArmed;
#endif
        return qtimer ? qtimer->isActive() : clockTimer->isActive();
    }
};

struct SimulatorRunner::InstanceRun {
    qint64 number = 0;
    QString topic;
    std::unique_ptr<GeneratorInstance> generator;
    QList<MqttUserPropertyEntry> userProperties;
    qint64 lastFire = 0;
};

// Its instances' planned ticks wait in the runner's queue while it runs.
struct SimulatorRunner::TopicRun {
    SimulatedDevice device;
    SimulatedTopic topic;
    std::vector<InstanceRun> instances;

    double rate() const { return SimulationRules::topicRate(device, topic); }
};

#pragma once

#include <QObject>
#include <chrono>
#include <functional>

class QTimer;

// When a topic viewer's screens hear of message traffic: at most every
// 500 ms, at the latest about 500 ms after the last message, and not until
// 500 ms after the last scroll of a list; and, while ticking (statistics
// shown), a second after the last refresh or tick whether messages come or
// not (a refresh already moves the ages on, so steady traffic does not tick).
class RefreshPacing : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kRefreshInterval{500};
    static constexpr std::chrono::milliseconds kTickInterval{1000};

    // `refresh` runs for paced traffic, `tick` every second while ticking.
    RefreshPacing(std::function<void()> refresh, std::function<void()> tick, QObject* parent = nullptr);

    // Runs `refresh` now when the last one is 500 ms ago, else once then.
    void requestRefresh();
    // Runs `refresh` at once and counts it as the last one.
    void refreshNow();
    // Drops a refresh that waits for its time.
    void cancelPending();
    // Counts a scroll as a refresh, holding the next one back.
    void holdOff() { _lastRefresh = Clock::now(); }
    void setTicking(bool on);
    bool ticking() const { return _tickTimer != nullptr; }
    // Stops both timers for good.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    void deferTick();

    std::function<void()> _refresh;
    std::function<void()> _tick;
    Clock::time_point _lastRefresh = Clock::now();
    QTimer* _refreshTimer = nullptr;
    QTimer* _tickTimer = nullptr;
    bool _stopped = false;
};

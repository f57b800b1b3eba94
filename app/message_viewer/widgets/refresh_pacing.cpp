#include "app/message_viewer/widgets/refresh_pacing.h"

#include <QTimer>
#include <utility>

using namespace std::chrono_literals;

RefreshPacing::RefreshPacing(std::function<void()> refresh, std::function<void()> tick, QObject* parent)
    : QObject(parent), _refresh(std::move(refresh)), _tick(std::move(tick)) {}

void RefreshPacing::requestRefresh() {
    // Called for every message: with a refresh already waiting for its time
    // there is nothing to work out (not even the time).
    if (_stopped || _refreshTimer) return;
    const auto remaining = _lastRefresh + kRefreshInterval - Clock::now();
    if (remaining < 1us) {
        delete _refreshTimer;
        _refreshTimer = nullptr;
        _lastRefresh = Clock::now();
        deferTick();
        _refresh();
        return;
    }
    _refreshTimer = new QTimer(this);
    _refreshTimer->setSingleShot(true);
    _refreshTimer->setTimerType(Qt::PreciseTimer);
    _refreshTimer->setInterval(std::chrono::ceil<std::chrono::milliseconds>(remaining));
    QTimer* timer = _refreshTimer;
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        if (_refreshTimer != timer) return;
        _refreshTimer = nullptr;
        // Refreshes, or waits again when a scroll moved the last refresh on.
        requestRefresh();
    });
    _refreshTimer->start();
}

void RefreshPacing::refreshNow() {
    if (_stopped) return;
    cancelPending();
    _lastRefresh = Clock::now();
    deferTick();
    _refresh();
}

void RefreshPacing::deferTick() {
    // A refresh shows the ages as they are now: the next tick is due a
    // whole interval later. Traffic that refreshes every half second thus
    // draws once per refresh, not once more at each tick in between.
    if (_tickTimer) _tickTimer->start();
}

void RefreshPacing::cancelPending() {
    delete _refreshTimer;
    _refreshTimer = nullptr;
}

void RefreshPacing::setTicking(bool on) {
    if (!on) {
        delete _tickTimer;
        _tickTimer = nullptr;
        return;
    }
    if (_tickTimer || _stopped) return;
    _tickTimer = new QTimer(this);
    _tickTimer->setInterval(kTickInterval);
    connect(_tickTimer, &QTimer::timeout, this, [this] { _tick(); });
    _tickTimer->start();
}

void RefreshPacing::stop() {
    _stopped = true;
    delete _tickTimer;
    _tickTimer = nullptr;
    delete _refreshTimer;
    _refreshTimer = nullptr;
}

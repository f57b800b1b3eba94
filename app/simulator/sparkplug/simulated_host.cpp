/*
 * Runs one host connection as coroutines: start() and the retry timer both go through _connect(),
 * which registers an offline will, connects, publishes the retained online state and watches for
 * loss. A loss retires the adapter and arms a single-shot timer whose delay grows with each
 * attempt. stop() raises the generation, so a connect still in flight discards its adapter when it
 * resumes.
 */
#include "app/simulator/sparkplug/simulated_host.h"

#include "app/mqtt/mqtt_adapter.h"
#include "app/simulator/sparkplug/simulated_edge_node.h"
#include "app/simulator/sparkplug/sparkplug_adapters.h"

#include <algorithm>

SimulatedHost::SimulatedHost(QString primaryHostId, MqttSettings settings, AdapterFactory adapterFactory, const Clock* clock,
                             QObject* parent)
    : QObject(parent),
      _primaryHostId(std::move(primaryHostId)),
      _settings(std::move(settings)),
      _adapterFactory(std::move(adapterFactory)),
      _clock(clock ? clock : &Clock::system()) {}

SimulatedHost::~SimulatedHost() {
    _running = false;
    if (_adapter) {
        QObject::disconnect(_disconnectedConnection);
        retireAdapter(std::move(_adapter));
    }
}

QByteArray SimulatedHost::statePayload(bool online, qint64 timestampMs) {
    return QByteArrayLiteral("{\"online\":") + (online ? QByteArrayLiteral("true") : QByteArrayLiteral("false")) +
           QByteArrayLiteral(",\"timestamp\":") + QByteArray::number(timestampMs) + '}';
}

qint64 SimulatedHost::_nowMs() const {
    const qint64 micros = _clock->nowMicros();
    // Rounds toward negative infinity, where plain division would round toward zero: -1 µs gives
    // -1 ms, 1999 µs gives 1 ms.
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

QCoro::Task<> SimulatedHost::start() {
    if (_running) co_return;
    _running = true;
    // The coroutine may resume after the host is destroyed; the weak pointer tells it without
    // touching a member.
    const std::weak_ptr<int> alive = _life;
    try {
        co_await _connect();
    } catch (...) {
        if (!alive.expired()) _running = false;
        throw;
    }
}

QCoro::Task<> SimulatedHost::_connect() {
    const std::weak_ptr<int> alive = _life;
    const int generation = _generation;
    const qint64 t = _nowMs();
    std::unique_ptr<MqttAdapter> adapter = _adapterFactory();
    // The will and the online state below share t, so both belong to the same session.
    const MqttWill will{topic(), statePayload(false, t), MqttQos::atLeastOnce, true};
    try {
        co_await adapter->connect(_settings, will);
    } catch (...) {
        retireAdapter(std::move(adapter));
        throw;
    }
    // Expiry is tested first because the other operands read members. The generation catches a
    // stop() followed by a new start(), where _running is true again.
    if (alive.expired() || !_running || generation != _generation) {
        retireAdapter(std::move(adapter));
        co_return;
    }
    try {
        adapter->publish(topic(), statePayload(true, t), MqttPayloadType::binary, true, MqttQos::atLeastOnce);
    } catch (...) {
        // lost at once: the disconnected event is on its way
    }
    _attempts = 0;
    _adapter = std::move(adapter);
    _disconnectedConnection = _adapter->onDisconnected(this, [this] { _onDisconnected(); });
    // A loss before the handler was attached would go unnoticed, so it is handled here.
    if (!_adapter->isConnected()) _onDisconnected();
}

void SimulatedHost::_onDisconnected() {
    QObject::disconnect(_disconnectedConnection);
    retireAdapter(std::move(_adapter));
    _scheduleReconnect();
}

void SimulatedHost::_scheduleReconnect() {
    if (!_running) return;
    const std::vector<qint64>& table = SimulatedEdgeNode::backOffMs();
    // The index stops at the last entry: attempt 0 waits 1 s, attempt 7 still 30 s. A successful
    // connect resets the count.
    const qint64 delay = table[std::size_t(std::min<int>(_attempts, int(table.size()) - 1))];
    ++_attempts;
    _timer = _clock->timer(Qt::CoarseTimer);
    _timer->setSingleShot(true);
    QObject::connect(_timer.get(), &ClockTimer::timeout, this, [this] { _reconnect(); });
    _timer->start(delay * 1000);
}

QCoro::Task<> SimulatedHost::_reconnect() {
    // This runs inside the timer's own timeout signal, so deletion is deferred to the event loop.
    if (_timer) _timer.release()->deleteLater();
    if (!_running) co_return;
    const std::weak_ptr<int> alive = _life;
    try {
        co_await _connect();
    } catch (...) {
        if (!alive.expired()) _scheduleReconnect();
    }
}

QCoro::Task<> SimulatedHost::stop() {
    _running = false;
    ++_generation;
    _timer.reset();
    if (!_adapter) co_return;
    // Detached first, so that the intended disconnect does not schedule a retry.
    QObject::disconnect(_disconnectedConnection);
    std::unique_ptr<MqttAdapter> adapter = std::move(_adapter);
    if (adapter->isConnected()) {
        try {
            adapter->publish(topic(), statePayload(false, _nowMs()), MqttPayloadType::binary, true, MqttQos::atLeastOnce);
        } catch (...) {
        }
    }
    co_await disconnectAdapter(std::move(adapter));
}

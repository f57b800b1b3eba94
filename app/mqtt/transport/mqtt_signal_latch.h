#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

// A one-time event that a coroutine waits for: the first `fire` wakes the
// waiter, later ones do nothing.
class MqttSignalLatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool fired() const { return _fired; }
    void fire() {
        if (_fired) return;
        _fired = true;
        Q_EMIT done();
    }
    QCoro::Task<> wait() {
        if (!_fired) co_await qCoro(this, &MqttSignalLatch::done);
    }

Q_SIGNALS:
    void done();

private:
    bool _fired = false;
};

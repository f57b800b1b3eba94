/*
 * Brings a lost connection back in a coroutine that pauses, tries to connect and starts over after
 * a failure. The timer and cancel() both end a pause through the same signal, so the loop reads
 * the cancel flag right after waking to tell them apart.
 */
#include "app/cli/cli_reconnector.h"

#include "app/cli/output.h"

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <chrono>

CliReconnector::CliReconnector(Output& out, MqttAdapter& adapter, MqttSettings settings, QObject* parent)
    : QObject(parent), _out(out), _adapter(adapter), _settings(std::move(settings)) {}

void CliReconnector::cancel() {
    // Set before the signal, since run() may resume inside the emit and must then see the flag.
    _cancelled = true;
    Q_EMIT _wake();
}

QCoro::Task<bool> CliReconnector::run() {
    static constexpr int kDelays[] = {1, 2, 5, 10};
    int attempts = 0;
    while (!_cancelled && !_adapter.isConnected()) {
        const int delay = attempts < 4 ? kDelays[attempts] : 30;
        ++attempts;
        _out.event(QStringLiteral("reconnecting"), ordered_json{{"attempt", attempts}, {"delaySeconds", delay}},
                   QStringLiteral("Connection lost, reconnecting in ") + QString::number(delay) + QStringLiteral(" s (attempt ") +
                       QString::number(attempts) + QStringLiteral(")"));
        QTimer wait;
        wait.setSingleShot(true);
        QObject::connect(&wait, &QTimer::timeout, this, &CliReconnector::_wake);
        wait.start(std::chrono::seconds(delay));
        co_await qCoro(this, &CliReconnector::_wake);
        if (_cancelled) break;
        try {
            co_await _adapter.connect(_settings);
        } catch (...) {
            // told by the next attempt's line
        }
    }
    // A cancel during the connect counts too: the result is then false even if the adapter got
    // connected.
    if (_cancelled || !_adapter.isConnected()) co_return false;
    _out.event(QStringLiteral("reconnected"), ordered_json{{"attempts", attempts}}, QStringLiteral("Reconnected."));
    co_return true;
}

/*
 * Runs one MQTT connection through its life: first connect, relaying, loss, retries and close.
 * connect() obtains an adapter from the factory and keeps it once it is up; listen() then passes
 * on its messages and runs the owner's callback, and does nothing without a successful connect()
 * before it. A loss leads through _scheduleReconnect to _reconnectNow, which retries on the same
 * adapter. Since close() or destruction may happen during an await, the code after one checks a
 * QPointer first and _closed later.
 */
#include "app/mqtt/side_connection.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt_adapter.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// Adapters may be let go from within their own events.
std::shared_ptr<MqttAdapter> sharedAdapter(std::unique_ptr<MqttAdapter> adapter) {
    return std::shared_ptr<MqttAdapter>(adapter.release(), [](MqttAdapter* a) { a->deleteLater(); });
}

std::unique_ptr<QObject> singleShot(int delayMs, std::function<void()> action) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, std::move(action));
    timer->start(delayMs);
    return timer;
}

}  // namespace

SideConnection::SideConnection(ConnectionFactory connectionFactory, bool reconnect, QObject* parent)
    : QObject(parent), _connectionFactory(std::move(connectionFactory)), _reconnect(reconnect), _scheduler(&singleShot) {}

SideConnection::~SideConnection() { close(); }

const QList<int>& SideConnection::reconnectDelaysSeconds() {
    static const QList<int> delays{1, 2, 5, 10, 30};
    return delays;
}

MqttSettings SideConnection::settingsFor(const MqttSettings& settings, const QString& tag) {
    MqttSettings copy = settings.copy();
    // Seeded by the system: two processes never draw the same sequence.
    const quint32 number = QRandomGenerator::global()->bounded(65536u);
    // Number 255 with the client id "viewer" and the tag "sys" gives "viewer-sys-00ff". A broker
    // drops a client when another connects under its id, so the main connection's id cannot be
    // reused.
    copy.clientId = settings.clientId + QLatin1Char('-') + tag + QLatin1Char('-') + QStringLiteral("%1").arg(number, 4, 16, QLatin1Char('0'));
    copy.cleanStart = true;
    copy.sessionExpiryInterval = 0;
    return copy;
}

QCoro::Task<> SideConnection::connect(MqttSettings settings) {
    if (_closed) throw SideConnectionClosedError();
    QPointer<SideConnection> self(this);
    std::shared_ptr<MqttAdapter> adapter = sharedAdapter(_connectionFactory());
    // Lets close() reach an adapter that is still connecting and not yet in _adapter.
    _connectingAdapter = adapter;
    std::exception_ptr failure;
    try {
        co_await adapter->connect(settings);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        adapter->disconnect();
        throw SideConnectionClosedError();
    }
    if (_connectingAdapter == adapter) _connectingAdapter.reset();
    if (!failure) {
        if (!_closed) {
            _adapter = adapter;
            _settings = std::move(settings);
            co_return;
        }
        adapter->disconnect();
        throw SideConnectionClosedError();
    }
    adapter->disconnect();
    // Checked before the rethrow: close() disconnects the connecting adapter, and an error caused
    // by that must not hide the close.
    if (_closed) throw SideConnectionClosedError();
    std::rethrow_exception(failure);
}

void SideConnection::listen(OnReady onReady) {
    if (_closed || !_adapter) return;
    _onReady = std::move(onReady);
    MqttAdapter* adapter = _adapter.get();
    QObject::connect(adapter, &MqttAdapter::messageReceivedEvent, this, &SideConnection::messageReceivedEvent);
    QObject::connect(adapter, &MqttAdapter::subscribeFailedEvent, this, &SideConnection::subscribeFailedEvent);
    QObject::connect(adapter, &MqttAdapter::disconnectedEvent, this, &SideConnection::_onAdapterDisconnected);
    // Comes last, so that whatever the callback's subscriptions raise at once is already relayed.
    _callOnReady();
}

void SideConnection::_callOnReady() {
    if (!_onReady || !_adapter) return;
    try {
        _onReady(*_adapter);
    } catch (const std::exception& e) {
        writeDiagnostic(QStringLiteral("MQTT: preparing the side connection %1 failed [%2]")
                            .arg(_settings ? _settings->clientId : QString(), QString::fromUtf8(e.what())));
    }
}

void SideConnection::_onAdapterDisconnected() {
    if (_closed || _reconnecting) return;  // a failing reconnect raises it too
    _reconnectAttempt = 0;
    // Set before the event, so a listener sees isReconnecting() already true and a close() from
    // there clears it again.
    _reconnecting = _reconnect;
    QPointer<SideConnection> self(this);
    Q_EMIT disconnectedEvent();
    if (self && _reconnecting && !_closed) _scheduleReconnect();
}

void SideConnection::_scheduleReconnect() {
    const QList<int>& delays = reconnectDelaysSeconds();
    // Attempt 0 waits 1 s and attempt 4 waits 30 s; attempt 7 is capped at index 4 and waits 30 s
    // too.
    const int delay = delays[qMin<qsizetype>(_reconnectAttempt, delays.size() - 1)];
    ++_reconnectAttempt;
    QPointer<SideConnection> self(this);
    _reconnectTimer = _scheduler(delay * 1000, [self] {
        if (self) self->_reconnectNow();
    });
    Q_EMIT reconnectingEvent();
}

QCoro::Task<> SideConnection::_reconnectNow() {
    if (_closed || !_adapter || !_settings) co_return;
    QPointer<SideConnection> self(this);
    // Keeps the adapter alive through the await even if this object is destroyed meanwhile.
    std::shared_ptr<MqttAdapter> adapter = _adapter;
    bool connected = false;
    try {
        co_await adapter->connect(*_settings);
        connected = true;
    } catch (...) {
        // Not reported: the next attempt follows after the next delay.
    }
    if (!self) {
        if (connected) adapter->disconnect();
        co_return;
    }
    if (!connected) {
        if (!_closed) _scheduleReconnect();
        co_return;
    }
    if (_closed) {
        adapter->disconnect();
        co_return;
    }
    // Cleared before the callback: while it is set, _onAdapterDisconnected ignores losses, so one
    // during the callback would start no retries.
    _reconnecting = false;
    _callOnReady();
    if (self && !_closed) Q_EMIT reconnectedEvent();
}

void SideConnection::close() {
    _closed = true;
    _reconnectTimer.reset();
    _reconnecting = false;
    if (std::shared_ptr<MqttAdapter> connecting = std::exchange(_connectingAdapter, nullptr)) connecting->disconnect();
    if (_adapter) {
        // Cut before the disconnect, so that closing does not come back as a loss. _adapter itself
        // stays set, so adapter() still answers after a close.
        QObject::disconnect(_adapter.get(), nullptr, this, nullptr);
        _adapter->disconnect();
    }
}

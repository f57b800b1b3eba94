#pragma once

#include "app/mqtt/mqtt_settings.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/mqtt/side_connection_closed_error.h"
#include "app/mqtt/subscribe_failed_event_args.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class MqttAdapter;

// A broker connection of its own next to the main one, for the engines that
// need their own subscriptions: an MqttAdapter connected with a copy of the
// project's settings under a client id of its own. After a loss it
// reconnects on its own (1, 2, 5, 10 s, then every 30 s, without limit) and
// calls its owner's `onReady` after every (re)connect so that the owner
// subscribes again. A close at any moment wins: nothing is raised afterwards
// and no connection survives it.
class SideConnection : public QObject {
    Q_OBJECT
public:
    using ConnectionFactory = std::function<std::unique_ptr<MqttAdapter>()>;
    using OnReady = std::function<void(MqttAdapter& adapter)>;
    // Runs `action` once after `delayMs`; destroying the returned handle
    // cancels it. Tests put in a clock of their own.
    using Scheduler = std::function<std::unique_ptr<QObject>(int delayMs, std::function<void()> action)>;

    explicit SideConnection(ConnectionFactory connectionFactory, bool reconnect = true, QObject* parent = nullptr);
    ~SideConnection() override;

    // The settings of a side connection: a copy with the client id
    // "<clientId>-<tag>-<four random lower-case hex digits>", clean start and
    // no session expiry. The given settings stay as they are.
    static MqttSettings settingsFor(const MqttSettings& settings, const QString& tag);
    // The delays between reconnects, in order; the last one repeats.
    static const QList<int>& reconnectDelaysSeconds();

    // The first connect. Fails with the adapter's error unchanged, or with
    // SideConnectionClosedError when closed before or during it.
    QCoro::Task<> connect(MqttSettings settings);
    // Starts delivering and calls `onReady` now and after every reconnect.
    void listen(OnReady onReady);
    // Ends for good; may be called more than once.
    void close();

    MqttAdapter* adapter() const { return _adapter.get(); }
    int reconnectAttempt() const { return _reconnectAttempt; }
    bool isReconnecting() const { return _reconnecting; }
    bool isClosed() const { return _closed; }
    bool reconnects() const { return _reconnect; }

    void setScheduler(Scheduler scheduler) { _scheduler = std::move(scheduler); }

Q_SIGNALS:
    void messageReceivedEvent(const ReceivedMqttMessagePtr& message);
    // The connection was lost.
    void disconnectedEvent();
    // A reconnect was scheduled.
    void reconnectingEvent();
    // A reconnect succeeded.
    void reconnectedEvent();
    void subscribeFailedEvent(const SubscribeFailedEventArgs& args);

private:
    void _onAdapterDisconnected();
    void _scheduleReconnect();
    QCoro::Task<> _reconnectNow();
    void _callOnReady();

    ConnectionFactory _connectionFactory;
    bool _reconnect;
    std::shared_ptr<MqttAdapter> _adapter;
    std::shared_ptr<MqttAdapter> _connectingAdapter;
    std::optional<MqttSettings> _settings;
    OnReady _onReady;
    std::unique_ptr<QObject> _reconnectTimer;
    int _reconnectAttempt = 0;
    bool _reconnecting = false;
    bool _closed = false;
    Scheduler _scheduler;
};

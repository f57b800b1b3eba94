#pragma once

#include "app/common/utils/clock.h"
#include "app/mqtt/mqtt_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class MqttAdapter;

// The primary host application of one simulated Sparkplug device: on a
// connection of its own it publishes its retained STATE (online, with the
// offline STATE of the same timestamp as its will) and nothing else. After
// a loss it reconnects on its own (1, 2, 5, 10, 30 s).
class SimulatedHost : public QObject {
    Q_OBJECT
public:
    using AdapterFactory = std::function<std::unique_ptr<MqttAdapter>()>;

    SimulatedHost(QString primaryHostId, MqttSettings settings, AdapterFactory adapterFactory, const Clock* clock = nullptr,
                  QObject* parent = nullptr);
    ~SimulatedHost() override;

    // Connects and announces the host; a failure of this first connection
    // fails the task with the adapter's error.
    QCoro::Task<> start();
    // The offline STATE when connected, then a normal DISCONNECT; completes
    // when the DISCONNECT went out.
    QCoro::Task<> stop();

    const QString& primaryHostId() const { return _primaryHostId; }
    QString topic() const { return QStringLiteral("spBv1.0/STATE/") + _primaryHostId; }
    bool isRunning() const { return _running; }
    bool isConnected() const { return _adapter != nullptr; }

    // {"online":<online>,"timestamp":<ms>}, compact UTF-8.
    static QByteArray statePayload(bool online, qint64 timestampMs);

private:
    QCoro::Task<> _connect();
    void _onDisconnected();
    void _scheduleReconnect();
    QCoro::Task<> _reconnect();
    qint64 _nowMs() const;

    QString _primaryHostId;
    MqttSettings _settings;
    AdapterFactory _adapterFactory;
    const Clock* _clock;
    std::unique_ptr<MqttAdapter> _adapter;
    QMetaObject::Connection _disconnectedConnection;
    std::unique_ptr<ClockTimer> _timer;
    int _attempts = 0;
    bool _running = false;
    int _generation = 0;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

#pragma once

#include "app/mqtt/broker_info.h"
#include "app/mqtt/mqtt_settings.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class MqttAdapter;

// The screens' view of the main broker connection. One instance lives for the
// whole run in the service registry. The connect button sets the three
// callbacks each time it is built (the last build wins): they are how the
// connection's failures reach the user.
class MqttConnectionViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a service of the registry")
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool hasBrokerInfo READ hasBrokerInfo NOTIFY changed)

public:
    // Takes the main connection from the service registry unless one is given.
    explicit MqttConnectionViewmodel(MqttAdapter* adapter = nullptr, QObject* parent = nullptr);
    ~MqttConnectionViewmodel() override;

    bool isConnecting() const { return _isConnecting; }
    bool isConnected() const;
    // What the broker's acknowledgement said; none while not connected.
    std::optional<BrokerInfo> brokerInfo() const;
    bool hasBrokerInfo() const { return brokerInfo().has_value(); }

    // Connects with `settings` unless their host or client id is blank. A
    // cancelled connect is silent, another VlmServiceException goes to
    // onConnectionError, any other error to the caller.
    QCoro::Task<> connect(MqttSettings settings);
    // Disconnects (cancelling a connect that still runs), then notifies.
    Q_INVOKABLE void disconnect();

    std::function<void(const QString& message)> onConnectionError;
    std::function<void(const QString& reason)> onDisconnected;
    std::function<void(const QString& topic, const std::optional<QString>& reason)> onSubscribeFailed;

    MqttAdapter& adapter() const { return *_adapter; }

    void dispose() override;

private:
    void _setConnecting(bool connecting);

    MqttAdapter* _adapter;
    bool _isConnecting = false;
    QMetaObject::Connection _connected;
    QMetaObject::Connection _disconnected;
    QMetaObject::Connection _subscribeFailed;
};

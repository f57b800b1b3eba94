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
// connection's failures reach the user. `address` is the broker's as the
// connect named it ("host:port", "ws://host:port").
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

    // From the connect until the broker accepted (the adapter's connected
    // event, which comes a moment before the connect's own continuation
    // runs) or the connect failed.
    bool isConnecting() const { return _isConnecting; }
    // From the adapter's connected event to its disconnected event: the
    // session is up a moment before the adapter announces it, and the
    // screens follow the announcements.
    bool isConnected() const;
    // What the broker's acknowledgement said; none while not connected.
    std::optional<BrokerInfo> brokerInfo() const;
    bool hasBrokerInfo() const { return brokerInfo().has_value(); }

    // Connects with `settings` unless their host or client id is blank. A
    // cancelled connect is silent, another VlmServiceException goes to
    // onConnectionError (its reason without the address the transport put
    // in front of it), any other error to the caller.
    QCoro::Task<> connect(MqttSettings settings);
    // Disconnects (cancelling a connect that still runs), then notifies.
    Q_INVOKABLE void disconnect();

    std::function<void(const QString& address, const QString& reason)> onConnectionError;
    // The connection ended without the user asking (the broker went away, a
    // network error, MQTT 5: the broker's DISCONNECT); once per loss.
    std::function<void(const QString& address, const QString& reason)> onConnectionLost;
    std::function<void(const QString& topic, const std::optional<QString>& reason)> onSubscribeFailed;

    MqttAdapter& adapter() const { return *_adapter; }

    void dispose() override;

private:
    void _setConnecting(bool connecting);

    MqttAdapter* _adapter;
    bool _isConnecting = false;
    bool _announced = false;
    // Counts the connects: only the latest one's end clears _isConnecting.
    quint64 _connects = 0;
    // The broker of the last connect.
    QString _address;
    QMetaObject::Connection _connected;
    QMetaObject::Connection _disconnected;
    QMetaObject::Connection _subscribeFailed;
};

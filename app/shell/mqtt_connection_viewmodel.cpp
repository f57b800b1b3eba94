/*
 * Turns the adapter's connection events and the outcome of a connect call into two flags and three
 * optional callbacks for the screens. The constructor subscribes to the adapter, connect() records
 * the address and awaits the adapter, and disconnect() starts the adapter's disconnect without
 * waiting for it. The announced flag follows the events alone, while the connecting flag is
 * cleared by whichever comes first, the connected event or the end of the latest connect. A
 * connect can outlast the view model, so its steps after the await check a guarded pointer before
 * touching members.
 */
#include "app/shell/mqtt_connection_viewmodel.h"

#include <QPointer>

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_protocol_client.h"
#include "app/service/service_error.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

MqttConnectionViewmodel::MqttConnectionViewmodel(MqttAdapter* adapter, QObject* parent)
    : VlmChangeNotifier(parent), _adapter(adapter ? adapter : &ServiceRegistry::instance().get<MqttAdapter>()) {
    // The adapter may be connected already, and then no connected event would come to set the
    // flag.
    _announced = _adapter->isConnected();
    _connected = QObject::connect(_adapter, &MqttAdapter::connectedEvent, this, [this] {
        _announced = true;
        // Cleared together with the announcement, so listeners do not see connected and connecting
        // at once; connect() then finds it false and does not notify again.
        _isConnecting = false;
        notifyListeners();
    });
    _disconnected = QObject::connect(_adapter, &MqttAdapter::disconnectedEvent, this, [this] {
        _announced = false;
        // A loss is told only when the adapter holds a reason. The address is empty here if the
        // connection was made before this object and connect() was not called since.
        if (const auto& reason = _adapter->lastLossReason(); reason && onConnectionLost) onConnectionLost(_address, *reason);
        notifyListeners();
    });
    _subscribeFailed = QObject::connect(_adapter, &MqttAdapter::subscribeFailedEvent, this,
                                        [this](const SubscribeFailedEventArgs& args) {
                                            if (onSubscribeFailed) onSubscribeFailed(args.topic, args.reason);
                                        });
}

MqttConnectionViewmodel::~MqttConnectionViewmodel() = default;

// The flag alone would stay true until the disconnected event arrives, the adapter alone would be
// true before the connection is announced.
bool MqttConnectionViewmodel::isConnected() const { return _announced && _adapter->isConnected(); }

std::optional<BrokerInfo> MqttConnectionViewmodel::brokerInfo() const {
    return isConnected() ? _adapter->brokerInfo() : std::nullopt;
}

void MqttConnectionViewmodel::_setConnecting(bool connecting) {
    _isConnecting = connecting;
    notifyListeners();
}

namespace {

// The transport names the broker in front of the system's reason ("Cannot
// connect to host:port, Connection refused"); the screens name it once.
QString reasonOf(const QString& message) {
    static const QString prefix = QStringLiteral("Cannot connect to ");
    static const QString separator = QStringLiteral(", ");
    if (!message.startsWith(prefix)) return message;
    // In "Cannot connect to host:1883, Connection refused" the search starts at 18, finds the
    // separator at 27, and the text from 29 on, "Connection refused", is returned.
    const qsizetype at = message.indexOf(separator, prefix.size());
    if (at < 0) return message;
    return message.mid(at + separator.size());
}

}  // namespace

QCoro::Task<> MqttConnectionViewmodel::connect(MqttSettings settings) {
    _address = MqttProtocolClient::serverAddressOf(settings) + QLatin1Char(':') + QString::number(settings.port);
    // If connect 2 starts while 1 is running, 1 ends with attempt 1 against a count of 2 and
    // leaves the flag to 2.
    const quint64 attempt = ++_connects;
    _setConnecting(true);
    // The view model may go with its window while the connection opens.
    const QPointer<MqttConnectionViewmodel> self(this);
    std::exception_ptr other;
    try {
        // Blank input skips the adapter without an error; the flag has then gone true and falls
        // back to false below.
        if (!settings.hostname.trimmed().isEmpty() && !settings.clientId.trimmed().isEmpty())
            co_await _adapter->connect(std::move(settings));
    } catch (const VlmServiceException& e) {
        if (self && e.code() != ServiceError::MqttConnectCancelled && onConnectionError)
            onConnectionError(_address, reasonOf(e.message()));
    } catch (...) {
        // Held back instead of rethrown here, so that the connecting flag is cleared before the
        // caller gets the error.
        other = std::current_exception();
    }
    if (!self) {
        if (other) std::rethrow_exception(other);
        co_return;
    }
    // A newer connect that started meanwhile is still connecting.
    if (attempt == _connects && _isConnecting) _setConnecting(false);
    if (other) std::rethrow_exception(other);
}

void MqttConnectionViewmodel::disconnect() {
    // The adapter is a parameter, not a capture: parameters live in the coroutine's frame, while
    // the temporary lambda is gone after this statement.
    [](MqttAdapter* adapter) -> QCoro::Task<> {
        try {
            co_await adapter->disconnect();
        } catch (const std::exception& e) {
            writeDiagnostic(QStringLiteral("MQTT: disconnect failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }(_adapter);
    notifyListeners();
}

void MqttConnectionViewmodel::dispose() {
    // The links are cut before the base is disposed, so no later adapter event notifies through a
    // disposed object.
    QObject::disconnect(_connected);
    QObject::disconnect(_disconnected);
    QObject::disconnect(_subscribeFailed);
    VlmChangeNotifier::dispose();
}

#include "app/mqtt/transport/mqtt_transport.h"

#include <QTimer>

void MqttTransport::setReceiving(bool receiving) {
    _receiving = receiving;
    if (receiving) queueHandOn();
}

void MqttTransport::queueHandOn() {
    if (_handOnQueued) return;
    _handOnQueued = true;
    QTimer::singleShot(0, this, [this] {
        _handOnQueued = false;
        handOnWaiting();
    });
}

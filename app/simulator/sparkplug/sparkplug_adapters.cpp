/*
 * Takes over an adapter, waits for its disconnect, successful or not, and leaves the deletion to
 * Qt's event loop.
 */
#include "app/simulator/sparkplug/sparkplug_adapters.h"

#include "app/mqtt/mqtt_adapter.h"

QCoro::Task<> disconnectAdapter(std::unique_ptr<MqttAdapter> adapter) {
    if (!adapter) co_return;
    try {
        co_await adapter->disconnect();
    } catch (...) {
        // already gone
    }
    adapter.release()->deleteLater();
}

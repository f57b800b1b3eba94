#pragma once

#include <QCoro/QCoroTask>
#include <memory>

class MqttAdapter;

// Ends a connection of a simulated node or host with a normal DISCONNECT,
// so that the broker discards its will, and deletes the adapter once that
// is done. Never throws; the task may be left to run on its own.
QCoro::Task<> disconnectAdapter(std::unique_ptr<MqttAdapter> adapter);
inline void retireAdapter(std::unique_ptr<MqttAdapter> adapter) {
    if (adapter) disconnectAdapter(std::move(adapter));
}

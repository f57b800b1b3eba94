#pragma once

#include "app/mqtt/mqtt_adapter.h"

#include <QCoroTask>
#include <QObject>

class Output;

// A command's way back after its connection was lost: attempts after 1, 2, 5
// and 10 s, then every 30 s, each told as a "reconnecting" event, until the
// adapter is connected again ("reconnected") or the run ends (`cancel`).
class CliReconnector : public QObject {
    Q_OBJECT
public:
    CliReconnector(Output& out, MqttAdapter& adapter, MqttSettings settings, QObject* parent = nullptr);

    // True when the adapter is connected again, false when cancelled first.
    QCoro::Task<bool> run();
    // Ends the attempts; a wait in progress ends at once.
    void cancel();
    bool isCancelled() const { return _cancelled; }

Q_SIGNALS:
    void _wake();

private:
    Output& _out;
    MqttAdapter& _adapter;
    MqttSettings _settings;
    bool _cancelled = false;
};

#include "app/mqtt/mqtt_trace.h"

#include "app/common/utils/diagnostics.h"

Q_LOGGING_CATEGORY(lcMqttTrace, "ombrix.mqtt.trace", QtWarningMsg)

namespace mqttTrace {

void setEnabled(bool enabled) {
    // The category object itself is not const; the accessor only hands it out so.
    const_cast<QLoggingCategory&>(lcMqttTrace()).setEnabled(QtDebugMsg, enabled);
}

void write(const QString& line) { writeDiagnostic(line); }

}  // namespace mqttTrace

#pragma once

#include <QLoggingCategory>

// The protocol trace: every packet sent and received, payloads included. It
// is off by default and costs nothing then: callers ask `mqttTrace::enabled()`
// before they build a line. The command line's --verbose turns it on, and so
// does QT_LOGGING_RULES="ombrix.mqtt.trace.debug=true"; its lines go where
// the other diagnostic lines go.
Q_DECLARE_LOGGING_CATEGORY(lcMqttTrace)

namespace mqttTrace {

inline bool enabled() { return lcMqttTrace().isDebugEnabled(); }
void setEnabled(bool enabled);
// Writes one trace line; only call it when `enabled()`.
void write(const QString& line);

}  // namespace mqttTrace

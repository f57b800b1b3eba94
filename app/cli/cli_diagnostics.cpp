/*
 * Redirects the program-wide diagnostics for the lifetime of one object and puts the saved
 * switches back at its end.
 */
#include "app/cli/cli_diagnostics.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt_trace.h"

CliDiagnostics::CliDiagnostics(const CliContext& context) : _wasEnabled(diagnostics::enabled()), _traceWasEnabled(mqttTrace::enabled()) {
    diagnostics::setEnabled(true);
    // The sink holds a reference, so the context must outlive this object; `verbose` is read again
    // for each line.
    diagnostics::setSink([&context](const QString& line) {
        if (context.verbose) context.stderr.writeln(line);
    });
}

CliDiagnostics::~CliDiagnostics() {
    diagnostics::setSink({});
    diagnostics::setEnabled(_wasEnabled);
    mqttTrace::setEnabled(_traceWasEnabled);
}

#pragma once

#include "app/cli/cli_context.h"

// While it exists, every diagnostic line of the program goes to the
// context's standard error when the context is verbose at that moment, and
// is dropped otherwise; a verbose command also turns on the MQTT protocol
// trace. The previous behaviour returns with its end.
class CliDiagnostics {
public:
    explicit CliDiagnostics(const CliContext& context);
    ~CliDiagnostics();
    CliDiagnostics(const CliDiagnostics&) = delete;
    CliDiagnostics& operator=(const CliDiagnostics&) = delete;

private:
    bool _wasEnabled;
    bool _traceWasEnabled;
};

#pragma once

#include <QString>
#include <functional>

// The one place that writes diagnostic console lines. Window mode writes them
// to standard error; the command line turns them on only with --verbose.
// Callers never pass passwords or key passwords.
void writeDiagnostic(const QString& line);

namespace diagnostics {

void setEnabled(bool enabled);
bool enabled();

// Sends every line to `sink` instead of standard error (tests read the trace
// this way); an empty function restores standard error.
void setSink(std::function<void(const QString&)> sink);

}  // namespace diagnostics

/*
 * Sends each diagnostic line to the installed sink, or else to standard error, unless a
 * process-wide switch has turned output off.
 */
#include "app/common/utils/diagnostics.h"

#include <cstdio>

namespace {

bool gEnabled = true;
// Built on first use, so a line written during static initialisation still finds a constructed
// function.
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

}  // namespace

void writeDiagnostic(const QString& line) {
    if (!gEnabled) return;
    if (sink()) {
        sink()(line);
        return;
    }
    // One write per line: standard error is unbuffered.
    QByteArray utf8 = line.toUtf8();
    utf8.append('\n');
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
}

namespace diagnostics {

void setEnabled(bool enabled) { gEnabled = enabled; }
bool enabled() { return gEnabled; }
void setSink(std::function<void(const QString&)> s) { sink() = std::move(s); }

}  // namespace diagnostics

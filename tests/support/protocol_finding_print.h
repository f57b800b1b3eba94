#pragma once

// Readable failure messages for a protocol checker's findings.

#include "app/protocol/protocol_finding.h"
#include "app/protocol/protocol_severity.h"

#include <ostream>

inline void PrintTo(const ProtocolFinding& f, std::ostream* out) {
    *out << f.code.toStdString() << " (" << kProtocolSeverityNames.name(f.severity).toStdString() << ") \"" << f.message.toStdString()
         << "\" key \"" << f.key.toStdString() << '"';
}

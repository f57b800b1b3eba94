#pragma once

#include "app/common/utils/diagnostics.h"

#include <QStringList>

namespace test_support {

// Turns the diagnostics on and keeps every line written while it lives.
struct DiagnosticCapture {
    DiagnosticCapture() {
        diagnostics::setEnabled(true);
        diagnostics::setSink([this](const QString& line) { lines << line; });
    }
    ~DiagnosticCapture() { diagnostics::setSink({}); }
    QStringList lines;
};

}  // namespace test_support

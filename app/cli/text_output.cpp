#include "app/cli/text_output.h"
#include "app/common/utils/cli_echo.h"

void TextOutput::event(const QString&, const ordered_json&, const std::optional<QString>& text, OutputLevel level) {
    if (!text) return;
    if (level == OutputLevel::detail && !_verbose) return;
    if (level == OutputLevel::info && _quiet) return;
    _stdout.writeln(*text);
}

// Errors may carry outside text (a host, a file name) within them.
void TextOutput::error(const QString& message, const ordered_json&) { _stderr.writeln(CliEcho::printable(message)); }

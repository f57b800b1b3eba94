#pragma once

#include "app/cli/cli_command.h"

// "recordings": list, show, export, import, edit and compare recordings
// without a broker.
class RecordingsCommand : public CliCommand {
public:
    explicit RecordingsCommand(CliContext& context);
};

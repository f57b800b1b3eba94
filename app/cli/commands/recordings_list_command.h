#pragma once

#include "app/cli/cli_command.h"

// "recordings list": one aligned line per recording of the library, newest
// first, optionally of one project.
class RecordingsListCommand : public CliCommand {
public:
    explicit RecordingsListCommand(CliContext& context);
    QCoro::Task<int> run() override;
};

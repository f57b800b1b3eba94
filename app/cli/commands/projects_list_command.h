#pragma once

#include "app/cli/cli_command.h"

// "projects list": one aligned line per saved project with its broker and
// the size of its simulation, sorted by name without regard to case.
class ProjectsListCommand : public CliCommand {
public:
    explicit ProjectsListCommand(CliContext& context);
    QCoro::Task<int> run() override;
};

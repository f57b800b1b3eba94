#pragma once

#include "app/cli/cli_command.h"

// "projects": the projects saved in the local store, read without opening
// one and without a broker.
class ProjectsCommand : public CliCommand {
public:
    explicit ProjectsCommand(CliContext& context);
};

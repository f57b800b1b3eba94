#pragma once

#include "app/cli/cli_command.h"

// "projects show <project>": the broker settings and the simulation of one
// saved project, device by device, with every topic's instances and an
// estimate of the device's rate.
class ProjectsShowCommand : public CliCommand {
public:
    explicit ProjectsShowCommand(CliContext& context);
    QString invocation() const override;
    QCoro::Task<int> run() override;
};

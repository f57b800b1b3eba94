#pragma once

#include "app/cli/cli_command.h"

// "help [command]": prints the usage of the top level or of the command that
// its words name.
class CliHelpCommand : public CliCommand {
public:
    CliHelpCommand(CliContext& context, const QString& executableName);

    QString invocation() const override;
    // Listed only when no other command is visible.
    bool hidden() const override { return true; }
    QCoro::Task<int> run() override;
};

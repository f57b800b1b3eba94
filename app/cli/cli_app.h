#pragma once

#include "app/cli/cli_command_runner.h"
#include "app/cli/cli_context.h"

#include <QCoro/QCoroTask>
#include <QStringList>

// The command-line program for one run: the global options, the commands,
// the choice of output and the turning of every outcome into an exit code.
class CliApp {
public:
    // Without `withCommands` only "help" is registered, for tests that bring
    // their own commands.
    explicit CliApp(CliContext& context, bool withCommands = true);

    CliCommandRunner& runner() { return _runner; }

    // Parses and runs the arguments; the result is the exit code.
    QCoro::Task<int> run(QStringList arguments);

private:
    void writeUsageError(const QString& usage);

    CliContext& _context;
    CliCommandRunner _runner;
};

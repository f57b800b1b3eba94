/*
 * Follows the words after "help" down the command tree, one level per word, and prints the usage
 * of the command where they end. It reads the tree through the runner, so it knows any command
 * registered there. A word that leads nowhere becomes a usage error of the last command found, or
 * of the top level.
 */
#include "app/cli/cli_help_command.h"

#include "app/cli/cli_command_runner.h"
#include "app/common/utils/cli_echo.h"

CliHelpCommand::CliHelpCommand(CliContext& context, const QString& executableName)
    : CliCommand(context, QStringLiteral("help"),
                 QStringLiteral("Display help information for %1.").arg(executableName)) {}

QString CliHelpCommand::invocation() const { return runner().executableName() + QStringLiteral(" help [command]"); }

QCoro::Task<int> CliHelpCommand::run() {
    const QStringList& words = argResults().rest();
    if (words.isEmpty()) {
        runner().printUsage();
        co_return 0;
    }
    const CliCommand* command = nullptr;
    QString fullName = runner().executableName();
    for (const QString& word : words) {
        // Tested before the lookup, so that a further word after a command without subcommands
        // gets its own message instead of "Could not find a subcommand".
        if (command && command->subcommands().empty()) {
            command->usageException(QStringLiteral("Command \"%1\" does not expect a subcommand.").arg(fullName));
        }
        const CliCommand* next = command ? command->subcommand(word) : runner().command(word);
        if (!next) {
            if (!command) runner().usageException(QStringLiteral("Could not find a command named \"%1\".").arg(CliEcho::quoted(word)));
            command->usageException(
                QStringLiteral("Could not find a subcommand named \"%1\" for \"%2\".").arg(CliEcho::quoted(word), fullName));
        }
        command = next;
        fullName += QLatin1Char(' ') + word;
    }
    // At least one word was followed, as the empty case returned above, so `command` is set.
    command->printUsage();
    co_return 0;
}

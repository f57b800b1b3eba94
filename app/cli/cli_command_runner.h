#pragma once

#include "app/cli/cli_arg_parser.h"
#include "app/cli/cli_arg_results.h"
#include "app/cli/cli_command.h"
#include "app/cli/cli_context.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The command tree of the executable: the top-level grammar with the global
// options, the commands with "help" among them, the usage texts, the parse
// and the dispatch to the chosen command.
class CliCommandRunner {
public:
    CliCommandRunner(CliContext& context, QString executableName, QString description, int suggestionDistance);
    ~CliCommandRunner();

    const QString& executableName() const { return _executableName; }
    const QString& description() const { return _description; }
    CliArgParser& argParser() { return _argParser; }

    void addCommand(std::unique_ptr<CliCommand> command);
    const std::vector<std::unique_ptr<CliCommand>>& commands() const { return _commands; }
    CliCommand* command(const QString& name) const;

    QString invocation() const;
    QString usage() const;
    QString usageWithoutDescription() const;
    // Writes the top-level usage and a line break to standard output.
    void printUsage() const;
    [[noreturn]] void usageException(const QString& message) const;

    // Parses the whole command line; a parse error becomes the usage error of
    // the innermost recognised command, or of the top level.
    std::unique_ptr<CliArgResults> parse(const QStringList& arguments) const;
    // Walks the recognised commands and runs the one reached; none when a
    // usage text was printed instead.
    QCoro::Task<std::optional<int>> runCommand(const CliArgResults& topLevel);

    // The "Did you mean one of these?" text for a mistyped word among the
    // visible commands, or the empty text.
    QString suggestionsFor(const QString& word, const std::vector<const CliCommand*>& commands) const;
    // The commands heading and one line per listed command, sorted by name.
    static QString commandList(const std::vector<const CliCommand*>& commands, bool subcommands);
    // Optimal string alignment distance: insertions, deletions,
    // substitutions and swaps of neighbours each count one.
    static int editDistance(const QString& from, const QString& to);

private:
    std::vector<const CliCommand*> topCommands() const;

    CliContext& _context;
    QString _executableName;
    QString _description;
    int _suggestionDistance;
    CliArgParser _argParser;
    std::vector<std::unique_ptr<CliCommand>> _commands;
};

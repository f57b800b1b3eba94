#pragma once

#include "app/cli/cli_arg_parser.h"
#include "app/cli/cli_arg_results.h"
#include "app/cli/cli_context.h"
#include "app/model/project.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <vector>

class CliCommandRunner;

// The base of every command: its name, description and grammar, the shared
// context, and what the parser read for it. A command either has
// subcommands or runs.
class CliCommand {
public:
    CliCommand(CliContext& context, QString name, QString description);
    virtual ~CliCommand();
    CliCommand(const CliCommand&) = delete;
    CliCommand& operator=(const CliCommand&) = delete;

    const QString& name() const { return _name; }
    const QString& description() const { return _description; }
    // The first line of the description.
    QString summary() const;
    // The executable name, the parents' names and this name, then
    // " <subcommand> [arguments]" or " [arguments]".
    virtual QString invocation() const;
    virtual bool hidden() const { return false; }

    CliArgParser& argParser() { return _argParser; }
    const CliArgParser& argParser() const { return _argParser; }
    void addSubcommand(std::unique_ptr<CliCommand> command);
    const std::vector<std::unique_ptr<CliCommand>>& subcommands() const { return _subcommands; }
    CliCommand* subcommand(const QString& name) const;
    CliCommand* parent() const { return _parent; }
    CliCommandRunner& runner() const;
    void setRunner(CliCommandRunner* runner) { _runner = runner; }

    // The usage text: description, an empty line, then the rest.
    QString usage() const;
    // From "Usage: " on.
    QString usageWithoutDescription() const;
    // Writes the usage text and a line break to standard output.
    virtual void printUsage() const;
    // Throws CliUsageException with this command's usage.
    [[noreturn]] void usageException(const QString& message) const;

    // Runs the command; the result is the exit code. Only commands without
    // subcommands run.
    virtual QCoro::Task<int> run();

    // Set by the dispatch before `run`.
    void setResults(const CliArgResults* results, const CliArgResults* globalResults) {
        _argResults = results;
        _globalResults = globalResults;
    }
    const CliArgResults& argResults() const;
    const CliArgResults* globalResults() const { return _globalResults; }

    CliContext& context() const { return _context; }
    Output& out() const;

    // The saved project of that name, exactly or else without regard to case;
    // throws CliException (notFound) naming the saved projects.
    QCoro::Task<Project> findProject(QString name);
    // The one positional argument; otherwise the usage error
    // "Expected one <what>.".
    QString singleArgument(const QString& what) const;

private:
    CliContext& _context;
    QString _name;
    QString _description;
    CliArgParser _argParser;
    std::vector<std::unique_ptr<CliCommand>> _subcommands;
    CliCommand* _parent = nullptr;
    CliCommandRunner* _runner = nullptr;
    const CliArgResults* _argResults = nullptr;
    const CliArgResults* _globalResults = nullptr;
};

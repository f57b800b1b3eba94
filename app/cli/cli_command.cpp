/*
 * Gives a command its place in the tree, its usage texts and checked access to its parse results
 * and to the shared output. Parent links lead up to the root, whose runner supplies the executable
 * name, so usage texts can be built only after the root is registered with a runner. The dispatch
 * stores the parse results before it calls `run`; `argResults` throws a StateError until then.
 * Errors in the typed command line leave as exceptions that carry the usage text.
 */
#include "app/cli/cli_command.h"

#include "app/cli/cli_command_runner.h"
#include "app/cli/cli_exception.h"
#include "app/cli/cli_usage_exception.h"
#include "app/common/utils/cli_echo.h"
#include "vlm_kit/src/service/errors.h"

CliCommand::CliCommand(CliContext& context, QString name, QString description)
    : _context(context), _name(std::move(name)), _description(std::move(description)) {
    _argParser.addFlag(QStringLiteral("help"), QStringLiteral("h"), QStringLiteral("Print this usage information."),
                       false, false);
}

CliCommand::~CliCommand() = default;

QString CliCommand::summary() const { return _description.section(QLatin1Char('\n'), 0, 0); }

QString CliCommand::invocation() const {
    QStringList names{_name};
    // Prepending while walking up puts the outermost name first: for executable "app" and a leaf
    // "list" under "project", the result is "app project list [arguments]".
    for (const CliCommand* c = _parent; c; c = c->_parent) names.prepend(c->_name);
    names.prepend(runner().executableName());
    const QString base = names.join(QLatin1Char(' '));
    return base + (_subcommands.empty() ? QStringLiteral(" [arguments]") : QStringLiteral(" <subcommand> [arguments]"));
}

void CliCommand::addSubcommand(std::unique_ptr<CliCommand> command) {
    command->_parent = this;
    // Name and grammar must be read before the move below, which leaves `command` null.
    _argParser.addCommand(command->name(), command->argParser());
    _subcommands.push_back(std::move(command));
}

CliCommand* CliCommand::subcommand(const QString& name) const {
    for (const auto& c : _subcommands) {
        if (c->name() == name) return c.get();
    }
    return nullptr;
}

CliCommandRunner& CliCommand::runner() const {
    // A subcommand has no runner of its own and asks its parent, so the pointer matters only at
    // the root, where `CliCommandRunner::addCommand` sets it.
    if (_parent) return _parent->runner();
    if (!_runner) throw StateError(QStringLiteral("The command \"%1\" is not registered.").arg(_name));
    return *_runner;
}

QString CliCommand::usage() const { return _description + QStringLiteral("\n\n") + usageWithoutDescription(); }

QString CliCommand::usageWithoutDescription() const {
    QString text = QStringLiteral("Usage: ") + invocation() + QLatin1Char('\n') + _argParser.usage() + QLatin1Char('\n');
    if (!_subcommands.empty()) {
        std::vector<const CliCommand*> subs;
        for (const auto& c : _subcommands) subs.push_back(c.get());
        text += QLatin1Char('\n') + CliCommandRunner::commandList(subs, true) + QLatin1Char('\n');
    }
    text += QStringLiteral("\nRun \"%1 help\" to see global options.").arg(runner().executableName());
    return text;
}

void CliCommand::printUsage() const { _context.stdout.writeln(usage()); }

void CliCommand::usageException(const QString& message) const {
    throw CliUsageException(message, usageWithoutDescription());
}

QCoro::Task<int> CliCommand::run() {
    // The `co_return` below is never reached, but it makes this function a coroutine, so the error
    // is held in the task and rethrown to whoever awaits it.
    throw StateError(QStringLiteral("The command \"%1\" does not run by itself.").arg(_name));
    co_return 0;
}

const CliArgResults& CliCommand::argResults() const {
    if (!_argResults) throw StateError(QStringLiteral("The command \"%1\" was not parsed.").arg(_name));
    return *_argResults;
}

Output& CliCommand::out() const {
    if (!_context.out) throw StateError(QStringLiteral("No output was chosen."));
    return *_context.out;
}

QCoro::Task<Project> CliCommand::findProject(QString name) {
    const std::vector<Project> projects = co_await _context.projects->projects();
    // The exact pass covers the whole list before case is ignored, so with "lab" and "Lab" both
    // saved, asking for "Lab" finds the second and not the first.
    for (const Project& p : projects) {
        if (p.name == name) co_return p;
    }
    for (const Project& p : projects) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) co_return p;
    }
    // A stored project that cannot be read is named with the reason, not
    // passed over as missing.
    const std::vector<UnreadableProject> unreadable = co_await _context.projects->unreadableProjects();
    const UnreadableProject* damaged = nullptr;
    for (const UnreadableProject& u : unreadable) {
        if (u.name == name) {
            damaged = &u;
            break;
        }
    }
    // The `!damaged` test keeps an exact match from the loop above and otherwise stops at the
    // first match that differs in case.
    for (const UnreadableProject& u : unreadable) {
        if (!damaged && u.name.compare(name, Qt::CaseInsensitive) == 0) damaged = &u;
    }
    if (damaged) {
        // Both values go into one `arg` call, so a "%2" inside a project name is not taken for a
        // placeholder.
        throw CliException(CliExitCode::invalid,
                           QStringLiteral("Project \"%1\" cannot be read: %2").arg(CliEcho::quoted(damaged->name), damaged->reason));
    }
    QString message = QStringLiteral("Project \"%1\" not found.").arg(CliEcho::quoted(name));
    if (projects.empty()) {
        message += QStringLiteral(" There are no saved projects.");
    } else {
        QStringList names;
        for (const Project& p : projects) names << p.name;
        message += QStringLiteral(" Saved projects: ") + names.join(QStringLiteral(", "));
    }
    throw CliException(CliExitCode::notFound, message);
}

QString CliCommand::singleArgument(const QString& what) const {
    const QStringList& rest = argResults().rest();
    // `usageException` does not return, so `first` below is reached only with exactly one
    // argument.
    if (rest.size() != 1) usageException(QStringLiteral("Expected one %1.").arg(what));
    return rest.first();
}

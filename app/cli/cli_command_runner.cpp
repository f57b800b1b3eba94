/*
 * Holds the top-level commands and turns a command line into either a printed usage text, a usage
 * error or the exit code of one command. `parse` reads the arguments against the nested grammars,
 * then `runCommand` follows the chain of recognised names down the tree, handing each command its
 * results on the way. Both report mistakes through the `usageException` of the deepest command
 * they reached, so the user sees the usage that fits. Commands have to be added before parsing,
 * since adding one also extends the grammar.
 */
#include "app/cli/cli_command_runner.h"

#include "app/cli/cli_arg_parse_exception.h"
#include "app/cli/cli_help_command.h"
#include "app/cli/cli_usage_exception.h"
#include "app/common/utils/cli_echo.h"

#include <algorithm>
#include <map>

CliCommandRunner::CliCommandRunner(CliContext& context, QString executableName, QString description,
                                   int suggestionDistance)
    : _context(context),
      _executableName(std::move(executableName)),
      _description(std::move(description)),
      _suggestionDistance(suggestionDistance) {
    _argParser.addFlag(QStringLiteral("help"), QStringLiteral("h"), QStringLiteral("Print this usage information."),
                       false, false);
    // Registering "help" here means the list of top-level commands is never empty, which the loop
    // in `runCommand` relies on.
    addCommand(std::make_unique<CliHelpCommand>(context, _executableName));
}

CliCommandRunner::~CliCommandRunner() = default;

void CliCommandRunner::addCommand(std::unique_ptr<CliCommand> command) {
    // The back pointer lets the command and its subcommands find the executable name, so the
    // runner has to outlive their use of it.
    command->setRunner(this);
    _argParser.addCommand(command->name(), command->argParser());
    _commands.push_back(std::move(command));
}

CliCommand* CliCommandRunner::command(const QString& name) const {
    for (const auto& c : _commands) {
        if (c->name() == name) return c.get();
    }
    return nullptr;
}

std::vector<const CliCommand*> CliCommandRunner::topCommands() const {
    std::vector<const CliCommand*> list;
    for (const auto& c : _commands) list.push_back(c.get());
    return list;
}

QString CliCommandRunner::invocation() const { return _executableName + QStringLiteral(" <command> [arguments]"); }

QString CliCommandRunner::usage() const { return _description + QStringLiteral("\n\n") + usageWithoutDescription(); }

QString CliCommandRunner::usageWithoutDescription() const {
    return QStringLiteral("Usage: ") + invocation() + QStringLiteral("\n\nGlobal options:\n") + _argParser.usage() +
           QStringLiteral("\n\n") + commandList(topCommands(), false) +
           QStringLiteral("\n\nRun \"%1 help <command>\" for more information about a command.").arg(_executableName);
}

void CliCommandRunner::printUsage() const { _context.stdout.writeln(usage()); }

void CliCommandRunner::usageException(const QString& message) const {
    throw CliUsageException(message, usageWithoutDescription());
}

QString CliCommandRunner::commandList(const std::vector<const CliCommand*>& commands, bool subcommands) {
    std::vector<const CliCommand*> shown;
    for (const CliCommand* c : commands) {
        if (!c->hidden()) shown.push_back(c);
    }
    // When every command is hidden, all of them are listed.
    if (shown.empty()) shown = commands;
    std::sort(shown.begin(), shown.end(), [](const CliCommand* a, const CliCommand* b) { return a->name() < b->name(); });
    // The longest shown name sets the column width: with "list" and "export" it is 6, so "list"
    // gets two blanks of padding before the three that separate name and summary.
    qsizetype width = 0;
    for (const CliCommand* c : shown) width = std::max(width, c->name().size());
    QString text = subcommands ? QStringLiteral("Available subcommands:") : QStringLiteral("Available commands:");
    for (const CliCommand* c : shown) {
        text += QStringLiteral("\n  ") + c->name().leftJustified(width) + QStringLiteral("   ") + c->summary();
    }
    return text;
}

int CliCommandRunner::editDistance(const QString& from, const QString& to) {
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    // `d[i][j]` is the distance between the first i characters of `from` and the first j of `to`.
    // Row and column 0 stand for an empty text, which costs one step per character; the extra row
    // and column also make empty input work.
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
    for (qsizetype i = 0; i <= n; ++i) d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j) d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = from[i - 1] == to[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours in swapped order cost one step on top of the distance before both.
            // For "hlep" and "help", at i = 3 and j = 3, this gives d[1][1] + 1 = 1, where
            // substitutions alone would give 2.
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

QString CliCommandRunner::suggestionsFor(const QString& word, const std::vector<const CliCommand*>& commands) const {
    if (_suggestionDistance <= 0) return {};
    // Nearest first, one command per distance: the first met.
    std::map<int, const CliCommand*> byDistance;
    for (const CliCommand* c : commands) {
        if (c->hidden()) continue;
        const int distance = editDistance(word, c->name());
        // `emplace` leaves an existing entry alone. With a limit of 2 and commands at distances 1,
        // 1 and 2, the text names the first at distance 1 and the one at distance 2.
        if (distance <= _suggestionDistance) byDistance.emplace(distance, c);
    }
    if (byDistance.empty()) return {};
    QString text = QStringLiteral("\n\nDid you mean one of these?\n");
    for (const auto& [distance, c] : byDistance) text += QStringLiteral("  ") + c->name() + QLatin1Char('\n');
    return text;
}

std::unique_ptr<CliArgResults> CliCommandRunner::parse(const QStringList& arguments) const {
    try {
        return _argParser.parse(arguments);
    } catch (const CliArgParseException& error) {
        // An empty list means the parser failed before it recognised a command, so the top-level
        // usage applies.
        if (error.commands().isEmpty()) usageException(error.message());
        const CliCommand* command = this->command(error.commands().first());
        // The names run from the outermost command inward, so each is looked up among the
        // subcommands of the one before. A name that is not found ends the walk with null, and the
        // error then falls back to the top level.
        for (qsizetype i = 1; command && i < error.commands().size(); ++i) {
            command = command->subcommand(error.commands().at(i));
        }
        if (!command) usageException(error.message());
        command->usageException(error.message());
    }
}

QCoro::Task<std::optional<int>> CliCommandRunner::runCommand(const CliArgResults& topLevel) {
    // The commands reached keep pointers into `topLevel`, so the caller must keep it alive until
    // the returned task has finished.
    const CliArgResults* results = &topLevel;
    std::vector<const CliCommand*> level = topCommands();
    CliCommand* command = nullptr;
    QString fullName = _executableName;
    while (!level.empty()) {
        // No recognised command at a level that offers some means the next word is either absent
        // or unknown. An absent word prints the usage at the top level but is an error below it;
        // an unknown one is reported with suggestions from this level only.
        if (!results->command()) {
            if (results->rest().isEmpty()) {
                if (!command) {
                    printUsage();
                    co_return std::nullopt;
                }
                command->usageException(QStringLiteral("Missing subcommand for \"%1\".").arg(fullName));
            }
            const QString word = results->rest().first();
            const QString suggestions = suggestionsFor(word, level);
            if (!command) usageException(QStringLiteral("Could not find a command named \"%1\".").arg(CliEcho::quoted(word)) + suggestions);
            command->usageException(
                QStringLiteral("Could not find a subcommand named \"%1\" for \"%2\".").arg(CliEcho::quoted(word), fullName) + suggestions);
        }
        results = results->command();
        command = command ? command->subcommand(results->name()) : this->command(results->name());
        // Results are set on every command along the path, not just the last, so a subcommand can
        // also read the options given to its parents.
        command->setResults(results, &topLevel);
        level.clear();
        for (const auto& c : command->subcommands()) level.push_back(c.get());
        fullName += QLatin1Char(' ') + results->name();
        // Checked at each level before going deeper, so a help flag on a parent prints the
        // parent's usage even when a subcommand follows, and nothing is run.
        if (results->flag(QStringLiteral("help"))) {
            command->printUsage();
            co_return std::nullopt;
        }
    }
    // A help flag given before the command name belongs to the top-level results, and here prints
    // the usage of the command reached. `command` is set by now, because the loop runs at least
    // once.
    if (topLevel.flag(QStringLiteral("help"))) {
        command->printUsage();
        co_return std::nullopt;
    }
    co_return co_await command->run();
}

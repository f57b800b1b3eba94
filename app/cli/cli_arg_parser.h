#pragma once

#include "app/cli/cli_arg_results.h"
#include "app/cli/cli_option.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The grammar of one command level: its options and flags in registration
// order and the commands below it. Parsing reads long options ("--name",
// "--name=value", "--name value", "--no-name"), short ones ("-x", "-x value",
// "-xvalue") and collapsed short flags ("-abc"); "--" ends the options.
// Options belong to their own level only: an option of a parent level
// written after a command's name is unknown there.
class CliArgParser {
public:
    CliArgParser() = default;
    CliArgParser(const CliArgParser&) = delete;
    CliArgParser& operator=(const CliArgParser&) = delete;

    void addFlag(const QString& name, const QString& abbreviation, const QString& help,
                 std::optional<bool> defaultsTo = false, bool negatable = true, bool hidden = false);
    void addOption(const QString& name, const QString& abbreviation, const QString& help,
                   const QStringList& allowed = {}, std::optional<QString> defaultsTo = std::nullopt,
                   bool mandatory = false);
    // Takes one value per occurrence and splits each value at commas.
    void addMultiOption(const QString& name, const QString& abbreviation, const QString& help,
                        const QStringList& allowed = {}, const QStringList& defaultsTo = {});
    // Registers a command below this level and returns its grammar.
    CliArgParser& addCommand(const QString& name);
    // Registers a command whose grammar lives elsewhere (with the command
    // object) and outlives this parser's use.
    void addCommand(const QString& name, CliArgParser& grammar);

    const std::vector<CliOption>& options() const { return _options; }
    const CliOption* findByName(const QString& name) const;
    const CliOption* findByAbbreviation(const QString& abbreviation) const;
    CliArgParser* command(const QString& name) const;
    bool hasCommands() const { return !_commands.empty(); }

    // Throws CliArgParseException with the chain of recognised commands.
    std::unique_ptr<CliArgResults> parse(const QStringList& arguments) const;

    // The options table of the usage text (no line break at its end).
    QString usage() const;

private:
    void add(CliOption option);

    std::vector<CliOption> _options;
    std::vector<std::pair<QString, CliArgParser*>> _commands;
    std::vector<std::unique_ptr<CliArgParser>> _owned;
};

#pragma once

#include "app/cli/cli_option.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// What one parser level read from the command line: its options and flags,
// its positional words and the command chosen below it.
class CliArgResults {
public:
    CliArgResults() = default;
    CliArgResults(QString name, std::vector<CliOption> options) : _name(std::move(name)), _options(std::move(options)) {}

    // The command's name; empty at the top level.
    const QString& name() const { return _name; }

    bool wasParsed(const QString& option) const;
    // The flag's value, its default when not given; false for an absent flag
    // without default. Throws ArgumentError for an unknown name.
    bool flag(const QString& name) const;
    // None when the flag was neither given nor has a default.
    std::optional<bool> flagOrNone(const QString& name) const;
    // The option's value, its default when not given, or none.
    std::optional<QString> option(const QString& name) const;
    // A repeatable option's values in their order, or its defaults.
    QStringList multiOption(const QString& name) const;

    // Words that were not options, in their order.
    const QStringList& rest() const { return _rest; }
    // The results of the command chosen at this level, or null.
    const CliArgResults* command() const { return _command.get(); }

    // Filled in by the parser.
    void setFlag(const QString& name, bool value) { _flags.insert(name, value); }
    void setValue(const QString& name, const QString& value) { _values.insert(name, value); }
    void addValue(const QString& name, const QString& value) { _multi[name].append(value); }
    void addRest(const QString& word) { _rest.append(word); }
    void setCommand(std::unique_ptr<CliArgResults> command) { _command = std::move(command); }

private:
    const CliOption& find(const QString& name) const;

    QString _name;
    std::vector<CliOption> _options;
    QHash<QString, bool> _flags;
    QHash<QString, QString> _values;
    QHash<QString, QStringList> _multi;
    QStringList _rest;
    std::unique_ptr<CliArgResults> _command;
};

/*
 * Answers queries about one parsed level by looking first at what the command line gave and then
 * at the default in the option's definition. Each query goes through find, so asking for a name
 * the level does not define throws ArgumentError.
 */
#include "app/cli/cli_arg_results.h"

#include "vlm_kit/src/service/errors.h"

const CliOption& CliArgResults::find(const QString& name) const {
    for (const CliOption& o : _options) {
        if (o.name == name) return o;
    }
    throw ArgumentError(QStringLiteral("Could not find an option named \"%1\".").arg(name));
}

bool CliArgResults::wasParsed(const QString& option) const {
    // Called for its exception alone, so a misspelt name is not mistaken for an option that was
    // not given.
    find(option);
    return _flags.contains(option) || _values.contains(option) || _multi.contains(option);
}

bool CliArgResults::flag(const QString& name) const { return flagOrNone(name).value_or(false); }

std::optional<bool> CliArgResults::flagOrNone(const QString& name) const {
    const CliOption& o = find(name);
    if (!o.isFlag()) throw ArgumentError(QStringLiteral("\"%1\" is not a flag.").arg(name));
    const auto it = _flags.constFind(name);
    // A stored false counts as given: --no-name wins over a default of true.
    if (it != _flags.constEnd()) return *it;
    return o.flagDefault;
}

std::optional<QString> CliArgResults::option(const QString& name) const {
    const CliOption& o = find(name);
    const auto it = _values.constFind(name);
    if (it != _values.constEnd()) return *it;
    return o.defaultValue;
}

QStringList CliArgResults::multiOption(const QString& name) const {
    const CliOption& o = find(name);
    const auto it = _multi.constFind(name);
    // Given values replace the defaults as a whole; the two lists are not merged.
    if (it != _multi.constEnd()) return *it;
    return o.defaultValues;
}

/*
 * Reads a command line against a tree of option grammars and renders the options table of the
 * usage text. CliArgParser holds the grammar of one level, and a LevelParser per level takes words
 * off one shared list and stores what it finds in that level's CliArgResults. A command word hands
 * the remaining list to a nested LevelParser. Mistakes in the user's words throw
 * CliArgParseException with the command chain so far, while duplicate registrations throw
 * ArgumentError.
 */
#include "app/cli/cli_arg_parser.h"

#include "app/cli/cli_arg_parse_exception.h"
#include "app/common/utils/cli_echo.h"
#include "vlm_kit/src/service/errors.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

const QRegularExpression& soloPattern() {
    static const QRegularExpression re(QStringLiteral("^-([a-zA-Z0-9])$"));
    return re;
}
// The first group takes the longest run of letters and digits, the second whatever follows:
// -ofile.txt splits into "ofile" and ".txt". The dot also matches line breaks, so a value may span
// lines.
const QRegularExpression& abbreviationPattern() {
    static const QRegularExpression re(QStringLiteral("^-([a-zA-Z0-9]+)(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}
// The second group includes the equals sign, so it is present for --name= and absent for --name.
// That difference separates an empty value from a missing one.
const QRegularExpression& longPattern() {
    static const QRegularExpression re(QStringLiteral("^--([a-zA-Z\\-_0-9]+)(=(.*))?$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// One level of parsing: reads words off the shared list into `results`.
class LevelParser {
public:
    // The word list is held by reference and shared with the nested levels, so a word removed at
    // one level is gone for all of them.
    LevelParser(const CliArgParser& grammar, QStringList& args, CliArgResults& results, QStringList commands)
        : _grammar(grammar), _args(args), _results(results), _commands(std::move(commands)) {}

    void parse() {
        while (!_args.isEmpty()) {
            const QString current = _args.first();
            // Ends option parsing for this level: the words after it go to the rest unread, even
            // if they look like options or commands.
            if (current == QStringLiteral("--")) {
                _args.removeFirst();
                break;
            }
            // Commands are looked up before the option patterns are tried. The nested parser works
            // on the same list and empties it, so nothing is left for this level afterwards.
            if (CliArgParser* sub = _grammar.command(current)) {
                _args.removeFirst();
                QStringList chain = _commands;
                chain << current;
                // The results receive a copy of the option list, which lets them answer with
                // defaults without going back to the grammar.
                auto results = std::make_unique<CliArgResults>(current, sub->options());
                LevelParser(*sub, _args, *results, chain).parse();
                _results.setCommand(std::move(results));
                return;
            }
            // The order matters, as the abbreviation pattern matches a single letter too. For "-o
            // json" the solo form takes the next word as the value; the abbreviation form would
            // store an empty one. Each form removes at least one word before it returns true, so
            // the loop advances. A lone "-" fits none of them and counts as a plain word.
            if (parseSolo(current) || parseAbbreviation(current) || parseLong(current)) continue;
            // A level with commands takes its first plain word as the command
            // the dispatch looks for; the rest is not read here.
            if (_grammar.hasCommands()) break;
            _results.addRest(_args.takeFirst());
        }
        for (const QString& word : std::as_const(_args)) _results.addRest(word);
        _args.clear();
        // wasParsed looks at what was written on the command line, so a default does not satisfy a
        // mandatory option.
        for (const CliOption& o : _grammar.options()) {
            if (o.mandatory && !_results.wasParsed(o.name)) fail(QStringLiteral("Option %1 is mandatory.").arg(o.name));
        }
    }

private:
    [[noreturn]] void fail(const QString& message) const { throw CliArgParseException(message, _commands); }

    bool parseSolo(const QString& current) {
        const auto m = soloPattern().match(current);
        if (!m.hasMatch()) return false;
        const QString letter = m.captured(1);
        const CliOption* option = _grammar.findByAbbreviation(letter);
        if (!option) fail(QStringLiteral("Could not find an option or flag \"-%1\".").arg(CliEcho::quoted(letter)));
        // The option word has to go first, because readNextAsValue takes whatever then heads the
        // list.
        _args.removeFirst();
        if (option->isFlag()) {
            _results.setFlag(option->name, true);
        } else {
            readNextAsValue(*option);
        }
        return true;
    }

    // The first letter decides the reading. If it names an option with a value, the remainder is
    // that value: -ofile.txt gives "file.txt", and an equals sign would be kept as part of it.
    // Otherwise all letters must be flags, so -qv sets both q and v.
    bool parseAbbreviation(const QString& current) {
        const auto m = abbreviationPattern().match(current);
        if (!m.hasMatch()) return false;
        const QString letters = m.captured(1);
        const QString tail = m.captured(2);
        const QString first = letters.left(1);
        const CliOption* option = _grammar.findByAbbreviation(first);
        if (option && !option->isFlag()) {
            setValue(*option, letters.mid(1) + tail);
        } else {
            // Characters that are neither letters nor digits cannot be collapsed flags, so -q=1 is
            // refused here.
            if (!tail.isEmpty()) {
                fail(QStringLiteral("Option \"-%1\" is a flag and cannot handle value \"%2\".")
                         .arg(CliEcho::quoted(first), CliEcho::quoted(letters.mid(1) + tail)));
            }
            for (const QChar c : letters) {
                const QString letter(c);
                const CliOption* flag = _grammar.findByAbbreviation(letter);
                if (!flag) fail(QStringLiteral("Could not find an option with short name \"-%1\".").arg(CliEcho::quoted(letter)));
                if (!flag->isFlag()) {
                    fail(QStringLiteral("Option \"-%1\" must be a flag to be in a collapsed \"-\".").arg(CliEcho::quoted(letter)));
                }
                _results.setFlag(flag->name, true);
            }
        }
        _args.removeFirst();
        return true;
    }

    bool parseLong(const QString& current) {
        const auto m = longPattern().match(current);
        if (!m.hasMatch()) return false;
        const QString name = m.captured(1);
        // capturedStart is -1 for a group that took no part in the match. Testing it, and not the
        // captured text, lets --name= pass an empty value.
        const bool hasValue = m.capturedStart(2) >= 0;
        // The full name is tried before the "no-" prefix is interpreted, so an option whose own
        // name starts with "no-" stays reachable.
        if (const CliOption* option = _grammar.findByName(name)) {
            _args.removeFirst();
            if (option->isFlag()) {
                if (hasValue) fail(QStringLiteral("Flag option \"--%1\" should not be given a value.").arg(CliEcho::quoted(name)));
                _results.setFlag(option->name, true);
            } else if (hasValue) {
                setValue(*option, m.captured(3));
            } else {
                readNextAsValue(*option);
            }
            return true;
        }
        if (name.startsWith(QStringLiteral("no-"))) {
            // Cuts off the three characters of "no-": --no-tls looks up "tls" and stores false for
            // it. The two checks below limit this to flags registered as negatable.
            const CliOption* option = _grammar.findByName(name.mid(3));
            if (!option) fail(QStringLiteral("Could not find an option named \"--%1\".").arg(CliEcho::quoted(name)));
            _args.removeFirst();
            if (!option->isFlag()) fail(QStringLiteral("Cannot negate non-flag option \"--%1\".").arg(CliEcho::quoted(name)));
            if (!option->negatable) fail(QStringLiteral("Cannot negate option \"--%1\".").arg(CliEcho::quoted(name)));
            _results.setFlag(option->name, false);
            return true;
        }
        fail(QStringLiteral("Could not find an option named \"--%1\".").arg(CliEcho::quoted(name)));
    }

    // The next word is taken without looking at its form: "--port --tls" gives port the value
    // "--tls", and even "--" is consumed as a value.
    void readNextAsValue(const CliOption& option) {
        if (_args.isEmpty()) fail(QStringLiteral("Missing argument for \"%1\".").arg(option.name));
        setValue(option, _args.takeFirst());
    }

    void checkAllowed(const CliOption& option, const QString& value) const {
        // An empty list means that any value goes. Otherwise the match is exact, including case.
        if (option.allowed.isEmpty() || option.allowed.contains(value)) return;
        fail(QStringLiteral("\"%1\" is not an allowed value for option \"%2\".").arg(CliEcho::quoted(value), option.name));
    }

    // A repeated single option keeps its last value, since storing replaces the earlier one. A
    // multiple option gathers: "a,b" followed by "c" yields a, b, c, with each element checked by
    // itself. Empty parts are kept, so "a,,b" has three elements.
    void setValue(const CliOption& option, const QString& value) {
        if (!option.isMultiple()) {
            checkAllowed(option, value);
            _results.setValue(option.name, value);
            return;
        }
        for (const QString& element : value.split(QLatin1Char(','))) {
            checkAllowed(option, element);
            _results.addValue(option.name, element);
        }
    }

    const CliArgParser& _grammar;
    QStringList& _args;
    CliArgResults& _results;
    QStringList _commands;
};

// Blank lines inside the text are kept, those at either end go. A blank help text gives an empty
// list, which usage has to allow for.
QStringList helpLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty()) lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    return lines;
}

QString firstColumn(const CliOption& o) {
    return o.abbreviation.isEmpty() ? QString() : QStringLiteral("-%1, ").arg(o.abbreviation);
}

QString secondColumn(const CliOption& o) {
    QString text = (o.negatable ? QStringLiteral("--[no-]") : QStringLiteral("--")) + o.name;
    if (o.mandatory) text += QStringLiteral(" (mandatory)");
    return text;
}

// The note behind the help text: allowed values, or the default.
QString note(const CliOption& o) {
    // The allowed values take precedence and mark the default among them, as in "[text (default),
    // json]"; the separate default note is then not written.
    if (!o.allowed.isEmpty()) {
        QStringList values;
        for (const QString& v : o.allowed) {
            const bool isDefault = o.isMultiple() ? o.defaultValues.contains(v) : o.defaultValue == v;
            values << (isDefault ? v + QStringLiteral(" (default)") : v);
        }
        return QStringLiteral("[") + values.join(QStringLiteral(", ")) + QStringLiteral("]");
    }
    // A flag that is off by default and one without a default both get no note.
    if (o.isFlag()) return o.flagDefault == true ? QStringLiteral("(defaults to on)") : QString();
    if (o.isMultiple()) {
        if (o.defaultValues.isEmpty()) return {};
        return QStringLiteral("(defaults to ") + o.defaultValues.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    if (o.defaultValue) return QStringLiteral("(defaults to \"%1\")").arg(*o.defaultValue);
    return {};
}

}  // namespace

// The three public add methods end here, so names and abbreviations are unique within a level. The
// empty abbreviation is exempt, as many options may go without one.
void CliArgParser::add(CliOption option) {
    if (findByName(option.name)) throw ArgumentError(QStringLiteral("Duplicate option \"%1\".").arg(option.name));
    if (!option.abbreviation.isEmpty() && findByAbbreviation(option.abbreviation)) {
        throw ArgumentError(QStringLiteral("Duplicate abbreviation \"%1\".").arg(option.abbreviation));
    }
    _options.push_back(std::move(option));
}

void CliArgParser::addFlag(const QString& name, const QString& abbreviation, const QString& help,
                           std::optional<bool> defaultsTo, bool negatable, bool hidden) {
    CliOption o;
    o.name = name;
    o.abbreviation = abbreviation;
    o.help = help;
    o.kind = CliOption::Kind::flag;
    o.flagDefault = defaultsTo;
    o.negatable = negatable;
    o.hidden = hidden;
    add(std::move(o));
}

void CliArgParser::addOption(const QString& name, const QString& abbreviation, const QString& help,
                             const QStringList& allowed, std::optional<QString> defaultsTo, bool mandatory) {
    CliOption o;
    o.name = name;
    o.abbreviation = abbreviation;
    o.help = help;
    o.kind = CliOption::Kind::single;
    o.allowed = allowed;
    o.defaultValue = std::move(defaultsTo);
    o.mandatory = mandatory;
    add(std::move(o));
}

void CliArgParser::addMultiOption(const QString& name, const QString& abbreviation, const QString& help,
                                  const QStringList& allowed, const QStringList& defaultsTo) {
    CliOption o;
    o.name = name;
    o.abbreviation = abbreviation;
    o.help = help;
    o.kind = CliOption::Kind::multiple;
    o.allowed = allowed;
    o.defaultValues = defaultsTo;
    add(std::move(o));
}

CliArgParser& CliArgParser::addCommand(const QString& name) {
    if (command(name)) throw ArgumentError(QStringLiteral("Duplicate command \"%1\".").arg(name));
    // The grammar is allocated on its own, so the pointer kept in _commands and the returned
    // reference stay valid when _owned grows.
    _owned.push_back(std::make_unique<CliArgParser>());
    _commands.emplace_back(name, _owned.back().get());
    return *_owned.back();
}

void CliArgParser::addCommand(const QString& name, CliArgParser& grammar) {
    if (command(name)) throw ArgumentError(QStringLiteral("Duplicate command \"%1\".").arg(name));
    // Stores a bare pointer and takes no ownership.
    _commands.emplace_back(name, &grammar);
}

// The result points into the option vector. Registering another option can move the elements, so
// the pointer should not be kept across an add.
const CliOption* CliArgParser::findByName(const QString& name) const {
    for (const CliOption& o : _options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

const CliOption* CliArgParser::findByAbbreviation(const QString& abbreviation) const {
    for (const CliOption& o : _options) {
        // Options without a short form are skipped; otherwise an empty search text would match the
        // first of them.
        if (!o.abbreviation.isEmpty() && o.abbreviation == abbreviation) return &o;
    }
    return nullptr;
}

CliArgParser* CliArgParser::command(const QString& name) const {
    for (const auto& [n, p] : _commands) {
        if (n == name) return p;
    }
    return nullptr;
}

std::unique_ptr<CliArgResults> CliArgParser::parse(const QStringList& arguments) const {
    // Parsing consumes the list, so it works on a copy and leaves the caller's arguments as they
    // were.
    QStringList args = arguments;
    auto results = std::make_unique<CliArgResults>(QString(), _options);
    LevelParser(*this, args, *results, {}).parse();
    return results;
}

// A first pass measures the columns over the visible options and a second one writes the rows, so
// a hidden option does not widen the table.
QString CliArgParser::usage() const {
    qsizetype first = 0;
    qsizetype second = 0;
    for (const CliOption& o : _options) {
        if (o.hidden) continue;
        first = std::max(first, firstColumn(o).size());
        second = std::max(second, secondColumn(o).size());
    }
    // Leaves a gap of at least four spaces before the help. With "-v, --verbose" as the only
    // option the columns are 4 and 9 + 4 = 13 wide, so help starts after 17 characters.
    second += 4;
    QStringList out;
    bool blankPending = false;
    for (const CliOption& o : _options) {
        if (o.hidden) continue;
        // The blank line is written when the next option arrives and not right after the long one,
        // so the table does not end with an empty line.
        if (blankPending) out << QString();
        QStringList third = helpLines(o.help);
        const QString n = note(o);
        // The note becomes a further help line of its own, so a one-line help with a note also
        // counts as several lines below.
        if (!n.isEmpty()) third << n;
        const QString head = firstColumn(o).leftJustified(first) + secondColumn(o).leftJustified(second);
        out << (third.isEmpty() ? head : head + third.first());
        // Further lines are indented by the width of both columns to line up under the first help
        // line.
        for (qsizetype i = 1; i < third.size(); ++i) out << QString(first + second, QLatin1Char(' ')) + third.at(i);
        // An option with several lines of help stands apart from the next.
        blankPending = third.size() > 1;
    }
    return out.join(QLatin1Char('\n'));
}

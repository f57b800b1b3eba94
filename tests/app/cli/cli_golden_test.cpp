// Command lines and exactly what they write and return.

#include "cli_test_support.h"
#include "golden_usages.h"

#include <gtest/gtest.h>

namespace cli_golden_test {

using namespace cli_test;

// Runs whole command lines through the CLI and compares the exit code and the exact text of both
// output streams. Most tests build a table of rows and hand it to one loop, which runs a row,
// replaces the times in its output and compares the three results. Expected usage errors are
// assembled from a message and a usage text, so a wording change in either shows up here. A few
// tests bypass the table, because they look at the time itself, at suggestion order on a
// hand-built runner, or at one raw character.
const QString kDescription = QStringLiteral("Run Ombrix from the command line.\n\n");

// Puts one blank line between message and usage, and a newline at the end. A message that already
// ends in a newline, as the suggestion lists do, therefore gets two blank lines before the usage.
QString usageError(const QString& message, const char* usage) {
    return message + QStringLiteral("\n\n") + QString::fromUtf8(usage) + QLatin1Char('\n');
}

// One command line and its full expected result. An empty out or err is a claim too: nothing may
// be written to that stream.
struct Golden {
    QStringList args;
    int code;
    QString out;
    QString err;
};

// Runs the rows in order with the same options. The checks are EXPECT, so a failing row is
// reported and the rest still run.
void check(const std::vector<Golden>& table, Options options = {}) {
    for (const Golden& g : table) {
        const Result r = run(g.args, options);
        // The joined arguments label a failure, since all rows fail at the same source line. The
        // row without arguments has an empty label.
        const QString line = g.args.join(QLatin1Char(' '));
        EXPECT_EQ(r.code, g.code) << line.toStdString();
        // Times differ from run to run, so they are replaced before the comparison; expected JSON
        // lines carry "time":"T" in their place. Both sides become std::string so that a mismatch
        // prints as readable text.
        EXPECT_EQ(withoutTimes(r.out).toStdString(), g.out.toStdString()) << line.toStdString();
        EXPECT_EQ(withoutTimes(r.err).toStdString(), g.err.toStdString()) << line.toStdString();
    }
}

TEST(CliGolden, TheFrameAsBuilt) {
    Options bare;
    bare.withCommands = false;
    // The bare setup has its own usage text, because the usage depends on the registered commands.
    // Asking for help, or giving no arguments, writes this to the output stream with code 0, while
    // errors put the usage on the error stream.
    const QString top = kDescription + QString::fromUtf8(kTopUsageBare) + QLatin1Char('\n');
    // The version rows cover three cases: "2.1.0+45" prints 2.1.0, dropping the part from the plus
    // sign; an empty value leaves "Ombrix " with its trailing space; no value at all prints
    // "development build". --version also wins over a command that follows it.
    check(
        {
            {{}, 0, top, {}},
            {{"--app-version=2.1.0+45"}, 0, top, {}},
            {{"help"}, 0, top, {}},
            {{"--help"}, 0, top, {}},
            {{"--app-version=2.1.0+45", "--version"}, 0, "Ombrix 2.1.0\n", {}},
            {{"--app-version=2.1.0", "--version"}, 0, "Ombrix 2.1.0\n", {}},
            {{"--app-version=", "--version"}, 0, "Ombrix \n", {}},
            {{"--version"}, 0, "Ombrix development build\n", {}},
            {{"-o", "json", "--version"}, 0, "Ombrix development build\n", {}},
            {{"--version", "simulate", "--dry-run"}, 0, "Ombrix development build\n", {}},
            {{"frobnicate"}, 2, {}, usageError("Could not find a command named \"frobnicate\".", kTopUsageBare)},
            {{"help", "help"},
             0,
             "Display help information for ombrix.\n\n" + QString::fromUtf8(kHelpUsage) + "\n",
             {}},
        },
        bare);
}

TEST(CliGolden, VersionAndDispatch) {
    const QString top = kDescription + QString::fromUtf8(kTopUsage) + QLatin1Char('\n');
    // Where a flag stands matters: -v is refused after "record", though it is accepted before a
    // command. The usage shown belongs to the deepest command reached, so "nope" under
    // "recordings" gets that command's usage, and an unknown first word gets the top one. "recrod"
    // is close enough to "record" for a suggestion; "foo" is close to nothing and gets none.
    check({
        {{}, 0, top, {}},
        {{"help"}, 0, top, {}},
        {{"--version", "record"}, 0, "Ombrix development build\n", {}},
        {{"--version", "recordings", "show", "x"}, 0, "Ombrix development build\n", {}},
        {{"record", "--verbose"}, 2, {}, usageError("Could not find an option named \"--verbose\".", kRecordUsage)},
        {{"record", "-v"}, 2, {}, usageError("Could not find an option or flag \"-v\".", kRecordUsage)},
        {{"recrod"},
         2,
         {},
         usageError("Could not find a command named \"recrod\".\n\nDid you mean one of these?\n  record\n", kTopUsage)},
        {{"foo", "record"}, 2, {}, usageError("Could not find a command named \"foo\".", kTopUsage)},
        {{"recordings"}, 2, {}, usageError("Missing subcommand for \"ombrix recordings\".", kRecordingsUsage)},
        {{"recordings", "--help"}, 0, "Work with recordings.\n\n" + QString::fromUtf8(kRecordingsUsage) + "\n", {}},
        // The walk asks for the subcommand before it looks at the top-level flag.
        {{"--help", "recordings"}, 2, {}, usageError("Missing subcommand for \"ombrix recordings\".", kRecordingsUsage)},
        {{"--help", "recordings", "list"}, 0, "List the recordings.\n\n" + QString::fromUtf8(kListUsage) + "\n", {}},
        {{"recordings", "lst"},
         2,
         {},
         usageError("Could not find a subcommand named \"lst\" for \"ombrix recordings\".\n\nDid you mean one of "
                    "these?\n  list\n",
                    kRecordingsUsage)},
        {{"record", "--help"},
         0,
         "Record MQTT traffic into a recording.\nStops on Ctrl+C.\n\n" + QString::fromUtf8(kRecordUsage) + "\n",
         {}},
        {{"help", "recordings", "list"}, 0, "List the recordings.\n\n" + QString::fromUtf8(kListUsage) + "\n", {}},
        {{"help", "nope"}, 2, {}, usageError("Could not find a command named \"nope\".", kTopUsage)},
        {{"help", "recordings", "nope"},
         2,
         {},
         usageError("Could not find a subcommand named \"nope\" for \"ombrix recordings\".", kRecordingsUsage)},
        {{"help", "record", "x"},
         2,
         {},
         usageError("Command \"ombrix record\" does not expect a subcommand.", kRecordUsage)},
    });
}

TEST(CliGolden, ParserErrors) {
    // The same mistake is worded differently by form: -x alone is an unknown "option or flag", but
    // in -qx the q is accepted first and the x fails as a "short name". In -qo the o exists but
    // takes a value, so it cannot be collapsed. --no-output and --no-quiet differ because one
    // names an option with a value and the other a flag that may not be negated.
    check({
        {{"--bogus"}, 2, {}, usageError("Could not find an option named \"--bogus\".", kTopUsage)},
        {{"--no-bogus"}, 2, {}, usageError("Could not find an option named \"--no-bogus\".", kTopUsage)},
        {{"-x"}, 2, {}, usageError("Could not find an option or flag \"-x\".", kTopUsage)},
        {{"-qx"}, 2, {}, usageError("Could not find an option with short name \"-x\".", kTopUsage)},
        {{"--output"}, 2, {}, usageError("Missing argument for \"output\".", kTopUsage)},
        {{"-o"}, 2, {}, usageError("Missing argument for \"output\".", kTopUsage)},
        {{"-o", "xml"}, 2, {}, usageError("\"xml\" is not an allowed value for option \"output\".", kTopUsage)},
        {{"--output=xml"}, 2, {}, usageError("\"xml\" is not an allowed value for option \"output\".", kTopUsage)},
        {{"--version=yes"}, 2, {}, usageError("Flag option \"--version\" should not be given a value.", kTopUsage)},
        {{"-q=1"}, 2, {}, usageError("Option \"-q\" is a flag and cannot handle value \"=1\".", kTopUsage)},
        {{"-qo"}, 2, {}, usageError("Option \"-o\" must be a flag to be in a collapsed \"-\".", kTopUsage)},
        {{"--no-output"}, 2, {}, usageError("Cannot negate non-flag option \"--no-output\".", kTopUsage)},
        {{"--no-quiet"}, 2, {}, usageError("Cannot negate option \"--no-quiet\".", kTopUsage)},
        // Errors below a command carry that command's usage.
        {{"recordings", "list", "--bogus"},
         2,
         {},
         usageError("Could not find an option named \"--bogus\".", kListUsage)},
        {{"record", "--port"}, 2, {}, usageError("Missing argument for \"port\".", kRecordUsage)},
        {{"record", "--no-host"}, 2, {}, usageError("Cannot negate non-flag option \"--no-host\".", kRecordUsage)},
        {{"record", "-h=1"}, 2, {}, usageError("Option \"-h\" is a flag and cannot handle value \"=1\".", kRecordUsage)},
        // The parse error is written as text even when JSON was asked for.
        {{"-o", "json", "--bogus"}, 2, {}, usageError("Could not find an option named \"--bogus\".", kTopUsage)},
    });
}

TEST(CliGolden, ErrorsOfCommandsAndOutputForms) {
    // The blank line and usage that follow the JSON error line as plain text, even with JSON
    // output.
    const QString jsonUsage = QStringLiteral("\n") + QString::fromUtf8(kTopUsage) + QLatin1Char('\n');
    // Codes here are 3 for a recording not found, 2 for wrong usage and 1 for a command that
    // breaks. In JSON, usage errors carry no exitCode field, while the other errors do. In text,
    // -q drops the info line and -v adds the detail line plus a diagnostic on the error stream, so
    // -qv leaves detail without info. In JSON, progress and done survive -q, and step appears only
    // with --verbose.
    check({
        {{"recordings", "show", "x"}, 3, {}, "Recording \"x\" not found.\n"},
        {{"-o", "json", "recordings", "show", "x"},
         3,
         {},
         "{\"event\":\"error\",\"time\":\"T\",\"message\":\"Recording \\\"x\\\" not found.\",\"exitCode\":3}\n"},
        {{"recordings", "show"}, 2, {}, usageError("Expected one recording.", kShowUsage)},
        {{"-o", "json", "recordings", "show"},
         2,
         {},
         "{\"event\":\"error\",\"time\":\"T\",\"message\":\"Expected one recording.\"}\n\n" +
             QString::fromUtf8(kShowUsage) + "\n"},
        {{"-o", "json", "recrod"},
         2,
         {},
         "{\"event\":\"error\",\"time\":\"T\",\"message\":\"Could not find a command named \\\"recrod\\\".\\n\\nDid you "
         "mean one of these?\\n  record\\n\"}\n" +
             jsonUsage},
        {{"recordings", "boom"}, 1, {}, "something broke\n"},
        {{"-o", "json", "recordings", "boom"},
         1,
         {},
         "{\"event\":\"error\",\"time\":\"T\",\"message\":\"something broke\",\"exitCode\":1}\n"},
        {{"recordings", "list"}, 0, "info line\n", {}},
        {{"-q", "recordings", "list"}, 0, {}, {}},
        {{"-v", "recordings", "list"}, 0, "detail line\ninfo line\n", "diagnostic line\n"},
        {{"-qv", "recordings", "list"}, 0, "detail line\n", "diagnostic line\n"},
        {{"-o", "json", "-q", "recordings", "list"},
         0,
         "{\"event\":\"progress\",\"time\":\"T\",\"n\":2}\n{\"event\":\"done\",\"time\":\"T\",\"exitCode\":0}\n",
         {}},
        {{"--output=json", "--verbose", "recordings", "list"},
         0,
         "{\"event\":\"step\",\"time\":\"T\",\"n\":1}\n{\"event\":\"progress\",\"time\":\"T\",\"n\":2}\n"
         "{\"event\":\"done\",\"time\":\"T\",\"exitCode\":0}\n",
         "diagnostic line\n"},
    });
}

TEST(CliGolden, OptionValuesThatCommandsRefuse) {
    // Port has two refusals: "abc" and "1.5" are not whole numbers, while 70000 is one but lies
    // above 65535. The values inf, nan and 1e300 are ones a floating-point parser would accept, so
    // they pin that durations and sizes do not let them through. "-d1e300" also shows a value
    // attached to its short option, quoted back without the -d.
    check({
        {{"record", "--port", "abc"}, 2, {}, usageError("--port must be a number.", kRecordUsage)},
        {{"record", "--port=1.5"}, 2, {}, usageError("--port must be a number.", kRecordUsage)},
        {{"record", "--port", "70000"}, 2, {}, usageError("--port must be a number from 1 to 65535.", kRecordUsage)},
        {{"record", "--duration", "inf"},
         2,
         {},
         usageError("--duration: Not a duration: inf, use e.g. 90s, 15m or 1h30m", kRecordUsage)},
        {{"record", "-d", "nan"},
         2,
         {},
         usageError("--duration: Not a duration: nan, use e.g. 90s, 15m or 1h30m", kRecordUsage)},
        {{"record", "-d1e300"},
         2,
         {},
         usageError("--duration: Not a duration: 1e300, use e.g. 90s, 15m or 1h30m", kRecordUsage)},
        {{"record", "--duration", "1h 30m"},
         2,
         {},
         usageError("--duration: Not a duration: 1h 30m, use e.g. 90s, 15m or 1h30m", kRecordUsage)},
        {{"record", "--max-size", "1 TB"}, 2, {}, usageError("--max-size: use e.g. 500MB, 1GB or 64KB.", kRecordUsage)},
        {{"record", "--max-size", "1e300"}, 2, {}, usageError("--max-size: use e.g. 500MB, 1GB or 64KB.", kRecordUsage)},
        {{"record", "--key", "k.pem"},
         2,
         {},
         usageError("--key needs a client certificate, from --cert or the project.", kRecordUsage)},
    });
}

TEST(CliGolden, ProjectLookup) {
    Options options;
    // Two names differ only in case, so an exact match has to win over one that ignores case.
    // "WAREHOUSE" has no exact match and still finds "Warehouse".
    options.projects = {project("Plant A"), project("plant a"), project("Warehouse")};
    check(
        {
            {{"projects", "Plant A"}, 0, "Project Plant A\n", {}},
            {{"projects", "plant a"}, 0, "Project plant a\n", {}},
            {{"projects", "WAREHOUSE"}, 0, "Project Warehouse\n", {}},
            {{"projects", "Nope"}, 3, {}, "Project \"Nope\" not found. Saved projects: Plant A, plant a, Warehouse\n"},
            {{"projects"}, 2, {}, usageError("Expected one project.", "Usage: ombrix projects [arguments]\n-h, --help    Print this usage information.\n\nRun \"ombrix help\" to see global options.")},
        },
        options);
    // With nothing saved, the message says so instead of ending in an empty list of names.
    Options none;
    check({{{"projects", "x"}, 3, {}, "Project \"x\" not found. There are no saved projects.\n"}}, none);
}

TEST(CliGolden, JsonLineTimeIsUtcWithFraction) {
    // Calls run directly, because the table loop would replace the very time this test looks at.
    const Result r = run({"-o", "json", "recordings", "list"});
    // Accepts three or six fraction digits and requires the final Z: 12:30:00.123Z and
    // 12:30:00.123456Z match, 12:30:00Z does not. The anchor also makes progress the first line,
    // which holds because step is written only with --verbose. Only the form is checked, not
    // whether the time is right.
    static const QRegularExpression time(
        QStringLiteral("^\\{\"event\":\"progress\",\"time\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?Z\""));
    EXPECT_TRUE(time.match(r.out).hasMatch()) << r.out.toStdString();
}

TEST(CliGolden, SuggestionsNearestFirstOnePerDistance) {
    // "record" and "recordings" are both two edits away: only the first
    // registered is offered.
    const Result r = run({"recordin"});
    EXPECT_EQ(r.err.toStdString(),
              usageError("Could not find a command named \"recordin\".\n\nDid you mean one of these?\n  record\n",
                         kTopUsage)
                  .toStdString());

    // Declared before the runner, which is built on it along with the commands, so it is destroyed
    // after them.
    CliContext context;
    CliCommandRunner runner(context, "tool", "A tool.", 2);
    // The least a command needs to be listed: a name and a description. These commands are never
    // run, only compared by name.
    struct Named : CliCommand {
        Named(CliContext& c, const QString& n) : CliCommand(c, n, "Does " + n + ".") {}
    };
    // Registered farthest first on purpose: "abcd" is two edits from "ab" and "abc" is one, so the
    // expected order can only come from sorting by distance. "xyz" is three edits away and must
    // not appear.
    runner.addCommand(std::make_unique<Named>(context, "abcd"));
    runner.addCommand(std::make_unique<Named>(context, "abc"));
    runner.addCommand(std::make_unique<Named>(context, "xyz"));
    // Borrowed pointers; the runner keeps ownership, so they are valid only while it lives and its
    // commands stay in place.
    std::vector<const CliCommand*> all;
    for (const auto& c : runner.commands()) all.push_back(c.get());
    EXPECT_EQ(runner.suggestionsFor("ab", all).toStdString(), "\n\nDid you mean one of these?\n  abc\n  abcd\n");
    // With no near name the result is wholly empty, without heading or blank lines, so it can be
    // appended to a message as it is.
    EXPECT_EQ(runner.suggestionsFor("help", all).toStdString(), "");
}

// What the user typed is quoted back with its control characters escaped, so
// that an argument cannot drive the terminal; JSON lines escape them anyway.
TEST(CliGolden, ControlCharactersTypedAreEchoedEscaped) {
    // The terminal sequence that clears the screen, which would take effect if echoed raw.
    const QString esc = QStringLiteral("\x1b[2J");
    Options options;
    options.projects = {project("Plant A")};
    check(
        {
            {{esc + "x"}, 2, {}, usageError("Could not find a command named \"\\u001b[2Jx\".", kTopUsage)},
            {{"--" + esc}, 2, {}, usageError("Could not find a command named \"--\\u001b[2J\".", kTopUsage)},
            {{"-o", "a\nb\x07"}, 2, {}, usageError("\"a\\u000ab\\u0007\" is not an allowed value for option \"output\".", kTopUsage)},
            {{"help", esc}, 2, {}, usageError("Could not find a command named \"\\u001b[2J\".", kTopUsage)},
            {{"projects", "P\u009b" "1m"}, 3, {}, "Project \"P\\u009b1m\" not found. Saved projects: Plant A\n"},
            {{"record", "--duration", "5\x1b" "m"}, 2, {}, usageError("--duration: Not a duration: 5\\u001bm, use e.g. 90s, 15m or 1h30m", kRecordUsage)},
        },
        options);
    const Result json = run({"-o", "json", "projects", esc});
    EXPECT_EQ(json.code, 3);
    // Looks only for the raw escape character, so the test does not depend on how the JSON line
    // spells the escaped form.
    EXPECT_FALSE(json.err.contains(QChar(0x1b))) << json.err.toStdString();
}

}  // namespace cli_golden_test

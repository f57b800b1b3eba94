// The argument parser's reading of options, flags, values and commands, and
// the notes of its options table.

#include "app/cli/cli_arg_parse_exception.h"
#include "app/cli/cli_arg_parser.h"
#include "app/cli/cli_command_runner.h"

#include <gtest/gtest.h>

namespace cli_parser_test {

// Parses argument lists against small grammars and checks the values, leftover words, errors and
// usage text that come out. Grammar holds one parser with each kind of flag and option, and most
// parsing tests build a fresh one and call parse on it, several times where useful, since each
// call returns its own result. Tests of commands, mandatory options and the usage table set up
// their own parsers. The last test checks the edit distance of CliCommandRunner.
struct Grammar {
    Grammar() {
        p.addFlag("verbose", "v", "Talk.", false, false);
        p.addFlag("color", "c", "Colour.", true, true);
        // With std::nullopt as default, "not given" stays distinct from an explicit --no-tls.
        p.addFlag("tls", "", "TLS.", std::nullopt, true);
        p.addOption("output", "o", "Format.", {"text", "json"}, QStringLiteral("text"));
        p.addOption("name", "n", "Name.");
        p.addMultiOption("topic", "t", "Topics.", {}, {"#"});
    }
    CliArgParser p;
};

TEST(CliArgParser, ReadsValuesInEveryForm) {
    Grammar g;
    struct Case {
        QStringList args;
        QString name;
    };
    // An option that needs a value takes the next word whatever it looks like, so "--verbose" and
    // "-5" become values here. Only the first "=" separates, giving "x=y", an empty value is kept,
    // and the last of two wins.
    for (const Case& c : std::vector<Case>{{{"--name=a"}, "a"},
                                           {{"--name", "a"}, "a"},
                                           {{"-n", "a"}, "a"},
                                           {{"-na"}, "a"},
                                           {{"--name="}, ""},
                                           {{"--name", "--verbose"}, "--verbose"},
                                           {{"-n", "-5"}, "-5"},
                                           {{"--name=x=y"}, "x=y"},
                                           {{"--name", "a", "--name", "b"}, "b"}}) {
        const auto r = g.p.parse(c.args);
        EXPECT_EQ(r->option("name"), c.name) << c.args.join(' ').toStdString();
    }
}

TEST(CliArgParser, FlagsCollapseNegateAndKeepDefaults) {
    Grammar g;
    auto r = g.p.parse({});
    EXPECT_FALSE(r->flag("verbose"));
    EXPECT_TRUE(r->flag("color"));
    EXPECT_EQ(r->flagOrNone("tls"), std::nullopt);
    // A default fills in the value without counting as parsed.
    EXPECT_FALSE(r->wasParsed("color"));
    EXPECT_EQ(r->option("output"), "text");

    // "-vc" sets both flags, then the later --no-color overrides the "c" in it.
    r = g.p.parse({"-vc", "--no-color", "--no-tls"});
    EXPECT_TRUE(r->flag("verbose"));
    EXPECT_FALSE(r->flag("color"));
    EXPECT_EQ(r->flagOrNone("tls"), false);
    r = g.p.parse({"--tls"});
    EXPECT_EQ(r->flagOrNone("tls"), true);
}

TEST(CliArgParser, RepeatableOptionsSplitAtCommas) {
    Grammar g;
    EXPECT_EQ(g.p.parse({})->multiOption("topic"), QStringList{"#"});
    // Given values replace the default "#" instead of adding to it. "a/#,b" gives two entries, and
    // the "-td" form appends "d" in order.
    EXPECT_EQ(g.p.parse({"-t", "a/#,b", "--topic=c", "-td"})->multiOption("topic"), (QStringList{"a/#", "b", "c", "d"}));
}

TEST(CliArgParser, PositionalsMixWithOptionsAndStopAtDoubleDash) {
    Grammar g;
    // The first "--" is dropped and ends option reading, so "--name" after it is a plain word and
    // the option stays unparsed.
    const auto r = g.p.parse({"one", "-v", "two", "--", "--name", "-x", "-"});
    EXPECT_TRUE(r->flag("verbose"));
    EXPECT_EQ(r->rest(), (QStringList{"one", "two", "--name", "-x", "-"}));
    EXPECT_FALSE(r->wasParsed("name"));
}

TEST(CliArgParser, CommandsTakeTheWordsAfterThem) {
    CliArgParser top;
    top.addFlag("quiet", "q", "", false, false);
    CliArgParser& sub = top.addCommand("run");
    sub.addOption("speed", "s", "");
    sub.addCommand("inner").addFlag("deep", "", "", false, false);
    // Each command name hands the remaining words to its own parser: top reads -q, run reads "-s
    // 3", inner reads --deep and keeps "x" as a leftover.
    const auto r = top.parse({"-q", "run", "-s", "3", "inner", "--deep", "x"});
    ASSERT_NE(r->command(), nullptr);
    EXPECT_EQ(r->command()->name(), "run");
    EXPECT_EQ(r->command()->option("speed"), "3");
    ASSERT_NE(r->command()->command(), nullptr);
    EXPECT_TRUE(r->command()->command()->flag("deep"));
    EXPECT_EQ(r->command()->command()->rest(), QStringList{"x"});
    // An option of the top level is unknown after the command's name; the
    // error names the commands recognised so far.
    try {
        top.parse({"run", "inner", "-q"});
        FAIL() << "expected a parse error";
    } catch (const CliArgParseException& e) {
        EXPECT_EQ(e.message(), "Could not find an option or flag \"-q\".");
        EXPECT_EQ(e.commands(), (QStringList{"run", "inner"}));
    }
}

TEST(CliArgParser, MandatoryOptions) {
    CliArgParser p;
    p.addOption("file", "f", "The file.", {}, std::nullopt, true);
    // The check is made while parsing, so an empty argument list already throws.
    EXPECT_THROW(p.parse({}), CliArgParseException);
    EXPECT_EQ(p.parse({"-f", "x"})->option("file"), "x");
    EXPECT_EQ(p.usage(), "-f, --file (mandatory)    The file.");
}

TEST(CliArgParser, OptionsTableNotes) {
    CliArgParser p;
    // Descriptions line up behind the widest name: "    --[no-]on" is 13 characters plus a gap of
    // 4, so text starts at column 17. Names without a short form are indented by four to line up
    // with "-m, ".
    p.addFlag("on", "", "Defaults on.", true, true);
    // With a list of allowed values the default is marked inside the list, and no separate
    // "defaults to" line follows.
    p.addOption("mode", "m", "Mode.\nSecond line.", {"a", "b"}, QStringLiteral("b"));
    p.addMultiOption("tag", "", "Tags.", {}, {"x", "y"});
    p.addOption("level", "", "Level.", {}, QStringLiteral("3"));
    p.addOption("plain", "", "");
    // The hidden flag leaves no trace in the table, not even in its spacing.
    p.addFlag("secret", "", "Hidden.", false, false, true);
    EXPECT_EQ(p.usage().toStdString(),
              "    --[no-]on    Defaults on.\n"
              "                 (defaults to on)\n"
              "\n"
              "-m, --mode       Mode.\n"
              "                 Second line.\n"
              "                 [a, b (default)]\n"
              "\n"
              "    --tag        Tags.\n"
              "                 (defaults to x, y)\n"
              "\n"
              "    --level      Level.\n"
              "                 (defaults to \"3\")\n"
              "\n"
              "    --plain      ");
}

TEST(CliCommandRunner, EditDistanceCountsSwapsAsOne) {
    // Swapping the neighbours "o" and "r" costs 1, where separate substitutions would cost 2.
    EXPECT_EQ(CliCommandRunner::editDistance("recrod", "record"), 1);
    EXPECT_EQ(CliCommandRunner::editDistance("", "abc"), 3);
    // "re" matches and the four letters after it are each replaced.
    EXPECT_EQ(CliCommandRunner::editDistance("replay", "record"), 4);
    EXPECT_EQ(CliCommandRunner::editDistance("simulat", "simulate"), 1);
}

}  // namespace cli_parser_test

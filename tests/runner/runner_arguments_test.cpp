/*
 * Pins how the process's arguments choose between the window, the command line and the bare
 * version line, and which arguments the entry point then gets. The choice is made twice, once from
 * a QStringList and once from a raw argv, and the tests hold both to the same answer.
 */
#include "launch_mode.h"
#include "runner_arguments.h"

#include <gtest/gtest.h>

namespace runner_arguments_test {

// Both lists are in order; process starts with the program name, and an empty entry means that the
// window opens.
struct Case {
    QStringList process;
    QStringList entry;
};
TEST(RunnerArguments, ChoosesModeAndHandsOverArguments) {
    const QString v = QStringLiteral("1.2.3");
    // The switch counts only as the first argument after the program name and only when spelled
    // exactly. The program name is then dropped, the version argument goes right behind --cli, and
    // the rest follows in its old order.
    const std::vector<Case> cases = {
        {{"ombrix", "--cli"}, {"--cli", "--app-version=1.2.3"}},
        {{"ombrix", "--cli", "projects", "list", "--output", "json"},
         {"--cli", "--app-version=1.2.3", "projects", "list", "--output", "json"}},
        {{"ombrix"}, {}},
        {{"ombrix", "--CLI"}, {}},
        {{"ombrix", " --cli"}, {}},
        {{"ombrix", "-cli"}, {}},
        {{"ombrix", "projects", "--cli"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entryPointArguments(c.process, v), c.entry) << c.process.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(isHeadlessCli(c.process), !c.entry.isEmpty());
    }
}

// The version argument keeps its place even with nothing after the equals sign, and the user's own
// --version passes through behind it unchanged.
TEST(RunnerArguments, EmptyVersionStillPassesTheVersionArgument) {
    EXPECT_EQ(entryPointArguments({"ombrix", "--cli", "--version"}, QString()),
              (QStringList{"--cli", "--app-version=", "--version"}));
}

TEST(LaunchMode, AgreesWithTheEntryPointAndAnswersOnlyTheBareVersion) {
    struct ModeCase {
        std::vector<const char*> argv;
        LaunchMode mode;
    };
    // The version line needs exactly --cli and --version with nothing before, between or after
    // them; one more word, or another spelling, leaves it to the command line.
    const std::vector<ModeCase> cases = {
        {{"ombrix"}, LaunchMode::window},
        {{"ombrix", "--CLI"}, LaunchMode::window},
        {{"ombrix", " --cli"}, LaunchMode::window},
        {{"ombrix", "--cli "}, LaunchMode::window},
        {{"ombrix", "-cli"}, LaunchMode::window},
        {{"ombrix", "projects", "--cli"}, LaunchMode::window},
        {{"ombrix", "--version"}, LaunchMode::window},
        {{"ombrix", "--cli"}, LaunchMode::commandLine},
        {{"ombrix", "--cli", "projects", "list"}, LaunchMode::commandLine},
        {{"ombrix", "--cli", "--version", "record"}, LaunchMode::commandLine},
        {{"ombrix", "--cli", "-o", "json", "--version"}, LaunchMode::commandLine},
        {{"ombrix", "--cli", "--version=yes"}, LaunchMode::commandLine},
        {{"ombrix", "--cli", "--versio"}, LaunchMode::commandLine},
        {{"ombrix", "--cli", "--Version"}, LaunchMode::commandLine},
        {{"ombrix", "--cli", "--version"}, LaunchMode::versionLine},
    };
    for (const auto& c : cases) {
        QStringList process;
        for (const char* word : c.argv) process << QString::fromUtf8(word);
        // Unlike the argv of main, this array has no null pointer at its end, so launchMode must
        // stop at the count it is given.
        const LaunchMode mode = launchMode(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(mode, c.mode) << process.join(QLatin1Char(' ')).toStdString();
        // The launcher's choice of the command line is the entry point's.
        EXPECT_EQ(mode != LaunchMode::window, isHeadlessCli(process)) << process.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(LaunchMode, ShownVersionEndsBeforeTheFirstPlus) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"2.1.0", "2.1.0"}, {"2.1.0+45", "2.1.0"}, {"2.1.0+45+g1", "2.1.0"}, {"+3", ""}, {"", ""}};
    for (const auto& [version, shown] : cases) EXPECT_EQ(shownVersion(version), shown) << version;
}

}  // namespace runner_arguments_test

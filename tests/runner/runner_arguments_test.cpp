#include "runner_arguments.h"

#include <gtest/gtest.h>

namespace runner_arguments_test {

struct Case {
    QStringList process;
    QStringList entry;
};
TEST(RunnerArguments, ChoosesModeAndHandsOverArguments) {
    const QString v = QStringLiteral("1.2.3");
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

TEST(RunnerArguments, EmptyVersionStillPassesTheVersionArgument) {
    EXPECT_EQ(entryPointArguments({"ombrix", "--cli", "--version"}, QString()),
              (QStringList{"--cli", "--app-version=", "--version"}));
}

}  // namespace runner_arguments_test

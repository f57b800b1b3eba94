/*
 * Checks how the version is read from the arguments, and what runCli prints and returns when it
 * gets no context factory and so writes to the process streams.
 */
#include "app/cli/cli_runner.h"

#include "run_task.h"

#include <gtest/gtest.h>

namespace cli_runner_test {

TEST(CliRunner, VersionComesFromTheFirstArgument) {
    // The value is cut at its first plus sign, so 1+2+3 gives 1. An empty value stays empty and
    // does not fall back to the default, and the argument counts only in first place.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"--app-version=1.4.2"}, "1.4.2"},
        {{"--app-version=1.4.2+57", "doc"}, "1.4.2"},
        {{"--app-version=1+2+3"}, "1"},
        {{"--app-version="}, ""},
        {{"projects"}, "development build"},
        {{"projects", "--app-version=1.0"}, "development build"},
        {{}, "development build"},
    };
    for (const auto& [args, version] : cases) EXPECT_EQ(cliAppVersion(args), version);
}

TEST(CliRunner, AnswersVersionAndRefusesUnknownCommandsOnTheProcessStreams) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(test_support::runTask(runCli({"--app-version=2.0.1+3", "--version"})), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ombrix 2.0.1\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(test_support::runTask(runCli({"--app-version=2.0.1", "nosuchcommand"})), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(err.rfind("Could not find a command named \"nosuchcommand\".\n\nUsage: ombrix <command> [arguments]\n", 0),
              0u)
        << err;
}

}  // namespace cli_runner_test

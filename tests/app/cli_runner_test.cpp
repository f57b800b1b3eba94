#include "cli/cli_runner.h"

#include "run_task.h"

#include <gtest/gtest.h>

TEST(CliRunner, VersionComesFromTheVersionArgument) {
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"--app-version=1.4.2"}, "1.4.2"},
        {{"--app-version=1.4.2+57", "doc"}, "1.4.2"},
        {{"--app-version="}, ""},
        {{"projects"}, "development build"},
        {{}, "development build"},
    };
    for (const auto& [args, version] : cases) EXPECT_EQ(cliAppVersion(args), version);
}

TEST(CliRunner, AnswersVersionAndRefusesTheRest) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(test_support::runTask(runCli({"--app-version=2.0.1+3", "--version"})), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ombrix 2.0.1\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(test_support::runTask(runCli({"--app-version=2.0.1", "record"})), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Usage"), std::string::npos);
}

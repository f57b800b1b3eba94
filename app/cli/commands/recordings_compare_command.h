#pragma once

#include "app/cli/cli_command.h"
#include "app/cli/recording_arguments.h"

// "recordings compare": two recordings topic by topic; exit code 8 when
// they differ.
class RecordingsCompareCommand : public CliCommand {
public:
    explicit RecordingsCompareCommand(CliContext& context);
    QString invocation() const override;
    QCoro::Task<int> run() override;

private:
    RecordingArguments _recordings;
};

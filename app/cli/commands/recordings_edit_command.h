#pragma once

#include "app/cli/cli_command.h"
#include "app/cli/recording_arguments.h"

// "recordings edit": a new recording trimmed, with fewer or renamed topics,
// or several of these in one run. The source stays as it is.
class RecordingsEditCommand : public CliCommand {
public:
    explicit RecordingsEditCommand(CliContext& context);
    QString invocation() const override;
    QCoro::Task<int> run() override;

private:
    RecordingArguments _recordings;
};

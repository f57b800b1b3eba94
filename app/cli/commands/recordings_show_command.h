#pragma once

#include "app/cli/cli_command.h"
#include "app/cli/recording_arguments.h"

// "recordings show": a recording's block of lines and one line per topic,
// then optionally its gaps and its repeated payloads.
class RecordingsShowCommand : public CliCommand {
public:
    explicit RecordingsShowCommand(CliContext& context);
    QString invocation() const override;
    QCoro::Task<int> run() override;

private:
    RecordingArguments _recordings;
};

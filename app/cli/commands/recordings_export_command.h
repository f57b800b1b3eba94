#pragma once

#include "app/cli/cli_command.h"
#include "app/cli/recording_arguments.h"

// "recordings export": a recording as JSON lines, as CSV or as a copy of
// its file.
class RecordingsExportCommand : public CliCommand {
public:
    explicit RecordingsExportCommand(CliContext& context);
    QString invocation() const override;
    QCoro::Task<int> run() override;

private:
    RecordingArguments _recordings;
};

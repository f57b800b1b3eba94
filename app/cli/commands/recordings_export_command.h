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

    // The recording's name as one file name of the current folder: "/", "\",
    // NUL and control characters become "_", a leading dot too, and the
    // whole name with its extension stays within 255 bytes of UTF-8.
    static QString safeFileName(const QString& name, const QString& extension);

private:
    RecordingArguments _recordings;
};

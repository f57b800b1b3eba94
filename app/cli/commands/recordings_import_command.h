#pragma once

#include "app/cli/cli_command.h"

// "recordings import": a recording file, JSON lines, CSV or mosquitto_sub
// output as a new recording of the library.
class RecordingsImportCommand : public CliCommand {
public:
    explicit RecordingsImportCommand(CliContext& context);
    QString invocation() const override;
    QCoro::Task<int> run() override;

    // The file name without its last extension; a name without "." or whose
    // only "." is its first character stays whole.
    static QString nameOf(const QString& fileName);
};

#pragma once

#include "app/cli/cli_command.h"

#include <QString>
#include <optional>

// What the commands that take recordings share.
class RecordingArguments {
public:
    // The largest size accepted: 2^53 bytes.
    static constexpr qint64 kMaxBytes = qint64(1) << 53;

    explicit RecordingArguments(CliCommand& command) : _command(command) {}

    // "500MB", "64 KB", "1.5gb", "1024": bytes, units of 1,024. Usage error
    // "--<name>: use e.g. 500MB, 1GB or 64KB." for anything else.
    qint64 parseSize(const QString& text, const QString& name) const;
    // The bytes of a size text, none when it is not one.
    static std::optional<qint64> sizeInBytes(const QString& text);

private:
    CliCommand& _command;
};

#pragma once

#include "app/cli/cli_command.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/storage/recording_library.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

// A recording found from the command line and the library that holds it.
struct FoundRecording {
    std::shared_ptr<RecordingLibrary> library;
    RecordingInfo info;
};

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

    // A path ending in ".mqttrec" (any case) of an existing file: that file,
    // in a library on its folder. Otherwise an id or name in the context's
    // library. Throws CliException (notFound).
    QCoro::Task<FoundRecording> findRecording(QString text) const;
    // The recording with that header id, else that exact name, else that name
    // in any case; throws CliException (notFound) for none or several.
    static QCoro::Task<RecordingInfo> findInLibrary(RecordingLibrary& library, QString text);
    // "<folder>/<file>", or the file name alone for a library without folder.
    static QString pathOf(const RecordingLibrary& library, const RecordingInfo& info);

private:
    CliCommand& _command;
};

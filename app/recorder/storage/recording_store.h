#pragma once

#include "app/common/utils/date_time.h"
#include "app/recorder/format/recording_file.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// A set of named recording files. Names are plain file names with their
// extension, never paths: every operation refuses a name holding "/" or NUL,
// or that is "." or "..", with an ArgumentError.
class RecordingStore {
public:
    virtual ~RecordingStore() = default;

    // The folder's path; none when the store has no place on disk.
    virtual std::optional<QString> location() const = 0;
    // The names of the recording files; empty when the folder is missing.
    virtual QCoro::Task<QStringList> names() = 0;
    virtual QCoro::Task<bool> exists(QString name) = 0;
    // A new, empty file opened for reading and writing; its folder is made
    // when missing. Throws FileExistsError when the name is taken.
    virtual QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) = 0;
    // An existing file opened for reading and appending. Throws
    // FileNotFoundError for a missing file.
    virtual QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) = 0;
    // An existing file opened for reading only: what is only read must open
    // on a read-only medium and from a file the user may not change. Its
    // appends, truncations and touches fail with ReadOnlyError. Throws
    // FileNotFoundError for a missing file. A store whose files are all
    // writable may hand out the same files as `open`.
    virtual QCoro::Task<std::unique_ptr<RecordingFile>> openForReading(QString name) { return open(std::move(name)); }
    // Deletes the file, retrying on file-system errors.
    virtual QCoro::Task<> deleteFile(QString name) = 0;
    // The last modification time; none where the store cannot tell. Throws
    // FileNotFoundError for a missing file.
    virtual QCoro::Task<std::optional<DateTime>> modified(QString name) = 0;

    // Throws ArgumentError unless `name` is a plain file name.
    static void requirePlainName(const QString& name);
};

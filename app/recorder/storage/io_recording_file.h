#pragma once

#include "app/common/utils/async_lock.h"
#include "app/recorder/format/recording_file.h"

#include <QFile>
#include <memory>

// A recording file on disk. Its operations queue behind one another on an
// asynchronous lock, so the steps of one (the length, the move and the write
// of an append) never interleave with another's; a failed operation releases
// the lock like any other. Writes are unbuffered: an append has reached the
// operating system when it completes.
class IoRecordingFile final : public RecordingFile {
public:
    // Creates the file's folder when missing and opens the file for reading
    // and writing, cut to length 0. Throws FileSystemError.
    static std::unique_ptr<IoRecordingFile> create(const QString& path, const QString& name);
    // Like `create`, but only when no file of that path exists: the check and
    // the creation are one step of the system, so two processes never both
    // get the same new file. Throws FileExistsError when the file exists.
    static std::unique_ptr<IoRecordingFile> createNew(const QString& path, const QString& name);
    // Opens an existing regular file for reading and appending, never
    // through a symbolic link. Throws FileNotFoundError for a missing file
    // (nothing is created), ReadOnlyError for a link, else FileSystemError
    // (also for a FIFO or device: nothing waits for a writer).
    static std::unique_ptr<IoRecordingFile> open(const QString& path, const QString& name);
    // Opens an existing file for reading only; appends, truncations and
    // touches fail with ReadOnlyError. Throws FileNotFoundError for a
    // missing file, else FileSystemError (also for anything but a regular
    // file, without waiting on a FIFO).
    static std::unique_ptr<IoRecordingFile> openForReading(const QString& path, const QString& name);

    ~IoRecordingFile() override;

    QString name() const override { return _name; }
    QString path() const { return _path; }
    // False for a file opened for reading only.
    bool isWritable() const { return _file.isWritable(); }

    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override;
    QCoro::Task<> append(QByteArray bytes) override;
    QCoro::Task<> truncate(qint64 length) override;
    QCoro::Task<qint64> length() override;
    QCoro::Task<> touch() override;
    QCoro::Task<> close() override;

private:
    IoRecordingFile(const QString& path, QString name);
    void openExisting(int flags, QIODevice::OpenMode mode);
    void requireOpen() const;
    void requireWritable() const;
    [[noreturn]] void fail(const QString& what) const;

    static constexpr qsizetype kLargestSpare = 4 * 1024 * 1024;

    QString _name;
    QString _path;
    QFile _file;
    AsyncLock _serial;
    QByteArray _spare;  // the last read's bytes, for the next read
};

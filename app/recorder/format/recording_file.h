#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// One open recording file: random-access reads, appends at the end,
// truncation, its length, a touch of its modification time, and closing.
// Operations run one after another in call order, each starting when the
// previous one has completed, whether that one succeeded or failed.
class RecordingFile {
public:
    virtual ~RecordingFile() = default;

    // The file's name within its store, extension included.
    virtual QString name() const = 0;

    // At most `count` bytes from `position`: fewer at the end, none beyond it.
    virtual QCoro::Task<QByteArray> read(qint64 position, qint64 count) = 0;
    // Writes the bytes at the current end of the file; they have reached the
    // operating system when the task completes.
    virtual QCoro::Task<> append(QByteArray bytes) = 0;
    virtual QCoro::Task<> truncate(qint64 length) = 0;
    virtual QCoro::Task<qint64> length() = 0;
    // Sets the modification time to now.
    virtual QCoro::Task<> touch() = 0;
    // Flushes and closes; later operations fail.
    virtual QCoro::Task<> close() = 0;
};

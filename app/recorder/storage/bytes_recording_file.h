#pragma once

#include "app/recorder/format/recording_file.h"

#include <memory>

// A whole recording held in memory, read only: appends, truncation and
// touches fail with ReadOnlyError "<name> is read only". Reads are views of
// the bytes, not copies: many readers may share one copy of a recording (or
// one mapping of it, kept alive by `owner`), each file keeping it alive.
class BytesRecordingFile final : public RecordingFile {
public:
    BytesRecordingFile(QString name, QByteArray bytes, std::shared_ptr<const void> owner = {})
        : _name(std::move(name)), _bytes(std::move(bytes)), _owner(std::move(owner)) {}

    QString name() const override { return _name; }
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override;
    QCoro::Task<> append(QByteArray bytes) override;
    QCoro::Task<> truncate(qint64 length) override;
    QCoro::Task<qint64> length() override;
    QCoro::Task<> touch() override;
    QCoro::Task<> close() override;

private:
    [[noreturn]] void readOnly() const;

    QString _name;
    QByteArray _bytes;
    std::shared_ptr<const void> _owner;
};

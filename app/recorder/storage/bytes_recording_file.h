#pragma once

#include "app/recorder/format/recording_file.h"

// A whole recording held in memory, read only: appends, truncation and
// touches fail with ReadOnlyError "<name> is read only".
class BytesRecordingFile final : public RecordingFile {
public:
    BytesRecordingFile(QString name, QByteArray bytes) : _name(std::move(name)), _bytes(std::move(bytes)) {}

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
};

#pragma once

// A recording file that hands every operation to another one; test doubles
// derive from it and change only the operations they watch or break.

#include "app/recorder/format/recording_file.h"

#include <memory>

namespace test_support {

class ForwardingRecordingFile : public RecordingFile {
public:
    explicit ForwardingRecordingFile(std::unique_ptr<RecordingFile> inner) : _inner(std::move(inner)) {}
    QString name() const override { return _inner->name(); }
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override { return _inner->read(position, count); }
    QCoro::Task<> append(QByteArray bytes) override { return _inner->append(std::move(bytes)); }
    QCoro::Task<> truncate(qint64 length) override { return _inner->truncate(length); }
    QCoro::Task<qint64> length() override { return _inner->length(); }
    QCoro::Task<> touch() override { return _inner->touch(); }
    QCoro::Task<> close() override { return _inner->close(); }

protected:
    RecordingFile& inner() { return *_inner; }

private:
    std::unique_ptr<RecordingFile> _inner;
};

}  // namespace test_support

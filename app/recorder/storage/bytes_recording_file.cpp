/*
 * Serves reads and the length from bytes in memory, and answers operations that would change the
 * recording with an error.
 */
#include "app/recorder/storage/bytes_recording_file.h"

#include "app/recorder/storage/read_only_error.h"

void BytesRecordingFile::readOnly() const { throw ReadOnlyError(QStringLiteral("%1 is read only").arg(_name)); }

QCoro::Task<QByteArray> BytesRecordingFile::read(qint64 position, qint64 count) {
    // A count past the end is cut: of 10 bytes, position 8 and count 5 give 2.
    if (position < 0 || position >= _bytes.size() || count <= 0) co_return QByteArray();
    // A view: the bytes live as long as this file.
    co_return QByteArray::fromRawData(_bytes.constData() + position, qsizetype(std::min<qint64>(count, _bytes.size() - position)));
}

QCoro::Task<> BytesRecordingFile::append(QByteArray) {
    // The co_return below makes this a coroutine, so the error travels in the task.
    readOnly();
    co_return;
}

QCoro::Task<> BytesRecordingFile::truncate(qint64) {
    readOnly();
    co_return;
}

QCoro::Task<qint64> BytesRecordingFile::length() { co_return _bytes.size(); }

QCoro::Task<> BytesRecordingFile::touch() {
    readOnly();
    co_return;
}

QCoro::Task<> BytesRecordingFile::close() { co_return; }

/*
 * Reads and changes one recording file on disk through an unbuffered QFile. The static functions
 * open the file, and an object reaches the caller only once that has succeeded. Each asynchronous
 * operation then takes `_serial`, checks that the file is open (and writable, if it changes
 * something), and does its work; failures leave as exceptions. The operations share the one file
 * position, so reads and appends seek first, under the lock.
 */
#include "app/recorder/storage/io_recording_file.h"

#include "app/recorder/storage/file_exists_error.h"
#include "app/recorder/storage/file_not_found_error.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/read_only_error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Only names the file; nothing is opened until one of the static functions does so.
IoRecordingFile::IoRecordingFile(const QString& path, QString name) : _name(std::move(name)), _path(path), _file(path) {}

// A file dropped without `close` is still closed by QFile, but then no error can be reported.
IoRecordingFile::~IoRecordingFile() = default;

std::unique_ptr<IoRecordingFile> IoRecordingFile::create(const QString& path, const QString& name) {
    std::unique_ptr<IoRecordingFile> file(new IoRecordingFile(path, name));
    const QString folder = QFileInfo(path).absolutePath();
    // `mkpath` also succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) throw FileSystemError(QStringLiteral("Cannot create the folder %1").arg(folder));
    if (!file->_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        file->fail(QStringLiteral("create"));
    }
    return file;
}

std::unique_ptr<IoRecordingFile> IoRecordingFile::createNew(const QString& path, const QString& name) {
    std::unique_ptr<IoRecordingFile> file(new IoRecordingFile(path, name));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw FileSystemError(QStringLiteral("Cannot create the folder %1").arg(folder));
    if (!file->_file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        // The refusal came from the open itself; this look merely chooses the error to report.
        if (QFileInfo::exists(path)) throw FileExistsError(QStringLiteral("%1 already exists").arg(path));
        file->fail(QStringLiteral("create"));
    }
    return file;
}

std::unique_ptr<IoRecordingFile> IoRecordingFile::open(const QString& path, const QString& name) {
    std::unique_ptr<IoRecordingFile> file(new IoRecordingFile(path, name));
    // Never written through a symbolic link: what changes is the file of
    // this path, not one elsewhere that the link leads to.
    file->openExisting(O_RDWR | O_NOFOLLOW, QIODevice::ReadWrite);
    if (!file->_file.seek(file->_file.size())) file->fail(QStringLiteral("open"));
    return file;
}

std::unique_ptr<IoRecordingFile> IoRecordingFile::openForReading(const QString& path, const QString& name) {
    std::unique_ptr<IoRecordingFile> file(new IoRecordingFile(path, name));
    // Without O_NOFOLLOW, so a recording reached through a link can still be read.
    file->openExisting(O_RDONLY, QIODevice::ReadOnly);
    return file;
}

// Opens by descriptor, because QFile's own modes cannot express these flags. `flags` and `mode`
// must ask for the same access.
void IoRecordingFile::openExisting(int flags, QIODevice::OpenMode mode) {
    const QString path = _path;
    // Opened without waiting, so that a FIFO without a writer does not hold
    // the open; what it is is then asked of the open file itself.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, as building a message may overwrite errno.
        const int error = errno;
        if (error == ENOENT) throw FileNotFoundError(QStringLiteral("%1 does not exist").arg(path));
        // With O_NOFOLLOW this is how the system refuses a link as the last part of the path.
        // Without that flag it means too many links and falls through to the general error.
        if (error == ELOOP && (flags & O_NOFOLLOW)) {
            throw ReadOnlyError(QStringLiteral("%1 is a link to another file: it is read, never changed here").arg(path));
        }
        throw FileSystemError(QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Saved before the close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        throw FileSystemError(QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw FileSystemError(QStringLiteral("%1 is not a regular file").arg(path));
    }
    // A regular file never blocks; the flag only mattered for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From a successful open on, `_file` owns the descriptor and closes it; until then each way
    // out has to close it here.
    if (!_file.open(fd, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(QStringLiteral("open"));
    }
}

// Takes the reason from `_file`, so it must be called right after the operation that failed,
// before another one replaces the error.
void IoRecordingFile::fail(const QString& what) const {
    throw FileSystemError(QStringLiteral("Cannot %1 %2: %3").arg(what, _path, _file.errorString()));
}

void IoRecordingFile::requireOpen() const {
    if (!_file.isOpen()) throw FileSystemError(QStringLiteral("%1 is closed").arg(_path));
}

void IoRecordingFile::requireWritable() const {
    // Comes first because a closed file is not writable either and would be reported as open for
    // reading only.
    requireOpen();
    if (!_file.isWritable()) throw ReadOnlyError(QStringLiteral("%1 is open for reading only").arg(_path));
}

// Gives fewer bytes than asked near the end of the file, and none at or past it: of 100 bytes,
// position 90 and count 50 give 10.
QCoro::Task<QByteArray> IoRecordingFile::read(qint64 position, qint64 count) {
    auto guard = co_await _serial.acquire();
    requireOpen();
    const qint64 size = _file.size();
    if (position >= size || count <= 0) co_return QByteArray();
    if (!_file.seek(position)) fail(QStringLiteral("read"));
    // Scans read piece after piece; the buffer of the previous read is used
    // again once its reader has let go of it, rather than a fresh one whose
    // pages the system must first hand out and clear.
    const qsizetype wanted = qsizetype(std::min(count, size - position));
    QByteArray bytes;
    // Detached means that no reader still shares the buffer. Without this test a new read could
    // change bytes that an earlier caller holds.
    if (_spare.isDetached() && _spare.capacity() >= wanted) {
        bytes = std::move(_spare);
        bytes.resize(wanted);
    } else {
        bytes = QByteArray(wanted, Qt::Uninitialized);
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = _file.read(bytes.data() + done, bytes.size() - done);
        if (n < 0) fail(QStringLiteral("read"));
        // The file became shorter after its size was taken; what was read so far is returned.
        if (n == 0) break;
        done += n;
    }
    // Drops the tail that was never filled, whose bytes are uninitialized.
    bytes.truncate(qsizetype(done));
    // Shares the buffer with the caller rather than copying it. One above 4 MiB is not kept, so a
    // single large read does not hold its memory for the life of the file.
    _spare = bytes.capacity() <= kLargestSpare ? bytes : QByteArray();
    co_return bytes;
}

QCoro::Task<> IoRecordingFile::append(QByteArray bytes) {
    auto guard = co_await _serial.acquire();
    requireWritable();
    // The end is looked up each time, since a read may have moved the position and a truncation
    // the end.
    if (!_file.seek(_file.size())) fail(QStringLiteral("write"));
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = _file.write(bytes.constData() + done, bytes.size() - done);
        // A write may take just part of the bytes, and the loop then goes on with the rest. Zero
        // counts as failure, or the loop could run for ever. Pieces written before a failure stay
        // in the file.
        if (n <= 0) fail(QStringLiteral("write"));
        done += n;
    }
}

QCoro::Task<> IoRecordingFile::truncate(qint64 length) {
    auto guard = co_await _serial.acquire();
    requireWritable();
    // A length beyond the end makes the file longer. The position needs no care here, as reads and
    // appends seek for themselves.
    if (!_file.resize(length)) fail(QStringLiteral("truncate"));
}

QCoro::Task<qint64> IoRecordingFile::length() {
    auto guard = co_await _serial.acquire();
    requireOpen();
    co_return _file.size();
}

QCoro::Task<> IoRecordingFile::touch() {
    auto guard = co_await _serial.acquire();
    requireWritable();
    // Sets the modification time alone; the content stays as it is. Qt can do this only on an open
    // file.
    if (!_file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime)) {
        fail(QStringLiteral("touch"));
    }
}

// A second close throws, like other operations on a closed file.
QCoro::Task<> IoRecordingFile::close() {
    auto guard = co_await _serial.acquire();
    requireOpen();
    // If this fails, the file stays open and the destructor closes it.
    if (_file.isWritable() && !_file.flush()) fail(QStringLiteral("flush"));
    _file.close();
}

#include "app/recorder/storage/import_file_reader.h"

#include "app/recorder/storage/file_not_found_error.h"
#include "app/recorder/storage/file_system_error.h"
#include "vlm_kit/src/service/errors.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

QByteArray ImportFileReader::read(const QString& path, qint64 budget) {
    // Opened without waiting, so that a FIFO without a writer does not hold
    // the open; what it is is then asked of the open file itself.
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT) throw FileNotFoundError(QStringLiteral("%1 does not exist").arg(path));
        throw FileSystemError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(error)));
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        throw FileSystemError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
    }
    if (!S_ISREG(status.st_mode)) throw FormatException(QStringLiteral("%1 is not a regular file").arg(path));
    auto tooLarge = [&] {
        return FormatException(QStringLiteral("%1 is larger than %2 bytes, the most an import reads").arg(path).arg(budget));
    };
    if (qint64(status.st_size) > budget) throw tooLarge();
    // A regular file never blocks; the flag only mattered for the open.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    for (;;) {
        const qint64 room = budget - bytes.size();
        // One byte more than the budget allows tells a file that grew past it.
        const qint64 piece = std::min(kPiece, room + 1);
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(piece));
        const ssize_t n = ::read(file.fd, bytes.data() + at, std::size_t(piece));
        if (n < 0) {
            if (errno == EINTR) {
                bytes.resize(at);
                continue;
            }
            throw FileSystemError(QStringLiteral("Cannot read %1: %2").arg(path, systemError(errno)));
        }
        bytes.resize(at + qsizetype(n));
        if (n == 0) break;
        if (bytes.size() > budget) throw tooLarge();
    }
    return bytes;
}

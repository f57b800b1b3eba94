/*
 * Answers two questions about files from what the system reports on them. Both answers are also
 * false when a file cannot be examined, so false does not prove that nothing exists at the path.
 */
#include "app/cli/output_target.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OutputTarget {

bool sameFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(QFile::encodeName(a).constData(), &first) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool holdsRecording(const QString& path) {
    // Opened without waiting: a FIFO at the path must not hold the command.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat status {};
    char magic[5] = {};
    bool recording = false;
    // Checked on the open descriptor, so the type belongs to the very file being read, even if the
    // path is changed meanwhile.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        ssize_t n = 0;
        do {
            n = ::read(fd, magic, sizeof magic);
        } while (n < 0 && errno == EINTR);
        // A file shorter than five bytes gives a short read and does not count as a recording.
        recording = n == ssize_t(sizeof magic) && QByteArray(magic, sizeof magic) == QByteArrayLiteral("MQREC");
    }
    ::close(fd);
    return recording;
}

}  // namespace OutputTarget

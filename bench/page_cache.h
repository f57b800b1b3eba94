#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// Drops the file's pages from the system's cache (after writing them out),
// so that the next read comes from the disk.
inline void evictFromPageCache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

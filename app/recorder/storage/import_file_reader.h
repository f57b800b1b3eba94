#pragma once

#include <QByteArray>
#include <QString>

// Reads a file that the user hands in for an import: only a regular file
// (a FIFO would block for ever, a device like /dev/zero never ends), in
// pieces, and no more than a budget of bytes, checked before anything is
// read and again while reading, as the file may grow meanwhile.
class ImportFileReader {
public:
    // Imports are held in memory while they are parsed: 2 GiB at most.
    static constexpr qint64 kMaxBytes = qint64(2) * 1024 * 1024 * 1024;
    static constexpr qint64 kPiece = 4 * 1024 * 1024;

    // The whole file. Throws FileNotFoundError for a missing file,
    // FormatException "<path> is not a regular file" or "<path> is larger
    // than <budget> bytes, the most an import reads", FileSystemError for
    // a failed open or read.
    static QByteArray read(const QString& path, qint64 budget = kMaxBytes);
};

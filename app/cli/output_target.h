#pragma once

#include <QString>

// What a command asks of a file it is about to write: whether it is the file
// the command reads, and whether it already holds a recording. Both go by
// the file itself, not its name: a hard link, a symbolic link or another
// spelling of the path is the same file.
namespace OutputTarget {

// True when both paths lead to the same existing file (device and inode).
bool sameFile(const QString& a, const QString& b);
// True when the path leads to a regular file that begins like a recording.
bool holdsRecording(const QString& path);

}  // namespace OutputTarget

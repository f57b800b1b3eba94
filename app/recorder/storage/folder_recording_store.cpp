/*
 * Keeps recordings as files of one folder, asking the file system anew at each call. Names pass
 * `requirePlainName` before `pathOf` joins them to the folder, and reading and writing are left to
 * the IoRecordingFile that `create`, `open` and `openForReading` hand out.
 */
#include "app/recorder/storage/folder_recording_store.h"

#include "app/recorder/storage/file_not_found_error.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/io_recording_file.h"
#include "app/recorder/storage/recording_names.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <chrono>

QCoro::Task<QStringList> FolderRecordingStore::names() {
    QStringList result;
    const QFileInfo folder(_folder);
    // A folder not made yet is an empty list, not an error.
    if (!folder.exists()) co_return result;
    if (!folder.isDir() || !folder.isReadable()) {
        throw FileSystemError(QStringLiteral("Cannot list the folder %1").arg(_folder));
    }
    // Hidden files too: a recording whose name begins with a dot must not
    // vanish from the list on systems that hide such files.
    QDirIterator entries(_folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        if (!info.isFile()) continue;  // a broken link, a device
        const QString name = info.fileName();
        if (name.endsWith(RecordingNames::kExtension, Qt::CaseInsensitive)) result.append(name);
    }
    co_return result;
}

QCoro::Task<bool> FolderRecordingStore::exists(QString name) {
    requirePlainName(name);
    // Links are followed, so one that leads nowhere counts as missing.
    co_return QFileInfo::exists(pathOf(name));
}

QCoro::Task<std::unique_ptr<RecordingFile>> FolderRecordingStore::create(QString name) {
    requirePlainName(name);
    // `createNew` rather than `create`, which would cut an existing recording to length 0.
    co_return IoRecordingFile::createNew(pathOf(name), name);
}

QCoro::Task<std::unique_ptr<RecordingFile>> FolderRecordingStore::open(QString name) {
    requirePlainName(name);
    co_return IoRecordingFile::open(pathOf(name), name);
}

QCoro::Task<std::unique_ptr<RecordingFile>> FolderRecordingStore::openForReading(QString name) {
    requirePlainName(name);
    co_return IoRecordingFile::openForReading(pathOf(name), name);
}

// Tries again because a removal can fail for a moment, for instance while another program holds
// the file. The waits are 200, 400, 600 and 800 ms, so failure is reported after about two
// seconds.
QCoro::Task<> FolderRecordingStore::deleteFile(QString name) {
    requirePlainName(name);
    const QString path = pathOf(name);
    for (int attempt = 1;; ++attempt) {
        QFile file(path);
        if (file.remove()) co_return;
        if (attempt == kDeleteAttempts) {
            // Asked after the last attempt, to choose the error; a missing file goes through the
            // waits too.
            if (!file.exists()) throw FileNotFoundError(QStringLiteral("Cannot delete %1: it does not exist").arg(path));
            throw FileSystemError(QStringLiteral("Cannot delete %1: %2").arg(path, file.errorString()));
        }
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(kDeleteBackoffMs * attempt));
        // Other work can run during the wait, so the folder may have changed by the next attempt.
        co_await std::move(waiting);
    }
}

// A missing file throws, while nullopt means that the file is there but the system gives no valid
// time for it.
QCoro::Task<std::optional<DateTime>> FolderRecordingStore::modified(QString name) {
    requirePlainName(name);
    const QFileInfo info(pathOf(name));
    if (!info.exists()) throw FileNotFoundError(QStringLiteral("%1 does not exist").arg(info.filePath()));
    const QDateTime time = info.lastModified();
    if (!time.isValid()) co_return std::nullopt;
    co_return DateTime::fromQDateTime(time);
}

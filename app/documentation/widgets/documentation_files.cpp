/*
 * Asks for a target file in the save dialog, then replaces that file in one step with the encoded
 * text, or throws.
 */
#include "app/documentation/widgets/documentation_files.h"

#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/service/errors.h"

#include <QSaveFile>

namespace {

// Writes the bytes whole or leaves the old file as it was.
void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The conditions run in order and stop at the first failure, so a short write never reaches
    // `commit()`, which alone puts the new file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw StateError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
}

}  // namespace

QString DocumentationFiles::extensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // "a.tar.gz" gives "gz"; "README" has no dot and gives "README".
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

QCoro::Task<std::optional<QString>> DocumentationFiles::saveText(QString fileName, QString text) {
    const QByteArray bytes = text.toUtf8();
    std::shared_ptr<FileDialogs> dialogs = _dialogs ? _dialogs : FileDialogs::current(_context);
    QStringList extensions;
    extensions << extensionOf(fileName);
    std::optional<QString> path = co_await dialogs->saveFile(QString(), fileName, extensions);
    if (path) writeWhole(*path, bytes);
    co_return path;
}

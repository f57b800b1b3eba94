/*
 * Settles on a folder, creates it and opens the database file inside it, after which database()
 * hands out the open database instead of throwing.
 */
#include "vlm_kit/src/controller/vlm_local_database_controller.h"

#include "vlm_kit/src/service/errors.h"

#include <QDir>
#include <QStandardPaths>

VlmLocalDatabaseController::VlmLocalDatabaseController(QString fileName, std::optional<QString> folder)
    : _fileName(std::move(fileName)), _folder(std::move(folder)) {}

QCoro::Task<> VlmLocalDatabaseController::openDatabase() {
    // Qt returns an empty string when it cannot determine the location, which the next check turns
    // into an error.
    const QString folder = _folder ? *_folder : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) throw VlmError(QStringLiteral("The documents folder is not known"));
    if (!QDir().mkpath(folder)) throw VlmError(QStringLiteral("Cannot create the folder %1").arg(folder));
    // Assigned only when open returns, so a failed opening leaves the previous state in place.
    _database = VlmLocalDatabase::open(QDir(folder).filePath(_fileName));
    // Nothing is awaited; this makes the function a coroutine, so the errors above reach the
    // caller when it awaits the task.
    co_return;
}

const VlmLocalDatabase& VlmLocalDatabaseController::database() const {
    if (!_database) throw StateError(QStringLiteral("Database has not been opened!"));
    return *_database;
}

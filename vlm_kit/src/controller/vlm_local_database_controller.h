#pragma once

#include "vlm_kit/src/controller/vlm_local_database.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Opens the foundation library's document database in the user's documents
// folder and keeps it open for the rest of the run.
class VlmLocalDatabaseController {
public:
    // `folder` stands in for the documents folder (tests).
    explicit VlmLocalDatabaseController(QString fileName, std::optional<QString> folder = std::nullopt);

    const QString& fileName() const { return _fileName; }

    // Creates the documents folder and its missing parents, then opens the
    // database file in it, creating the file with its header when missing.
    // Its failures reach the caller.
    QCoro::Task<> openDatabase();

    // The open database; throws StateError "Database has not been opened!"
    // before openDatabase has completed.
    const VlmLocalDatabase& database() const;

private:
    QString _fileName;
    std::optional<QString> _folder;
    std::optional<VlmLocalDatabase> _database;
};

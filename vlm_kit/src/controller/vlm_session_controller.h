#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

// Looks for a saved login session in the local database at start. Nothing in
// Ombrix logs in or writes a session, so restoring finds none and changes
// nothing; a record that other software left behind is not taken over.
class VlmSessionController {
public:
    VlmSessionController(QString storeName, QString recordKey);

    const QString& storeName() const { return _storeName; }
    const QString& recordKey() const { return _recordKey; }

    // Reads the session record from the VlmLocalDatabaseController in the
    // service registry. Its failures reach the caller.
    QCoro::Task<> restoreSession();

    // Whether the last restore found a record (it is not used).
    bool foundSessionRecord() const { return _foundRecord; }

private:
    QString _storeName;
    QString _recordKey;
    bool _foundRecord = false;
};

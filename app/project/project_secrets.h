#pragma once

#include "app/project/secret_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// Where the passwords of the stored projects live: one secret-store entry per
// project name and settings key ("password", "clientKeyPassword"). One
// instance serves the whole process.
//
// When the secret store does not answer (no keyring on the machine, a refused
// unlock), the passwords given to it are kept in memory for the rest of the
// run, never on disk in clear: one diagnostic line is written and
// `unavailable` is raised once, for the window to warn the user. Callers learn
// from `store` whether the secret store took a password, so that one the
// preferences already hold in clear can stay there until it does.
class ProjectSecrets : public QObject {
    Q_OBJECT

public:
    static inline const QString kPassword = QStringLiteral("password");
    static inline const QString kClientKeyPassword = QStringLiteral("clientKeyPassword");

    static ProjectSecrets& instance();

    // By default the platform keyring, made on first use.
    void setBackend(std::shared_ptr<SecretStore> backend);
    // Forgets the passwords kept in memory and whether the store failed;
    // the next use asks the backend again.
    void reset();

    // The entry's key in the secret store.
    static QString entryKey(const QString& projectName, const QString& settingsKey);
    // The key of a password that only a copy of the preferences document set
    // aside under `backupKey` still holds: "<backupKey>:project:<name>:<key>".
    static QString backupEntryKey(const QString& backupKey, const QString& projectName, const QString& settingsKey);

    // The password, or none when there is no entry (or the store cannot say).
    QCoro::Task<std::optional<QString>> read(QString projectName, QString settingsKey);
    // Stores a non-empty password; an empty or absent one removes the entry.
    // True when the secret store did so; false when the password is only
    // kept in memory (or the entry could not be removed).
    QCoro::Task<bool> store(QString projectName, QString settingsKey, std::optional<QString> secret);
    // Stores a non-empty password under a key of the secret store's own
    // (see backupEntryKey); true when the secret store took it.
    QCoro::Task<bool> storeUnder(QString key, QString secret);
    // True when the secret store removed the entry or had none.
    QCoro::Task<bool> remove(QString projectName, QString settingsKey);

    // True once the secret store failed in this run.
    bool inMemoryOnly() const { return _inMemoryOnly; }

Q_SIGNALS:
    // Raised once per run; the window warns the user.
    void unavailable();

private:
    ProjectSecrets() = default;
    SecretStore& backend();
    void fallBackToMemory(const QString& error);

    std::shared_ptr<SecretStore> _backend;
    bool _inMemoryOnly = false;
    QHash<QString, QString> _memory;
};

/*
 * Keeps project passwords in a secret store and switches to process memory when that store fails.
 * Each operation asks the backend first; the first failure sets `_inMemoryOnly`, and from then on
 * the backend is not asked until `reset`. `_memory` is filled only after that switch, so reads
 * consult it only then.
 */
#include "app/project/project_secrets.h"

#include "app/project/keychain_secret_store.h"
#include "app/common/utils/diagnostics.h"

ProjectSecrets& ProjectSecrets::instance() {
    // Never deleted, so code that runs during process exit can still use it.
    static ProjectSecrets* secrets = new ProjectSecrets();  // lives as long as the process
    return *secrets;
}

void ProjectSecrets::setBackend(std::shared_ptr<SecretStore> backend) { _backend = std::move(backend); }

void ProjectSecrets::reset() {
    // The backend itself is kept; only the record of its failure is dropped.
    _inMemoryOnly = false;
    _memory.clear();
}

SecretStore& ProjectSecrets::backend() {
    if (!_backend) _backend = std::make_shared<KeychainSecretStore>();
    return *_backend;
}

QString ProjectSecrets::entryKey(const QString& projectName, const QString& settingsKey) {
    // Both values are filled in by one `arg` call, so a project name that contains "%2" is not
    // itself replaced.
    return QStringLiteral("project:%1:%2").arg(projectName, settingsKey);
}

QString ProjectSecrets::backupEntryKey(const QString& backupKey, const QString& projectName, const QString& settingsKey) {
    return backupKey + QLatin1Char(':') + entryKey(projectName, settingsKey);
}

void ProjectSecrets::fallBackToMemory(const QString& error) {
    // Later failures return here, which keeps the diagnostic and the signal to one each until
    // `reset`.
    if (_inMemoryOnly) return;
    _inMemoryOnly = true;
    writeDiagnostic(QStringLiteral("The secret store is not available (%1); passwords are kept in memory for this run only, "
                                   "and those the preferences hold in clear stay there until a secret store takes them")
                        .arg(error.isEmpty() ? QStringLiteral("no answer") : error));
    Q_EMIT unavailable();
}

QCoro::Task<std::optional<QString>> ProjectSecrets::read(QString projectName, QString settingsKey) {
    const QString key = entryKey(projectName, settingsKey);
    if (!_inMemoryOnly) {
        const SecretStore::Result result = co_await backend().read(key);
        if (result.status == SecretStore::Status::ok) co_return result.secret;
        // A missing entry is a valid answer, not a failure, so it does not trigger the switch to
        // memory.
        if (result.status == SecretStore::Status::notFound) co_return std::nullopt;
        fallBackToMemory(result.error);
    }
    // An entry that only the failed store holds reads as none here.
    auto it = _memory.constFind(key);
    if (it == _memory.cend()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> ProjectSecrets::store(QString projectName, QString settingsKey, std::optional<QString> secret) {
    if (!secret || secret->isEmpty()) co_return co_await remove(projectName, settingsKey);
    co_return co_await storeUnder(entryKey(projectName, settingsKey), *secret);
}

QCoro::Task<bool> ProjectSecrets::storeUnder(QString key, QString secret) {
    if (!_inMemoryOnly) {
        const SecretStore::Result result = co_await backend().write(key, secret);
        if (result.status == SecretStore::Status::ok) co_return true;
        fallBackToMemory(result.error);
    }
    // Reached on the failing call too, so the password that met the failure is not lost.
    _memory.insert(key, secret);
    co_return false;
}

QCoro::Task<bool> ProjectSecrets::remove(QString projectName, QString settingsKey) {
    const QString key = entryKey(projectName, settingsKey);
    // Done before the store is asked, so the copy in memory goes even when the store cannot
    // answer.
    _memory.remove(key);
    if (_inMemoryOnly) co_return false;
    const SecretStore::Result result = co_await backend().remove(key);
    // `notFound` passes as success: the entry is gone either way.
    if (result.status != SecretStore::Status::unavailable) co_return true;
    fallBackToMemory(result.error);
    co_return false;
}

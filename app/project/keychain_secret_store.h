#pragma once

#include "app/project/secret_store.h"

#include <chrono>

// The platform keyring through QtKeychain (the Secret Service on Linux, the
// user's keychain on macOS). The plaintext fallback of QtKeychain stays off:
// when no keyring answers, the operations report `unavailable`.
class KeychainSecretStore : public SecretStore {
public:
    static inline const QString kServiceName = QStringLiteral("Ombrix");

    explicit KeychainSecretStore(QString service = kServiceName,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QString secret) override;
    QCoro::Task<Result> remove(QString key) override;

private:
    QString _service;
    std::chrono::milliseconds _timeout;
};

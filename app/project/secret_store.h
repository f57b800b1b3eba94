#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// A store of secret texts, one per key: the platform's keyring, or a stand-in
// in tests. It never keeps anything in clear on disk.
class SecretStore {
public:
    enum class Status {
        ok,           // done; for a read, `secret` holds the value
        notFound,     // no entry under the key
        unavailable,  // no secret service answered, or it refused
    };

    struct Result {
        Status status = Status::ok;
        QString secret;  // a read's value
        QString error;   // what went wrong, for diagnostics; never a secret
    };

    virtual ~SecretStore() = default;

    virtual QCoro::Task<Result> read(QString key) = 0;
    virtual QCoro::Task<Result> write(QString key, QString secret) = 0;
    // Removing a key that has no entry is no error (`notFound` or `ok`).
    virtual QCoro::Task<Result> remove(QString key) = 0;
};

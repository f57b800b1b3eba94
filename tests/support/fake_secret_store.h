#pragma once

// A secret store held in memory for tests: answers after a turn of the event
// loop, as a keyring does, and can play a machine without a keyring.

#include "app/project/secret_store.h"
#include "app/common/utils/yield_to_loop.h"

#include <QHash>
#include <QString>

namespace test_support {

class FakeSecretStore : public SecretStore {
public:
    QHash<QString, QString> entries;
    bool available = true;
    int calls = 0;

    QCoro::Task<Result> read(QString key) override {
        co_await yieldToLoop();
        ++calls;
        if (!available) co_return Result{Status::unavailable, {}, QStringLiteral("no keyring here")};
        auto it = entries.constFind(key);
        if (it == entries.cend()) co_return Result{Status::notFound, {}, {}};
        co_return Result{Status::ok, *it, {}};
    }

    QCoro::Task<Result> write(QString key, QString secret) override {
        co_await yieldToLoop();
        ++calls;
        if (!available) co_return Result{Status::unavailable, {}, QStringLiteral("no keyring here")};
        entries.insert(key, secret);
        co_return Result{};
    }

    QCoro::Task<Result> remove(QString key) override {
        co_await yieldToLoop();
        ++calls;
        if (!available) co_return Result{Status::unavailable, {}, QStringLiteral("no keyring here")};
        co_return entries.remove(key) ? Result{} : Result{Status::notFound, {}, {}};
    }
};

}  // namespace test_support

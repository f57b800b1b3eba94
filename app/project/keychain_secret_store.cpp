#include "app/project/keychain_secret_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J>
JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    // We own the job: it must stay readable after `finished` until we have
    // taken its result.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and waits for it. On a time-out the job is left to delete
// itself when it ends, since the keyring may still call back into it.
template <typename J>
QCoro::Task<SecretStore::Result> runJob(JobPtr<J> job, std::chrono::milliseconds timeout) {
    auto finished = qCoro(static_cast<QKeychain::Job*>(job.get()), &QKeychain::Job::finished, timeout);
    job->start();
    const auto outcome = co_await std::move(finished);
    SecretStore::Result result;
    if (!outcome) {
        job->setAutoDelete(true);
        (void)job.release();
        result.status = SecretStore::Status::unavailable;
        result.error = QStringLiteral("the keyring did not answer in time");
        co_return result;
    }
    switch (job->error()) {
    case QKeychain::NoError:
        result.status = SecretStore::Status::ok;
        if constexpr (std::is_same_v<J, QKeychain::ReadPasswordJob>) result.secret = job->textData();
        break;
    case QKeychain::EntryNotFound:
        result.status = SecretStore::Status::notFound;
        break;
    default:
        result.status = SecretStore::Status::unavailable;
        result.error = job->errorString();
        break;
    }
    co_return result;
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : _service(std::move(service)), _timeout(timeout) {}

QCoro::Task<SecretStore::Result> KeychainSecretStore::read(QString key) {
    co_return co_await runJob(makeJob<QKeychain::ReadPasswordJob>(_service, key), _timeout);
}

QCoro::Task<SecretStore::Result> KeychainSecretStore::write(QString key, QString secret) {
    auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
    job->setTextData(secret);
    co_return co_await runJob(std::move(job), _timeout);
}

QCoro::Task<SecretStore::Result> KeychainSecretStore::remove(QString key) {
    co_return co_await runJob(makeJob<QKeychain::DeletePasswordJob>(_service, key), _timeout);
}

/*
 * Runs each storage operation as one keychain job: build it, start it, suspend until it signals
 * `finished`, then turn its error code into a result. The three operations share the job set-up
 * and the wording of failures, and differ in which codes they accept.
 */
#include "plugins/secure_storage/keychain_secure_storage.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace velorin::host {

namespace {

struct JobDeleter {
    // The coroutine can resume from inside the job's own `finished` signal, and deleting the job
    // there directly would destroy an object that is still emitting.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &service, const QString &key) {
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    // The unique_ptr owns the job; with auto-delete on, the job would also delete itself after
    // finishing, before its result is read.
    job->setAutoDelete(false);
    // Without a keychain backend the job fails instead of falling back to plain-text storage.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QString describe(const QKeychain::Job &job) {
    return QStringLiteral("Secure storage unavailable: %1").arg(job.errorString());
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : m_service(std::move(service)) {}

QCoro::Task<platform::SecureReadResult> KeychainSecureStorage::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    using Status = platform::SecureReadResult::Status;
    switch (job->error()) {
    case QKeychain::NoError:
        co_return platform::SecureReadResult{Status::Found, job->textData(), {}};
    // A missing key is an ordinary answer, kept apart from a failure so that callers can tell
    // "never stored" from "could not be read".
    case QKeychain::EntryNotFound:
        co_return platform::SecureReadResult{Status::Absent, {}, {}};
    default:
        co_return platform::SecureReadResult{Status::Failed, {}, describe(*job)};
    }
}

QCoro::Task<platform::SecureWriteResult> KeychainSecureStorage::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError) co_return platform::SecureWriteResult{true, {}};
    co_return platform::SecureWriteResult{false, describe(*job)};
}

QCoro::Task<platform::SecureWriteResult> KeychainSecureStorage::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // Removing a key that is not there counts as success, so a removal can be repeated.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
        co_return platform::SecureWriteResult{true, {}};
    co_return platform::SecureWriteResult{false, describe(*job)};
}

} // namespace velorin::host

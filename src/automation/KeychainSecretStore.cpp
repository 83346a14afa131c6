#include "automation/KeychainSecretStore.h"

#include "automation/AutomationLogging.h"

#include <QStringDecoder>

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace tavelo {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename Job>
std::unique_ptr<Job, DeleteLater> makeJob(const QString& service, const QString& account)
{
    std::unique_ptr<Job, DeleteLater> job(new Job(service));
    job->setAutoDelete(false);
    // A plaintext file in the home folder is no place for an API key.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Jobs report through a queued signal, so connecting after start() misses nothing.
QCoro::Task<void> run(QKeychain::Job* job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainSecretStore::readSecret(QString account)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, account);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        // The account names the provider, never the key.
        if (job->error() != QKeychain::EntryNotFound)
            qCInfo(lcAutomation) << "key for" << account
                                 << "not read from the keychain:" << job->errorString();
        co_return std::nullopt;
    }
    // A key with bytes that are not UTF-8 was not written by us; decoded with replacement
    // characters it would be sent as a different, wrong key.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(job->binaryData());
    if (utf8.hasError()) {
        qCInfo(lcAutomation) << "key for" << account
                             << "ignored: the keychain holds bytes that are not UTF-8";
        co_return std::nullopt;
    }
    co_return text;
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::writeSecret(QString account, QString value)
{
    // The Secret Service replaces an item with the same attributes in one step, so the old key
    // stays until the new one is stored.
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, account);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) co_return job->errorString();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::removeSecret(QString account)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, account);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return job->errorString();
    co_return std::nullopt;
}

} // namespace tavelo

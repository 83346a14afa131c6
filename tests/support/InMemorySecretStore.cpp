#include "support/InMemorySecretStore.h"

#include "core/Clock.h"

namespace tavelo::test {

QCoro::Task<std::optional<QString>> InMemorySecretStore::readSecret(QString account)
{
    if (delay > 0) co_await Clock::shared().sleep(delay);
    log.append(QStringLiteral("read ") + account);
    if (failReads || !secrets.contains(account)) co_return std::nullopt;
    co_return secrets.value(account);
}

QCoro::Task<std::optional<QString>> InMemorySecretStore::writeSecret(QString account, QString value)
{
    if (delay > 0) co_await Clock::shared().sleep(delay);
    log.append(QStringLiteral("write %1=%2").arg(account, value));
    if (writeError) co_return QString(*writeError);
    secrets.insert(account, value);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> InMemorySecretStore::removeSecret(QString account)
{
    if (delay > 0) co_await Clock::shared().sleep(delay);
    log.append(QStringLiteral("remove ") + account);
    if (writeError) co_return QString(*writeError);
    secrets.remove(account);
    co_return std::nullopt;
}

} // namespace tavelo::test

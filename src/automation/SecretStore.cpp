#include "automation/SecretStore.h"

#include "automation/KeychainSecretStore.h"

#include <QCoreApplication>

#include <coroutine>
#include <vector>

namespace tavelo {

QString SecretSaveResult::message() const
{
    switch (outcome) {
    case Outcome::stored:
        return QStringLiteral("Saved in your keyring.");
    case Outcome::removed:
        return QStringLiteral("Removed from your keyring.");
    case Outcome::noSecretStore:
        return QStringLiteral("Not saved: no secret store is available (%1).").arg(detail);
    }
    return {};
}

struct SecretStore::Turn {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
};

namespace {

// Holds plain pointers only: the turn is kept alive by the waiting coroutine, and g++ 12 may
// destroy an awaiter temporary with members that own something twice.
struct TurnAwaiter {
    bool* done;
    std::vector<std::coroutine_handle<>>* waiters;

    bool await_ready() const noexcept { return *done; }
    void await_suspend(std::coroutine_handle<> handle) const { waiters->push_back(handle); }
    void await_resume() const noexcept { }
};

SecretStore* installedStore = nullptr;

} // namespace

QCoro::Task<std::shared_ptr<SecretStore::Turn>> SecretStore::waitForTurn(QString account)
{
    std::shared_ptr<Turn> previous = lastTurn_.value(account);
    auto mine = std::make_shared<Turn>();
    lastTurn_.insert(account, mine);
    if (previous && !previous->done) co_await TurnAwaiter { &previous->done, &previous->waiters };
    co_return mine;
}

void SecretStore::endTurn(const QString& account, const std::shared_ptr<Turn>& turn)
{
    turn->done = true;
    if (lastTurn_.value(account) == turn) lastTurn_.remove(account);
    // Resumed from the event loop, so that a long queue of saves does not nest.
    for (std::coroutine_handle<> waiter : std::exchange(turn->waiters, {})) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString account)
{
    const std::shared_ptr<Turn> turn = co_await waitForTurn(account);
    const std::optional<QString> secret = co_await readSecret(account);
    endTurn(account, turn);
    co_return secret;
}

QCoro::Task<SecretSaveResult> SecretStore::save(QString account, QString value)
{
    const std::shared_ptr<Turn> turn = co_await waitForTurn(account);
    SecretSaveResult result;
    if (value.isEmpty()) {
        const std::optional<QString> error = co_await removeSecret(account);
        result = error ? SecretSaveResult { SecretSaveResult::Outcome::noSecretStore, *error }
                       : SecretSaveResult { SecretSaveResult::Outcome::removed, {} };
    } else {
        const std::optional<QString> error = co_await writeSecret(account, value);
        result = error ? SecretSaveResult { SecretSaveResult::Outcome::noSecretStore, *error }
                       : SecretSaveResult { SecretSaveResult::Outcome::stored, {} };
    }
    endTurn(account, turn);
    co_return result;
}

SecretStore& SecretStore::shared()
{
    static KeychainSecretStore keychain;
    return installedStore ? *installedStore : keychain;
}

void SecretStore::setShared(SecretStore* store)
{
    installedStore = store;
}

QCoro::Task<std::optional<QString>> keychainRead(QString account)
{
    co_return co_await SecretStore::shared().read(account);
}

QCoro::Task<SecretSaveResult> keychainSave(QString value, QString account)
{
    co_return co_await SecretStore::shared().save(account, value);
}

} // namespace tavelo

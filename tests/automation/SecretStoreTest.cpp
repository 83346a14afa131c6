#include "automation/SecretStore.h"
#include "core/Clock.h"
#include "support/AwaitTask.h"
#include "support/InMemorySecretStore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;
using Outcome = SecretSaveResult::Outcome;

namespace {

std::optional<QString> readBack(SecretStore& store, const QString& account)
{
    return *awaitOutcome(store.read(account)).value;
}

SecretSaveResult saveNow(SecretStore& store, const QString& account, const QString& value)
{
    return *awaitOutcome(store.save(account, value)).value;
}

QCoro::Task<void> readInto(std::optional<std::optional<QString>>* result, SecretStore* store, QString account)
{
    auto reading = store->read(std::move(account));
    *result = co_await std::move(reading);
}

} // namespace

TEST(SecretStore, StoresReplacesAndRemovesWithAnEmptyValue)
{
    InMemorySecretStore store;
    EXPECT_EQ(readBack(store, "anthropic-api-key"), std::nullopt);
    EXPECT_EQ(saveNow(store, "anthropic-api-key", "sk-1").outcome, Outcome::stored);
    EXPECT_EQ(saveNow(store, "anthropic-api-key", "sk-2").outcome, Outcome::stored);
    EXPECT_EQ(readBack(store, "anthropic-api-key"), QStringLiteral("sk-2"));
    EXPECT_EQ(saveNow(store, "anthropic-api-key", "").outcome, Outcome::removed);
    EXPECT_EQ(readBack(store, "anthropic-api-key"), std::nullopt);
    // A replacing write each time; nothing is deleted before a new key is stored.
    EXPECT_EQ(store.log,
        QStringList(
            { "read anthropic-api-key", "write anthropic-api-key=sk-1", "write anthropic-api-key=sk-2",
                "read anthropic-api-key", "remove anthropic-api-key", "read anthropic-api-key" }));
}

TEST(SecretStore, AFailedSaveKeepsTheOldKeyAndSaysWhy)
{
    InMemorySecretStore store;
    store.secrets.insert("openai-api-key", "old");
    store.writeError
        = QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files");

    const SecretSaveResult failed = saveNow(store, "openai-api-key", "new");
    EXPECT_EQ(failed.outcome, Outcome::noSecretStore);
    EXPECT_EQ(failed.detail, *store.writeError);
    EXPECT_EQ(failed.message(),
        QStringLiteral("Not saved: no secret store is available (The name "
                       "org.freedesktop.secrets was not provided by any .service files)."));
    EXPECT_EQ(readBack(store, "openai-api-key"), QStringLiteral("old"));

    EXPECT_EQ(saveNow(store, "openai-api-key", "").outcome, Outcome::noSecretStore);
    EXPECT_EQ(readBack(store, "openai-api-key"), QStringLiteral("old"));

    store.failReads = true;
    EXPECT_EQ(readBack(store, "openai-api-key"), std::nullopt);
}

TEST(SecretStore, AReadWaitsForTheSavesQueuedBeforeIt)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    InMemorySecretStore store;
    store.delay = 1;

    auto first = store.save("anthropic-api-key", "s");
    auto second = store.save("anthropic-api-key", "sk");
    auto key = store.read("anthropic-api-key");
    auto other = store.read("openai-api-key");
    for (int step = 0; step < 4; ++step) {
        spinUntil([] { return false; }, 20);
        clock.advance(1);
    }
    EXPECT_EQ(*awaitOutcome(std::move(key)).value, QStringLiteral("sk"));
    EXPECT_EQ(awaitOutcome(std::move(first)).value->outcome, Outcome::stored);
    EXPECT_EQ(awaitOutcome(std::move(second)).value->outcome, Outcome::stored);
    EXPECT_EQ(*awaitOutcome(std::move(other)).value, std::nullopt);
    // Another account does not wait behind these saves.
    EXPECT_EQ(store.log,
        QStringList({ "write anthropic-api-key=s", "read openai-api-key", "write anthropic-api-key=sk",
            "read anthropic-api-key" }));
}

TEST(SecretStore, AReadWhoseTurnIsNeverHandedOverEndsWithNothing)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    InMemorySecretStore store;
    store.delay = 1;

    auto saving = store.save("anthropic-api-key", "sk");
    std::optional<std::optional<QString>> read;
    readInto(&read, &store, "anthropic-api-key");
    clock.advance(1);
    EXPECT_FALSE(read);
    // The save is done and its hand-off to the read waits for the event loop, which drops it (as
    // it does with whatever is still queued when the application goes).
    QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_TRUE(read) << "the read waits for a hand-off that will never come";
    EXPECT_EQ(*read, std::nullopt);
    EXPECT_EQ(store.log, QStringList({ "write anthropic-api-key=sk" }));

    // The account is not left blocked behind it.
    store.delay = 0;
    EXPECT_EQ(readBack(store, "anthropic-api-key"), QStringLiteral("sk"));
    EXPECT_EQ(awaitOutcome(std::move(saving)).value->outcome, Outcome::stored);
}

TEST(SecretStore, SharedFunctionsUseTheInstalledStore)
{
    InMemorySecretStore store;
    SecretStore::setShared(&store);
    EXPECT_EQ(awaitOutcome(keychainSave("sk-9", "anthropic-api-key")).value->outcome, Outcome::stored);
    EXPECT_EQ(*awaitOutcome(keychainRead("anthropic-api-key")).value, QStringLiteral("sk-9"));
    SecretStore::setShared(nullptr);
    EXPECT_EQ((SecretSaveResult { Outcome::stored, {} }.message()), QStringLiteral("Saved in your keyring."));
    EXPECT_EQ(
        (SecretSaveResult { Outcome::removed, {} }.message()), QStringLiteral("Removed from your keyring."));
}

// Runs against the desktop's real Secret Service. run-keychain-tests.sh starts each case in its own
// session: an unlocked gnome-keyring, a keyring that was never unlocked, and no session bus at all.
#include "automation/KeychainSecretStore.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>

#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

#include <iostream>

using namespace tavelo;
using namespace tavelo::test;
using Outcome = SecretSaveResult::Outcome;

namespace {

const QString account = QStringLiteral("anthropic-api-key");

std::optional<QString> readBack(SecretStore& store)
{
    return *awaitOutcome(store.read(account)).value;
}

SecretSaveResult saveNow(SecretStore& store, const QString& value)
{
    return *awaitOutcome(store.save(account, value)).value;
}

// Files under HOME whose bytes hold `secret`: a plaintext fallback would show up here.
QStringList filesHolding(const QByteArray& secret)
{
    QStringList found;
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) found.append(file.fileName());
    }
    return found;
}

void expectNoSecretStore(KeychainSecretStore& store)
{
    const QByteArray secret = "sk-ant-never-stored-7f3a";
    const SecretSaveResult saved = saveNow(store, QString::fromLatin1(secret));
    EXPECT_EQ(saved.outcome, Outcome::noSecretStore);
    EXPECT_FALSE(saved.detail.isEmpty());
    std::cout << "secret store's answer: " << saved.detail.toStdString() << std::endl;
    EXPECT_TRUE(saved.message().startsWith(QStringLiteral("Not saved: no secret store is available (")));
    EXPECT_EQ(readBack(store), std::nullopt);
    EXPECT_EQ(filesHolding(secret), QStringList());
}

} // namespace

TEST(UnlockedKeyring, WritesReadsBackOverwritesAndClears)
{
    KeychainSecretStore store;
    EXPECT_EQ(readBack(store), std::nullopt);
    EXPECT_EQ(saveNow(store, QStringLiteral("sk-ant-first")).outcome, Outcome::stored);
    EXPECT_EQ(readBack(store), QStringLiteral("sk-ant-first"));

    // A read asked for right after a save (not yet done) sees the new key.
    auto overwrite = store.save(account, QStringLiteral("sk-ant-second \u00e9"));
    EXPECT_EQ(readBack(store), QStringLiteral("sk-ant-second \u00e9"));
    EXPECT_EQ(awaitOutcome(std::move(overwrite)).value->outcome, Outcome::stored);

    EXPECT_EQ(*awaitOutcome(store.read(QStringLiteral("openai-api-key"))).value, std::nullopt);
    EXPECT_EQ(saveNow(store, QString()).outcome, Outcome::removed);
    EXPECT_EQ(readBack(store), std::nullopt);
    EXPECT_EQ(saveNow(store, QString()).outcome, Outcome::removed);

    // Bytes that are not UTF-8, written by another program: no key, not a lossily decoded one.
    QKeychain::WritePasswordJob foreign(KeychainSecretStore::applicationId());
    foreign.setAutoDelete(false);
    foreign.setInsecureFallback(false);
    foreign.setKey(account);
    foreign.setBinaryData(QByteArray("sk-ant-\xff\xfe-key"));
    QEventLoop loop;
    QObject::connect(&foreign, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    foreign.start();
    loop.exec();
    ASSERT_EQ(foreign.error(), QKeychain::NoError) << foreign.errorString().toStdString();
    EXPECT_EQ(readBack(store), std::nullopt);
    EXPECT_EQ(saveNow(store, QString()).outcome, Outcome::removed);
}

TEST(LockedKeyring, ReportsNoSecretStoreAndWritesNothingUnderHome)
{
    KeychainSecretStore store;
    expectNoSecretStore(store);
}

TEST(NoSessionBus, ReportsNoSecretStoreAndWritesNothingUnderHome)
{
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    KeychainSecretStore store;
    expectNoSecretStore(store);
}

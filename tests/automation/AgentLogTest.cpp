#include "automation/AgentLog.h"
#include "automation/ClaudePlanner.h"
#include "automation/DebugFiles.h"
#include "automation/OpenAICompatiblePlanner.h"
#include "automation/TutorialCalls.h"
#include "automation/TutorialTestSupport.h"

#include "core/Clock.h"
#include "support/FakePlannerServer.h"
#include "support/WithoutFileOverride.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavelo;
using tavelo::test::ScopedDebugDir;
using tavelo::test::ScopedWithoutFileOverride;

namespace {

class AgentLog : public ::testing::Test {
protected:
    VirtualClock clock { QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7), Qt::UTC) };
    ScopedClock scopedClock { clock };
};

} // namespace

TEST_F(AgentLog, NothingWithoutTheVariable)
{
    const ScopedDebugDir debug(false);
    appendAgentLog(QStringLiteral("plan reply:\n{}"));
    EXPECT_FALSE(QFileInfo::exists(debug.path()));
}

TEST_F(AgentLog, CreatesFolderAndFileThenAppends)
{
    const ScopedDebugDir debug;
    ASSERT_FALSE(QFileInfo::exists(debug.path()));
    appendAgentLog(QStringLiteral("plan reply:\n{\"steps\": []}"));
    clock.advance(61);
    appendAgentLog(QStringLiteral("verify: caf\u00E9"));
    EXPECT_EQ(debug.log(),
        QStringLiteral("[2026-03-05 09:04:07 +0000] plan reply:\n{\"steps\": []}\n\n"
                       "[2026-03-05 09:05:08 +0000] verify: caf\u00E9\n\n"));
}

TEST_F(AgentLog, OnlyItsOwnerCanReadTheFolderAndTheLog)
{
    const ScopedDebugDir debug;
    const mode_t savedMask = ::umask(022);
    appendAgentLog(QStringLiteral("page text of a signed-in page"));
    ::umask(savedMask);
    const auto mode = [](const QString& path) {
        struct stat info { };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(debug.path()), 0700);
    EXPECT_EQ(mode(QFileInfo(debug.path()).path()), 0700) << "a missing parent is made owner-only too";
    EXPECT_EQ(mode(debug.logPath()), 0600);

    // A log an earlier version left readable is made owner-only on the next entry.
    ASSERT_EQ(::chmod(QFile::encodeName(debug.logPath()).constData(), 0644), 0);
    appendAgentLog(QStringLiteral("more"));
    EXPECT_EQ(mode(debug.logPath()), 0600);
}

TEST_F(AgentLog, UsesUtcWhateverTheClockZone)
{
    const ScopedDebugDir debug;
    VirtualClock offset(QDateTime(QDate(2026, 3, 5), QTime(23, 30), QTimeZone(3600 * 5)));
    const ScopedClock scoped(offset);
    appendAgentLog(QStringLiteral("x"));
    EXPECT_EQ(debug.log(), QStringLiteral("[2026-03-05 18:30:00 +0000] x\n\n"));
}

TEST_F(AgentLog, AnEntryThatCannotBeWrittenLeavesTheLogAsItWas)
{
    const ScopedDebugDir debug;
    appendAgentLog(QStringLiteral("first"));
    const QString before = debug.log();
    ASSERT_FALSE(before.isEmpty());

    // A read-only log in a writable folder: a new file could be renamed over it, but the entry
    // must be dropped instead.
    QFile file(debug.logPath());
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner));
    {
        const ScopedWithoutFileOverride asOwnerOnly;
        const int probe = ::open(QFile::encodeName(debug.logPath()).constData(), O_WRONLY | O_APPEND);
        if (probe >= 0) ::close(probe);
        ASSERT_LT(probe, 0) << "the log stays writable here, so this case cannot be shown";
        appendAgentLog(QStringLiteral("second"));
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(debug.log(), before);

    appendAgentLog(QStringLiteral("third"));
    EXPECT_TRUE(debug.log().startsWith(before));
    EXPECT_TRUE(debug.log().endsWith(QStringLiteral("] third\n\n")));
}

TEST_F(AgentLog, AnEntryBeyondTheFileSizeLimitIsDropped)
{
    const ScopedDebugDir debug;
    appendAgentLog(QStringLiteral("first"));
    const QString before = debug.log();

    // The file may not grow (a full disk or quota, for root as well): nothing of the entry lands.
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(QFileInfo(debug.logPath()).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    appendAgentLog(QStringLiteral("second"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(debug.log(), before);
}

TEST_F(AgentLog, AFolderThatCannotBeMadeIsIgnored)
{
    const ScopedDebugDir debug;
    // The debug folder's parent is a file: neither the folder nor the log can exist.
    QFile blocker(QFileInfo(debug.path()).path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    appendAgentLog(QStringLiteral("lost"));
    EXPECT_FALSE(QFileInfo::exists(debug.logPath()));
}

TEST_F(AgentLog, AKeyAServiceEchoesIsMaskedInEverythingTheDumpWrites)
{
    const ScopedDebugDir debug;
    const QString chatKey = QStringLiteral("sk-chat-echoed-7f3a9c");
    const QString claudeKey = QStringLiteral("sk-ant-echoed-51bd02");
    test::FakePlannerServer server;
    server.answerChatContent(QStringLiteral("I was sent ") + chatKey + QStringLiteral(" and won't plan."));
    server.answerClaudeText(QStringLiteral("Your key ") + claudeKey + QStringLiteral(" works."));

    PageState page;
    page.url = QStringLiteral("https://acme.test/");
    OpenAICompatiblePlanner chat(chatKey, server.chatBase(), QStringLiteral("m"), false);
    ClaudePlanner claude(claudeKey, ClaudeModel::haiku, server.host());
    PlannerFailures failures;
    EXPECT_FALSE(QCoro::waitFor(planSteps(chat, QStringLiteral("Save it"), page, {}, {}, failures)));
    EXPECT_FALSE(QCoro::waitFor(planSteps(claude, QStringLiteral("Save it"), page, {}, {}, failures)));
    EXPECT_EQ(failures.failures, 0) << "the replies came back; only the dump hides the key";
    ASSERT_TRUE(writeDebugFile(QDir(debug.path()).filePath(QStringLiteral("01-page.txt")),
        (QStringLiteral("Signed in with ") + claudeKey).toUtf8()));

    const QString log = debug.log();
    EXPECT_EQ(log.count(QStringLiteral("I was sent [key] and won't plan.")), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Your key [key] works.")), 2) << log.toStdString();
    QFile page01(QDir(debug.path()).filePath(QStringLiteral("01-page.txt")));
    ASSERT_TRUE(page01.open(QIODevice::ReadOnly));
    EXPECT_EQ(page01.readAll(), QByteArray("Signed in with [key]"));
    for (const QString& key : { chatKey, claudeKey })
        EXPECT_FALSE(log.contains(key)) << key.toStdString();
}

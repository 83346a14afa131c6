#include "app/SingleInstance.h"
#include "app/AppTestSupport.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// Fault: a second start opened a second window on the same library, and both wrote one project.
TEST(SingleInstance, ASecondStartOverTheSameLibraryAsksTheFirstToShowItselfAndEnds)
{
    QTemporaryDir runtime;
    const QString library = QStringLiteral("/home/someone/Videos/Tavelo");
    auto first = std::make_unique<SingleInstance>(library, runtime.path());
    ASSERT_TRUE(first->isPrimary());
    QSignalSpy asked(first.get(), &SingleInstance::activationRequested);

    {
        const SingleInstance second(library, runtime.path());
        EXPECT_FALSE(second.isPrimary());
        EXPECT_TRUE(spinUntil([&] { return asked.count() == 1; }));
    }
    // Another library (a test with a home of its own) runs beside it without a word to the first.
    {
        const SingleInstance other(QStringLiteral("/tmp/elsewhere/Videos/Tavelo"), runtime.path());
        EXPECT_TRUE(other.isPrimary());
    }
    spinFor(50);
    EXPECT_EQ(asked.count(), 1);

    // Once the first has ended, the next start runs the library.
    first.reset();
    const SingleInstance next(library, runtime.path());
    EXPECT_TRUE(next.isPrimary());
}

// A copy killed while it ran leaves its lock and socket behind: they do not keep the next start out.
TEST(SingleInstance, TheLockAndSocketOfAKilledCopyAreTakenOver)
{
    QTemporaryDir runtime;
    const QString library = QStringLiteral("/home/someone/Videos/Tavelo");
    {
        const SingleInstance killed(library, runtime.path());
        ASSERT_TRUE(killed.isPrimary());
    }
    // What such a copy leaves: a lock naming a process that is gone, a socket file nobody serves.
    QDir dir(runtime.path());
    const QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden);
    EXPECT_TRUE(names.isEmpty()) << names.join(' ').toStdString();
    const QString base = dir.filePath(SingleInstance::baseName(library));
    QByteArray lock;
    {
        QLockFile made(base + QStringLiteral(".lock"));
        ASSERT_TRUE(made.tryLock(0));
        QFile written(base + QStringLiteral(".lock"));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        lock = written.readAll();
    }
    // The same lock, of a process number that no process can have.
    lock = "2147483646" + lock.mid(lock.indexOf('\n'));
    for (const auto& [suffix, contents] : { std::pair { QStringLiteral(".lock"), lock },
             std::pair { QStringLiteral(".socket"), QByteArray() } }) {
        QFile left(base + suffix);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write(contents);
    }
    const SingleInstance next(library, runtime.path());
    EXPECT_TRUE(next.isPrimary());
    const SingleInstance second(library, runtime.path());
    EXPECT_FALSE(second.isPrimary());
}

} // namespace

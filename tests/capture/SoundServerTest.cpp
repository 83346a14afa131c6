#include "capture/SoundServer.h"
#include "support/SavedEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavelo;

using namespace tavelo::test;

TEST(SoundServer, IsNamedFromTheServerThatAnswersUnlessNamedAlready)
{
    const SavedEnvironment saved { "PULSE_SERVER", "XDG_RUNTIME_DIR" };
    // The test session's server, in its runtime folder.
    qunsetenv("PULSE_SERVER");
    pinSoundServer();
    EXPECT_EQ(qEnvironmentVariable("PULSE_SERVER"),
        QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("pulse/native")));

    qputenv("PULSE_SERVER", "unix:/elsewhere/native");
    pinSoundServer();
    EXPECT_EQ(qgetenv("PULSE_SERVER"), QByteArray("unix:/elsewhere/native"));

    // No server answers: nothing is named, and connections look for one as before.
    qunsetenv("PULSE_SERVER");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    pinSoundServer();
    EXPECT_FALSE(qEnvironmentVariableIsSet("PULSE_SERVER"));
}

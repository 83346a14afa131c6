#include "capture/SoundServer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavelo;

namespace {

// Puts the variables back as they were.
class SavedEnvironment {
public:
    SavedEnvironment(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            saved_.push_back({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
    }
    ~SavedEnvironment()
    {
        for (const auto& [name, set, value] : saved_) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

private:
    struct Variable {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Variable> saved_;
};

} // namespace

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

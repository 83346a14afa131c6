#pragma once

#include <QString>
#include <QStringList>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace tavelo::test {

// Runs the ffmpeg command line to make a small movie or sound file for a test. `arguments` are
// everything between the global options and the output path; ffmpeg's own messages go to the
// test's error output. Returns false (with a reason in `error`) when ffmpeg fails.
//
// posix_spawn rather than QProcess: QProcess starts the child in the parent's memory, which
// corrupts ThreadSanitizer's view of the parent, and later thread tests then report races that
// are not there.
inline bool makeMediaFixture(
    const QStringList& arguments, const QString& outputPath, QString* error = nullptr)
{
    std::vector<std::string> words { "ffmpeg", "-nostdin", "-loglevel", "error", "-y" };
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    words.push_back(outputPath.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        if (error) *error = QStringLiteral("ffmpeg could not be started");
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error) *error = QStringLiteral("ffmpeg failed making %1").arg(outputPath);
        return false;
    }
    return true;
}

} // namespace tavelo::test

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tavelo::test {

// Runs the ffmpeg command line to make a small movie or sound file for a test. `arguments` are
// everything between the global options and the output path. Returns false (and leaves a reason
// in `error`) when ffmpeg fails.
inline bool makeMediaFixture(const QStringList& arguments, const QString& outputPath, QString* error = nullptr)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments
                                                   + QStringList{outputPath});
    const bool ok = ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit
                    && ffmpeg.exitCode() == 0;
    if (!ok && error) *error = QString::fromUtf8(ffmpeg.readAll());
    return ok;
}

} // namespace tavelo::test

#pragma once

// What the screenshot tests of the editor share: where their pictures go and the made-up
// recording they show.

#include "home/LibraryFixture.h"
#include "media/MovieWriter.h"
#include "support/ArtifactsFolder.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace tavelo::test {

// The folder for pictures a person looks at.
inline QString screenshotFolder(const QString& area)
{
    return artifactsFolder(area);
}

// A recording of a made-up program's window, silent.
inline bool writeProgramMovie(const QString& path, QSize size, double seconds, int frameRate)
{
    MovieSettings settings;
    settings.path = path;
    settings.width = size.width();
    settings.height = size.height();
    settings.frameRate = frameRate;
    settings.crf = 20;
    settings.container = MovieContainer::mov;
    MovieWriter writer;
    if (!writer.open(settings)) return false;
    const QImage screen = fakeScreen(QColor(0x5B, 0x6C, 0xF0), false, 2)
                              .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < int(seconds * frameRate); ++i)
        if (!writer.writeVideo(screen, double(i) / frameRate)) return false;
    return writer.finish();
}

} // namespace tavelo::test

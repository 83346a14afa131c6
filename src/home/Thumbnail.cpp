#include "home/Thumbnail.h"

#include "core/AtomicFile.h"
#include "media/VideoDecoder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

constexpr int kJpegQuality = 80;

// A JPEG ends with its end-of-image marker. One cut short by a crash (or by a copy) still decodes,
// grey below the cut, so the marker is what tells it from a whole one.
bool isWholeJpeg(const QByteArray& bytes)
{
    return bytes.size() > 4 && bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9");
}

QImage storedThumbnail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    if (!isWholeJpeg(bytes)) return {};
    QImage image;
    image.loadFromData(bytes, "JPEG");
    return image;
}

} // namespace

double thumbnailTime(double duration)
{
    if (!std::isfinite(duration) || duration <= 0) return 0;
    return std::min(0.5 * duration, 1.0);
}

QString thumbnailPath(const Project& project)
{
    return QDir(project.folder).filePath(QStringLiteral("thumbnail.jpg"));
}

QImage loadThumbnail(const Project& project)
{
    const QString path = thumbnailPath(project);
    QImage stored = storedThumbnail(path);
    if (!stored.isNull()) return stored;

    VideoDecoder decoder(0, 1);
    if (!decoder.open(project.screenMoviePath())) return {};
    QImage frame = decoder.frameAt(thumbnailTime(project.meta.duration));
    if (frame.isNull()) return {};
    if (frame.width() > kThumbnailSide || frame.height() > kThumbnailSide)
        frame = frame.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The decoder hands out pictures it may reuse; the card keeps its own.
    frame = frame.copy();

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(kJpegQuality);
    // Written beside and renamed, so a crash never leaves a cut-off file to be shown for ever.
    if (writer.write(frame)) writeFileAtomically(path, jpeg);
    return frame;
}

} // namespace tavelo

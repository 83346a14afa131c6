#include "home/Thumbnail.h"

#include "core/AtomicFile.h"
#include "media/VideoDecoder.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

constexpr int kJpegQuality = 80;
// Far more than a 720-pixel JPEG takes; a larger file is no thumbnail of ours.
constexpr qint64 kMaxThumbnailFileBytes = qint64(8) << 20;

// A JPEG ends with its end-of-image marker. One cut short by a crash (or by a copy) still decodes,
// grey below the cut, so the marker is what tells it from a whole one.
bool isWholeJpeg(const QByteArray& bytes)
{
    return bytes.size() > 4 && bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9");
}

QImage storedThumbnail(const QString& path)
{
    const auto bytes = readProjectFile(path, kMaxThumbnailFileBytes);
    if (!bytes || !isWholeJpeg(*bytes)) return {};
    QImage image;
    image.loadFromData(*bytes, "JPEG");
    return image;
}

// `image` scaled down to the smallest size that covers `cover`; as it is when it is no larger.
QImage covering(QImage image, QSize cover)
{
    if (image.isNull() || cover.isEmpty()) return image;
    const QSize fitted = image.size().scaled(cover, Qt::KeepAspectRatioByExpanding);
    if (fitted.width() >= image.width() || fitted.height() >= image.height()) return image;
    return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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

QImage loadThumbnail(const Project& project, QSize cover)
{
    const QString path = thumbnailPath(project);
    QImage stored = storedThumbnail(path);
    if (!stored.isNull()) return covering(std::move(stored), cover);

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
    return covering(std::move(frame), cover);
}

} // namespace tavelo

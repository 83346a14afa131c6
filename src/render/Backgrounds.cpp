#include "render/Backgrounds.h"

#include "project/Bounds.h"
#include "project/EditSettings.h"
#include "project/GradientPreset.h"
#include "render/GaussianBlur.h"
#include "render/ImageCache.h"
#include "render/RenderLogging.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace tavelo {

namespace {

constexpr double kBlurCopyScale = 0.08;
constexpr double kBlurSigma = 14; // pixels of the small copy
constexpr double kBlurSaturation = 1.35;
constexpr double kBlurBrightness = -0.06;
constexpr double kBlurOverscale = 1.25; // pushes the soft edges out of the frame
const QColor kImageFallback = QColor::fromRgbF(0.12f, 0.13f, 0.16f);

constexpr int kMaxDecodeMegabytes = 512;
constexpr qsizetype kMaxRememberedFailures = 64;

std::atomic<int> readCount { 0 };
std::mutex unreadableLock;
QSet<QString> unreadableFiles; // guarded by unreadableLock: "path|size|modified"

ImageCache<QString, BackgroundImages::Entry>& backgroundCache()
{
    // Emptied when it already holds 4 files and another is stored.
    static ImageCache<QString, BackgroundImages::Entry> cache(3,
        4 * size_t(BackgroundImages::kMaxAnimationBytes)
            + 4 * size_t(BackgroundImages::kMaxStillSide) * BackgroundImages::kMaxStillSide * 4);
    return cache;
}

float unit(double component)
{
    return std::isnan(component) ? 0.f : static_cast<float>(std::clamp(component, 0.0, 1.0));
}

QColor opaque(const RGBA& rgba)
{
    return QColor::fromRgbF(unit(rgba.r), unit(rgba.g), unit(rgba.b));
}

size_t entryBytes(const BackgroundImages::Entry& entry)
{
    size_t bytes = 0;
    for (const QImage& frame : entry.frames)
        bytes += static_cast<size_t>(frame.sizeInBytes());
    return bytes;
}

QImage drawableFrame(QImage image)
{
    return image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// An 8 % copy of the screen, each pixel the mean of a 4 × 4 grid of samples across its footprint:
// as steady as a full area average under the strong blur that follows, at a fraction of the reads.
QImage smallCopy(const QImage& screen)
{
    const QImage source
        = screen.format() == QImage::Format_RGB32 || screen.format() == QImage::Format_ARGB32_Premultiplied
        ? screen
        : screen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool opaque = source.format() == QImage::Format_RGB32;
    const int w = std::max(1, static_cast<int>(std::lround(source.width() * kBlurCopyScale)));
    const int h = std::max(1, static_cast<int>(std::lround(source.height() * kBlurCopyScale)));
    QImage small(w, h, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    constexpr int kGrid = 4;
    constexpr unsigned kSamples = kGrid * kGrid;
    const double stepX = double(source.width()) / w;
    const double stepY = double(source.height()) / h;
    std::vector<int> columns(size_t(w) * kGrid);
    for (int x = 0; x < w; ++x) {
        for (int i = 0; i < kGrid; ++i) {
            columns[size_t(x) * kGrid + i]
                = std::min(source.width() - 1, int((x + (i + 0.5) / kGrid) * stepX));
        }
    }
    for (int y = 0; y < h; ++y) {
        const QRgb* rows[kGrid];
        for (int j = 0; j < kGrid; ++j) {
            const int row = std::min(source.height() - 1, int((y + (j + 0.5) / kGrid) * stepY));
            rows[j] = reinterpret_cast<const QRgb*>(source.constScanLine(row));
        }
        auto* out = reinterpret_cast<QRgb*>(small.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int* cols = columns.data() + size_t(x) * kGrid;
            unsigned ag = 0, rb = 0, a = 0; // green and alpha, red and blue in separate halves
            for (int j = 0; j < kGrid; ++j) {
                for (int i = 0; i < kGrid; ++i) {
                    const QRgb p = rows[j][cols[i]];
                    rb += p & 0x00ff00ffu;
                    ag += (p >> 8) & 0x000000ffu;
                    a += p >> 24;
                }
            }
            // Sums of 16 bytes fit in 12 bits, so red and blue share one word without overlap.
            const unsigned r = ((rb >> 16) + kSamples / 2) / kSamples;
            const unsigned b = ((rb & 0xffffu) + kSamples / 2) / kSamples;
            const unsigned g = (ag + kSamples / 2) / kSamples;
            const unsigned alpha = opaque ? 255 : (a + kSamples / 2) / kSamples;
            out[x] = qRgba(int(r), int(g), int(b), int(alpha));
        }
    }
    return small;
}

// Saturation and brightness as a colour-controls filter does them, on unpremultiplied colours,
// mixing with the Rec. 709 luminance.
void colourControls(QImage& image, double saturation, double brightness)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.format() == QImage::Format_RGB32 ? line[x] : qUnpremultiply(line[x]);
            const double r = qRed(p) / 255.0, g = qGreen(p) / 255.0, b = qBlue(p) / 255.0;
            const double luma = 0.2125 * r + 0.7154 * g + 0.0721 * b;
            auto out = [&](double c) {
                return static_cast<int>(
                    std::lround(std::clamp(luma + (c - luma) * saturation + brightness, 0.0, 1.0) * 255));
            };
            const QRgb result = qRgba(out(r), out(g), out(b), qAlpha(p));
            line[x] = image.format() == QImage::Format_RGB32 ? result : qPremultiply(result);
        }
    }
}

void drawBlurredScreen(QPainter& painter, const QImage& screen, const QRectF& rect)
{
    QImage small = smallCopy(screen);
    gaussianBlur(small, kBlurSigma, BlurEdges::clamp);
    colourControls(small, kBlurSaturation, kBlurBrightness);
    const double k
        = std::max(rect.width() / screen.width(), rect.height() / screen.height()) * kBlurOverscale;
    const QSizeF size(screen.width() * k, screen.height() * k);
    painter.drawImage(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), small);
}

} // namespace

QImage BackgroundImages::frame(const QString& path, double t)
{
    if (auto cached = backgroundCache().find(path)) return frameAt(*cached, t);
    // A file that can't be read would otherwise be read again, and warned about, on every frame.
    const QFileInfo info(path);
    const QString version
        = QStringLiteral("%1|%2|%3").arg(path).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    {
        std::lock_guard guard(unreadableLock);
        if (unreadableFiles.contains(version)) return {};
    }
    ++readCount;
    const std::optional<Entry> entry = load(path);
    if (!entry) {
        qCInfo(lcRender) << "background picture" << info.fileName()
                         << "could not be read; left out until the file changes";
        std::lock_guard guard(unreadableLock);
        if (unreadableFiles.size() >= kMaxRememberedFailures) unreadableFiles.clear();
        unreadableFiles.insert(version);
        return {};
    }
    backgroundCache().store(path, *entry, entryBytes(*entry));
    return frameAt(*entry, t);
}

int BackgroundImages::readAttempts()
{
    return readCount;
}

std::optional<BackgroundImages::Entry> BackgroundImages::load(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return std::nullopt;
    const int count = reader.imageCount();
    const bool animated = count > 1;
    const int wanted = animated ? std::min(count, kMaxFrames) : 1;
    const double maxSide = animated ? kMaxAnimationSide : kMaxStillSide;
    // Read a large still at the size it is kept at: a JPEG then decodes at a fraction of its size.
    // The size is that of the file, before its orientation is applied, so the longer side is the
    // same either way.
    const QSize stored = reader.size();
    if (!animated && stored.isValid() && std::max(stored.width(), stored.height()) > maxSide) {
        const double k = maxSide / std::max(stored.width(), stored.height());
        reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * k))),
            std::max(1, int(std::lround(stored.height() * k)))));
    }
    // Formats that cannot scale while decoding are read whole first; allow that for a photo of up
    // to 128 megapixels rather than drawing none. Animations keep Qt's limit for each frame.
    if (!animated) reader.setAllocationLimit(kMaxDecodeMegabytes);

    Entry entry;
    double end = 0;
    double scale = 0; // fixed by the first frame, so every frame of an animation has one size
    for (int i = 0; i < wanted; ++i) {
        QImage image = reader.read();
        if (image.isNull()) {
            // A frame that cannot be decoded is skipped; a reader that cannot go on ends the file.
            if (!reader.jumpToNextImage()) break;
            continue;
        }
        if (scale == 0) {
            scale = std::min(1.0, maxSide / std::max(image.width(), image.height()));
            if (animated) {
                const double bytes = double(image.width()) * image.height() * 4 * scale * scale * wanted;
                if (bytes > kMaxAnimationBytes) scale *= std::sqrt(kMaxAnimationBytes / bytes);
            }
        }
        if (scale < 1) {
            const QSize size(std::max(1, int(std::lround(image.width() * scale))),
                std::max(1, int(std::lround(image.height() * scale))));
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // The delay after this frame; missing or below 0.02 s counts as 0.1 s.
        const int delayMs = reader.nextImageDelay();
        const double delay = delayMs >= 20 ? delayMs / 1000.0 : 0.1;
        end += delay;
        entry.frames.push_back(drawableFrame(std::move(image)));
        entry.ends.push_back(end);
    }
    if (entry.frames.empty()) return std::nullopt;
    return entry;
}

QImage BackgroundImages::frameAt(const Entry& entry, double t)
{
    if (entry.frames.empty() || entry.ends.empty()) return {};
    const double total = entry.frames.size() == 1 ? 0 : entry.ends.back();
    if (!(total > 0) || !std::isfinite(t)) return entry.frames.front();
    const double f = std::fmod(t, total);
    for (size_t i = 0; i < entry.frames.size() && i < entry.ends.size(); ++i) {
        if (f < entry.ends[i]) return entry.frames[i];
    }
    return entry.frames.front();
}

qsizetype BackgroundImages::cachedFiles()
{
    return backgroundCache().size();
}

BackgroundSource resolveBackground(const EditSettings& settings, const QString& folder, double t)
{
    BackgroundSource source;
    source.kind = settings.backgroundKind;
    switch (settings.backgroundKind) {
    case BackgroundKind::gradient:
        source.cacheKey
            = QStringLiteral("gradient:%1").arg(std::clamp<std::int64_t>(settings.gradientIndex, 0, 5));
        break;
    case BackgroundKind::solid:
        source.cacheKey = QStringLiteral("solid:%1").arg(opaque(settings.solidColor).rgb(), 0, 16);
        break;
    case BackgroundKind::image: {
        const QString path
            = folder.isEmpty() ? QString() : safeBackgroundImagePath(folder, settings.backgroundImage);
        if (!path.isEmpty()) source.picture = BackgroundImages::frame(path, t);
        source.cacheKey = source.picture.isNull() ? QStringLiteral("image")
                                                  : QStringLiteral("image:%1").arg(source.picture.cacheKey());
        break;
    }
    case BackgroundKind::blur:
        break;
    case BackgroundKind::none:
        source.cacheKey = QStringLiteral("none");
        break;
    }
    return source;
}

void drawBackground(QPainter& painter, const BackgroundSource& source, const EditSettings& settings,
    const QImage& screen, const QRectF& rect)
{
    painter.save();
    painter.setClipRect(rect);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    switch (source.kind) {
    case BackgroundKind::gradient: {
        const GradientPreset& preset
            = gradientPresets()[std::clamp<std::int64_t>(settings.gradientIndex, 0, 5)];
        QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
        gradient.setColorAt(0, opaque(preset.from));
        gradient.setColorAt(1, opaque(preset.to));
        painter.fillRect(rect, gradient);
        break;
    }
    case BackgroundKind::solid:
        painter.fillRect(rect, opaque(settings.solidColor));
        break;
    case BackgroundKind::image:
        if (source.picture.isNull()) {
            painter.fillRect(rect, kImageFallback);
        } else {
            painter.fillRect(rect, Qt::black); // under a picture with transparent parts
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            aspectFill(painter, source.picture, rect);
        }
        break;
    case BackgroundKind::blur:
        painter.fillRect(rect, Qt::black);
        if (!screen.isNull()) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            drawBlurredScreen(painter, screen, rect);
        }
        break;
    case BackgroundKind::none:
        painter.fillRect(rect, Qt::black);
        break;
    }
    painter.restore();
}

void aspectFill(QPainter& painter, const QImage& picture, const QRectF& rect)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        painter.fillRect(rect, Qt::black);
        return;
    }
    const double k = std::max(rect.width() / picture.width(), rect.height() / picture.height());
    const QSizeF size(picture.width() * k, picture.height() * k);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    if (k < 0.75) {
        // Shrinking a detailed picture by sampling would alias; average it down first. The frame
        // base that holds a still background is cached, so this is paid once per picture.
        const QSize averaged(
            std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
        painter.drawImage(target, picture.scaled(averaged, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        painter.drawImage(target, picture);
    }
    painter.restore();
}

} // namespace tavelo

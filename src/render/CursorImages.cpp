#include "render/CursorImages.h"

#include "project/Bounds.h"
#include "render/GaussianBlur.h"
#include "render/ImageCache.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavelo {

namespace {

constexpr double kPulseLength = 0.18; // seconds from a click back to full size
constexpr double kPulseLow = 0.82; // size at the moment of the click
constexpr double kMarginFactor = 0.12;
// The largest pointer bitmap: the shorter side of the largest output. No frame shows a larger
// pointer whole, and one this size already takes 75 MB.
constexpr double kMaxPointerBitmapSide = double(kMaxExportHeight);
constexpr double kMaxShadowSide = 512;

ImageCache<int, QImage>& pointerCache()
{
    static ImageCache<int, QImage> cache(64, 256u << 20);
    return cache;
}

QPainterPath arrowOutline(double s)
{
    static const QPointF points[] = { { 0, 0 }, { 0, 0.76 }, { 0.19, 0.6 }, { 0.33, 0.92 }, { 0.46, 0.86 },
        { 0.32, 0.55 }, { 0.56, 0.55 } };
    QPainterPath path;
    path.moveTo(points[0] * s);
    for (size_t i = 1; i < std::size(points); ++i)
        path.lineTo(points[i] * s);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

QImage drawPointerBitmap(int s)
{
    const double q = pointerMargin(s);
    const int side = static_cast<int>(s + 2 * q);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    const QPainterPath outline = arrowOutline(s).translated(q, q);
    const QPen rim(Qt::white, 0.09 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    // The shadow falls from the white rim: 45 % black, 0.04 s below, softened by 0.08 s. A soft
    // shadow loses nothing when it is blurred small and enlarged, so a large pointer's is made at
    // kMaxShadowSide at most: its blur would otherwise need gigabytes.
    const double k = std::min(1.0, kMaxShadowSide / side);
    const int shadowSide = std::max(1, static_cast<int>(std::ceil(side * k)));
    QImage shadow(shadowSide, shadowSide, QImage::Format_ARGB32_Premultiplied);
    if (shadow.isNull()) return {};
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(k, k);
        p.setPen(QPen(QColor(0, 0, 0, 115), 0.09 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawPath(outline.translated(0, 0.04 * s));
    }
    gaussianBlur(shadow, 0.04 * s * k, BlurEdges::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (k < 1) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, shadowSide / k, shadowSide / k), shadow);
    } else {
        p.drawImage(0, 0, shadow);
    }
    p.strokePath(outline, rim);
    p.fillPath(outline, QColor::fromRgbF(0.05f, 0.05f, 0.05f));
    return image;
}

} // namespace

int pointerSize(double displayScale, double cursorSize, const std::vector<double>& clickTimes, double t)
{
    double size = displayScale * 22 * cursorSize;
    const double* last = nullptr;
    for (const double& c : clickTimes) {
        if (c <= t) last = &c;
    }
    if (last) {
        const double delta = t - *last;
        if (delta < kPulseLength) size *= delta / kPulseLength * (1 - kPulseLow) + kPulseLow;
    }
    // The bitmap is the size plus two margins; keep it within the largest pointer bitmap.
    size = std::min(boundedBitmapSide(size), kMaxPointerBitmapSide / (1 + 2 * kMarginFactor));
    return static_cast<int>(std::round(size));
}

double pointerMargin(int size)
{
    return std::max(3.0, kMarginFactor * size);
}

QImage cursorImage(int size)
{
    if (size < 3) return {};
    if (auto cached = pointerCache().find(size)) return *cached;
    QImage image = drawPointerBitmap(size);
    if (image.isNull()) return {};
    pointerCache().store(size, image, static_cast<size_t>(image.sizeInBytes()));
    return image;
}

QRectF pointerBounds(QPointF tip, int size)
{
    if (size < 3) return {};
    const double q = pointerMargin(size);
    const double side = static_cast<int>(size + 2 * q);
    return QRectF(tip - QPointF(q, q), QSizeF(side, side));
}

void drawPointer(QPainter& painter, QPointF tip, int size)
{
    const QImage image = cursorImage(size);
    if (image.isNull()) return;
    const double q = pointerMargin(size);
    painter.drawImage(tip - QPointF(q, q), image);
}

} // namespace tavelo

#include "render/FrameDrawing.h"

#include "project/Bounds.h"
#include "project/EditSettings.h"
#include "render/AvatarRenderer.h"
#include "render/Backgrounds.h"
#include "render/CameraFilters.h"
#include "render/CaptionImages.h"
#include "render/CursorImages.h"
#include "render/FrameTracks.h"
#include "render/GaussianBlur.h"
#include "render/ImageCache.h"
#include "render/PictureScaling.h"
#include "render/RenderSnapshot.h"
#include "render/YuvPicture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tavelo {

namespace {

constexpr double kShadowOpacity = 0.7; // of the shadow setting
constexpr double kShadowDrop = 10; // pixels at 1080, downward
constexpr double kShadowSigma = 28; // pixels at 1080
constexpr double kBubbleMargin = 8; // pixels at 1080, plus the ring's width

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

double clampUnit(double value)
{
    return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
}

QColor colourOf(const RGBA& rgba)
{
    return QColor::fromRgbF(float(clampUnit(rgba.r)), float(clampUnit(rgba.g)), float(clampUnit(rgba.b)),
        float(clampUnit(rgba.a)));
}

// A rounded rectangle's outline, its radius limited to half the shorter side.
QPainterPath roundedRectPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double r = std::min(std::max(0.0, radius), std::min(rect.width(), rect.height()) * 0.5);
    if (r > 0) {
        path.addRoundedRect(rect, r, r);
    } else {
        path.addRect(rect);
    }
    return path;
}

// Clips the painter to the rectangle, with rounded corners when the radius is above half a pixel.
void clipRounded(QPainter& painter, const QRectF& rect, double radius)
{
    if (radius > 0.5) {
        painter.setClipPath(roundedRectPath(rect, radius));
    } else {
        painter.setClipRect(rect);
    }
}

// Qt's raster engine hands a blend of about a hundred spans (rows, or the differently covered
// pieces of them) to its thread pool in pieces and waits for them. Frames are composed several at
// a time already, so there those hand-overs cost more in waking threads than they win (some 50 a
// frame); a blend a few rows high stays on the calling thread. Runs `draw` once per band of
// `area` (device pixels) with the painter's clip narrowed to the band; rows are not cut, so every
// pixel is drawn as in one go. A row holds at most as many spans as the area is wide, so a narrow
// area (the screen's one-pixel edges, a thousand rows high) takes taller bands: each band costs
// the painter a clip and a fill of its own.
constexpr int kBandRows = 16;
constexpr int kBandSpans = 64;

template <typename Draw> void drawInBands(QPainter& painter, const QRect& area, Draw&& draw)
{
    const int rows = std::max(kBandRows, kBandSpans / std::max(1, area.width()));
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter.save();
        const QTransform transform = painter.transform();
        painter.resetTransform();
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)),
            painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        painter.setTransform(transform);
        draw();
        painter.restore();
    }
}

// The recorded screen's picture for a frame: RGB, or the decoder's YUV planes (exports), which
// are drawn straight from there.
struct ScreenSource {
    const QImage* image = nullptr;
    const YuvPicture* planes = nullptr;

    QSize size() const { return planes ? planes->size() : image ? image->size() : QSize(); }
    bool isNull() const { return planes ? planes->isNull() : !image || image->isNull(); }
    const QImage& rgb() const
    {
        static const QImage none;
        return image ? *image : none;
    }
};

// The blurred shadow of the screen rectangle as black with alpha; positioned at `origin`.
struct Shadow {
    QImage image; // Alpha8
    QPoint origin;
};

QString shadowKey(const ScreenPlacement& placement)
{
    const QRectF& r = placement.shadowRect;
    return QStringLiteral("%1,%2,%3,%4|%5|%6|%7")
        .arg(r.x(), 0, 'g', 17)
        .arg(r.y(), 0, 'g', 17)
        .arg(r.width(), 0, 'g', 17)
        .arg(r.height(), 0, 'g', 17)
        .arg(placement.cornerRadius, 0, 'g', 17)
        .arg(placement.shadowAlpha, 0, 'g', 17)
        .arg(placement.shadowSigma, 0, 'g', 17);
}

ImageCache<QString, Shadow>& shadowCache()
{
    static ImageCache<QString, Shadow> cache(8, 192u << 20);
    return cache;
}

Shadow makeShadow(const ScreenPlacement& placement, const QRect& frameRect)
{
    // The blur reaches about 3 sigma; nothing beyond that (or outside the frame) is kept.
    const double reach = std::ceil(3 * placement.shadowSigma) + 1;
    const QRect area
        = placement.shadowRect.adjusted(-reach, -reach, reach, reach).toAlignedRect() & frameRect;
    Shadow shadow;
    if (area.isEmpty()) return shadow;
    // Blur a bit more than the kept area so that the cut at the frame's edge stays exact.
    const QRect work = placement.shadowRect.adjusted(-reach, -reach, reach, reach).toAlignedRect()
        & frameRect.adjusted(-int(reach), -int(reach), int(reach), int(reach));
    QImage mask(work.size(), QImage::Format_Alpha8);
    if (mask.isNull()) return shadow;
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-work.topLeft());
        painter.fillPath(roundedRectPath(placement.shadowRect, placement.cornerRadius),
            QColor::fromRgbF(0, 0, 0, float(placement.shadowAlpha)));
    }
    gaussianBlur(mask, placement.shadowSigma, BlurEdges::transparent);
    shadow.image = mask.copy(area.translated(-work.topLeft()));
    shadow.origin = area.topLeft();
    return shadow;
}

Shadow shadowFor(const ScreenPlacement& placement, const QRect& frameRect)
{
    const QString key
        = shadowKey(placement) + QStringLiteral("|%1x%2").arg(frameRect.width()).arg(frameRect.height());
    return shadowCache().findOrMake(
        key, [&] { return makeShadow(placement, frameRect); },
        [](const Shadow& shadow) { return size_t(shadow.image.sizeInBytes()); });
}

// The background with the screen's shadow over it, kept while they stay the same (a steady frame
// then starts with one copy instead of a gradient and a shadow).
ImageCache<QString, QImage>& baseCache()
{
    static ImageCache<QString, QImage> cache(4, 320u << 20);
    return cache;
}

void drawBase(QPainter& painter, const BackgroundSource& background, const EditSettings& settings,
    const QImage& screen, const std::optional<ScreenPlacement>& placement, const QRect& frameRect)
{
    drawBackground(painter, background, settings, screen, frameRect);
    if (placement && placement->shadow) {
        const Shadow shadow = shadowFor(*placement, frameRect);
        if (!shadow.image.isNull()) painter.drawImage(shadow.origin, shadow.image);
    }
}

// Copies the base into the frame over `parts`.
void copyParts(QImage& frame, const QImage& base, const std::vector<QRect>& parts)
{
    for (const QRect& part : parts)
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(reinterpret_cast<std::uint32_t*>(frame.scanLine(y)) + part.left(),
                reinterpret_cast<const std::uint32_t*>(base.constScanLine(y)) + part.left(),
                size_t(part.width()) * 4);
}

void copyPixels(QImage& frame, const QImage& base, const QRect& hole)
{
    if (!hole.isEmpty()) {
        copyParts(frame, base, partsAround(frame.rect(), hole));
    } else if (frame.bytesPerLine() == base.bytesPerLine()) {
        std::memcpy(frame.bits(), base.constBits(), size_t(base.sizeInBytes()));
    } else {
        copyParts(frame, base, { frame.rect() });
    }
}

// The frame pixels that the screen picture covers whole, when it can be drawn there without the
// painter (see PictureScaling.h); empty otherwise.
QRect wholeScreenPixels(const ScreenSource& screen, const ScreenPlacement& placement, const QRect& frameRect)
{
    if (screen.planes ? !canScaleYuvPicture(*screen.planes, placement.zoomFactor)
                      : !canScalePicture(*screen.image, placement.zoomFactor))
        return {};
    const QRectF& r = placement.screenRect;
    const QRect whole(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
        QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1));
    return whole & frameRect;
}

// Rows at the top and bottom of the screen rectangle that its rounded corners reach into (with
// the few pixels beyond that the corners are restored over).
int cornerRows(const ScreenPlacement& placement)
{
    const QRectF& r = placement.screenRect;
    const double radius = std::min(placement.cornerRadius, std::min(r.width(), r.height()) * 0.5);
    return radius > 0.5 ? int(std::ceil(radius)) + 4 : 0;
}

// The part of a screen corner's square that lies outside the rounded rectangle, for the top-left
// corner at the origin (mirror it for the others). It reaches 2 pixels beyond the rectangle's
// edges so that the edge pixels there are restored too.
QPainterPath cornerOutside(double radius)
{
    constexpr double kBeyond = 2;
    QPainterPath path;
    path.moveTo(-kBeyond, -kBeyond);
    path.lineTo(radius, -kBeyond);
    path.lineTo(radius, 0);
    path.arcTo(QRectF(0, 0, 2 * radius, 2 * radius), 90, 90);
    path.lineTo(-kBeyond, radius);
    path.closeSubpath();
    return path;
}

// The screen picture's pixels to the frame's for the scalers: moved to the shown part and back, as
// the painter's drawImage does (the rounding too), so that they sample where it would.
QTransform scalersTransform(const ScreenPlacement& placement)
{
    return QTransform(placement.pictureToFrame())
        .translate(placement.cropRect.x(), placement.cropRect.y())
        .translate(-placement.cropRect.x(), -placement.cropRect.y());
}

// The pointer at a moment, in the screen picture's pixels, and the frame pixels it may touch.
struct PointerPlace {
    QPointF tip;
    int size = 0;
    QRectF bounds;
};

PointerPlace placePointer(
    QSize picture, const ScreenPlacement& placement, const RenderSnapshot& snapshot, double t)
{
    const EditSettings& settings = snapshot.settings();
    PointerPlace pointer;
    pointer.size = pointerSize(snapshot.displayScale(), settings.cursorSize, snapshot.clickTimes(), t);
    const double cx = snapshot.cursorX().empty() ? 0.5 : sampleTrack(snapshot.cursorX(), t);
    const double cy = snapshot.cursorY().empty() ? 0.5 : sampleTrack(snapshot.cursorY(), t);
    pointer.tip = QPointF(picture.width() * cx, picture.height() * cy);
    pointer.bounds = placement.pictureToFrame().mapRect(pointerBounds(pointer.tip, pointer.size));
    return pointer;
}

// The caption of the moment and where it goes.
struct PlacedCaption {
    QImage picture;
    QPoint place;
};

std::optional<PlacedCaption> placedCaption(const RenderSnapshot& snapshot, double t, int width, int height)
{
    const std::optional<CaptionItem> item = snapshot.caption(t);
    if (!item) return std::nullopt;
    QImage picture = captionImage(item->text, snapshot.settings(), width, height);
    if (picture.isNull()) return std::nullopt;
    const QPoint place = placeCaption(picture.size(), snapshot.settings(), width, height);
    return PlacedCaption { std::move(picture), place };
}

// Draws the screen picture and its pointer into the screen rectangle with rounded corners.
// Clipping the whole picture to a rounded path costs more than the picture itself at 4K, so the
// picture is drawn square and the four corners are given back what lay under them, through the
// antialiased outside of the rounding (which blends exactly as an antialiased clip would).
// `whole` (see wholeScreenPixels) is filled without the painter, which draws only the rest.
void drawScreen(QImage& frame, QPainter& painter, const ScreenSource& screen,
    const ScreenPlacement& placement, const QRect& whole, const DirectScreen* direct,
    const RenderSnapshot& snapshot, double t)
{
    const EditSettings& settings = snapshot.settings();
    const QRectF rect = placement.screenRect;
    const double radius = std::min(placement.cornerRadius, std::min(rect.width(), rect.height()) * 0.5);
    const bool rounded = radius > 0.5;

    struct Corner {
        QTransform place; // from the top-left corner's own coordinates
        QRect area; // pixels that may change
        QImage saved;
    };
    std::array<Corner, 4> corners;
    if (rounded) {
        corners = { Corner { QTransform(1, 0, 0, 1, rect.left(), rect.top()), {}, {} },
            Corner { QTransform(-1, 0, 0, 1, rect.right(), rect.top()), {}, {} },
            Corner { QTransform(1, 0, 0, -1, rect.left(), rect.bottom()), {}, {} },
            Corner { QTransform(-1, 0, 0, -1, rect.right(), rect.bottom()), {}, {} } };
        for (Corner& corner : corners) {
            corner.area
                = corner.place.mapRect(QRectF(-3, -3, radius + 4, radius + 4)).toAlignedRect() & frame.rect();
            corner.saved = frame.copy(corner.area);
        }
    }

    painter.save();
    if (whole.isEmpty()) {
        painter.setTransform(placement.pictureToFrame());
        painter.drawImage(placement.cropRect, screen.rgb(), placement.cropRect);
    } else {
        const QTransform toFrame = placement.pictureToFrame();
        const QTransform toFrameFromCrop = scalersTransform(placement);
        const QRect bounds = placement.cropRect.toAlignedRect();
        if (screen.planes) {
            // Where the encoder takes the screen straight from the planes, only the parts around
            // that and under what covers it are drawn here.
            std::vector<QRect> parts { whole };
            if (direct && !direct->area.isEmpty()) {
                parts = partsAround(whole, direct->area);
                for (const QRect& patch : direct->patches)
                    parts.push_back(patch & whole);
            }
            for (const QRect& part : parts)
                scaleYuvPicture(frame, part, *screen.planes, bounds, toFrameFromCrop);
        } else {
            scalePicture(frame, whole, *screen.image, bounds, toFrameFromCrop);
        }
        // The antialiased edges, a strip at a time: a rectangular clip leaves the painter's
        // coverage as it is, where a clip region would blend it once more.
        painter.setTransform(toFrame);
        const QRect outer = rect.toAlignedRect() & frame.rect();
        const QRect strips[] = { QRect(outer.left(), outer.top(), outer.width(), whole.top() - outer.top()),
            QRect(QPoint(outer.left(), whole.bottom() + 1), outer.bottomRight()),
            QRect(QPoint(outer.left(), whole.top()), QPoint(whole.left() - 1, whole.bottom())),
            QRect(QPoint(whole.right() + 1, whole.top()), QPoint(outer.right(), whole.bottom())) };
        for (const QRect& strip : strips) {
            if (strip.isEmpty()) continue;
            if (!screen.planes) {
                drawInBands(painter, strip,
                    [&] { painter.drawImage(placement.cropRect, *screen.image, placement.cropRect); });
                continue;
            }
            // From planes, the strip's pixels are scaled as the rest and laid in through the
            // rectangle's antialiased outline, which blends them with what lies under as the
            // painter's edges of a picture do.
            QImage pixels(strip.size(), QImage::Format_ARGB32_Premultiplied);
            if (pixels.isNull()) continue;
            scaleYuvPicture(pixels, pixels.rect(), *screen.planes, bounds,
                toFrameFromCrop * QTransform::fromTranslate(-strip.x(), -strip.y()));
            QBrush brush(pixels);
            brush.setTransform(QTransform::fromTranslate(strip.x(), strip.y()));
            painter.resetTransform();
            drawInBands(painter, strip, [&] { painter.fillRect(rect, brush); });
        }
        painter.setTransform(toFrame);
    }
    if (settings.showCursor) {
        // The pointer belongs to the recorded picture: drawn at its pixel scale, through the same
        // transform, so it zooms and is cut with the screen.
        const PointerPlace pointer = placePointer(screen.size(), placement, snapshot, t);
        if (!pointer.bounds.isEmpty() && pointer.bounds.intersects(rect)) {
            if (!rect.contains(pointer.bounds)) {
                painter.resetTransform();
                painter.setClipRect(rect);
                painter.setTransform(placement.pictureToFrame());
            }
            drawPointer(painter, pointer.tip, pointer.size);
        }
    }
    painter.restore();

    if (!rounded) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPainterPath outside = cornerOutside(radius);
    for (const Corner& corner : corners) {
        if (corner.area.isEmpty()) continue;
        QBrush saved(corner.saved);
        saved.setTransform(QTransform::fromTranslate(corner.area.x(), corner.area.y()));
        painter.setBrush(saved);
        painter.drawPath(corner.place.map(outside));
    }
    painter.restore();
}

// The centred square of the camera picture drawn into `square`, mirrored left to right when set.
void drawCamera(QPainter& painter, const QImage& camera, bool mirror, const QRectF& square)
{
    const int c = std::min(camera.width(), camera.height());
    const QRectF source((camera.width() - c) / 2, (camera.height() - c) / 2, c, c);
    const double k = square.width() / c;
    const QTransform toSquare = mirror
        ? QTransform(-k, 0, 0, k, square.right() + source.x() * k, square.y() - source.y() * k)
        : QTransform(k, 0, 0, k, square.x() - source.x() * k, square.y() - source.y() * k);
    painter.save();
    painter.setTransform(toSquare, true);
    painter.drawImage(source, camera, source);
    painter.restore();
}

// The width of the ring drawn around the presenter's square, in frame pixels (none at 0.25 or less).
double bubbleRing(const EditSettings& settings, const QRect& frameRect)
{
    const double unit = std::min(frameRect.width(), frameRect.height()) / 1080.0;
    return std::max(0.0, finiteOr(settings.overlayBorderWidth, 0)) * unit;
}

// The visible part of the presenter's square, drawn into its own small picture (the camera
// filter works on it) before it is cut round.
void drawPresenter(
    QPainter& painter, const QImage& camera, const RenderSnapshot& snapshot, double t, const QRect& frameRect)
{
    const EditSettings& settings = snapshot.settings();
    const QRectF square = placeBubble(settings, frameRect.width(), frameRect.height());
    if (!(square.width() > 0)) return;
    QImage face;
    if (settings.overlayMode == OverlayMode::webcam) {
        if (camera.isNull()) return;
    } else {
        face = AvatarRenderer::avatarImage(
            int(settings.avatarIndex % AvatarRenderer::kPresetCount), snapshot.mouthShape(t));
        if (face.isNull()) return;
    }
    const QRect visible = square.toAlignedRect() & frameRect;
    if (visible.isEmpty()) return;
    QImage bubble(visible.size(), QImage::Format_ARGB32_Premultiplied);
    if (bubble.isNull()) return;
    bubble.fill(Qt::transparent);
    {
        QPainter p(&bubble);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(-visible.topLeft());
        drawInBands(p, bubble.rect(), [&] {
            if (face.isNull()) {
                drawCamera(p, camera, settings.mirrorCamera, square);
            } else {
                p.drawImage(square, face);
            }
        });
    }
    if (face.isNull()) applyCameraFilter(bubble, settings.cameraFilter);

    const double radius = std::clamp(finiteOr(settings.overlayRoundness, 0), 0.0, 1.0) * square.width() * 0.5;
    const double ring = bubbleRing(settings, frameRect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (ring > 0.25) {
        // One colour: the raster engine fills it on this thread whatever its size.
        painter.fillPath(roundedRectPath(square.adjusted(-ring, -ring, ring, ring), radius + ring),
            colourOf(settings.overlayBorderColor));
    }
    clipRounded(painter, square, radius);
    drawInBands(painter, visible, [&] { painter.drawImage(visible.topLeft(), bubble); });
    painter.restore();
}

void drawCaption(QPainter& painter, const std::optional<PlacedCaption>& caption)
{
    if (!caption) return;
    drawInBands(painter, QRect(caption->place, caption->picture.size()),
        [&] { painter.drawImage(caption->place, caption->picture); });
}

// Where the screen's pixels can go to the encoder straight from `planes`: the whole pixels but the
// rows of the rounded corners, on even corners, less what the pointer, the presenter and the
// caption cover (with a margin for their soft edges), which the RGB picture holds.
DirectScreen directScreen(const YuvPicture& planes, const ScreenPlacement& placement, const QRect& whole,
    const std::optional<PlacedCaption>& caption, const RenderSnapshot& snapshot, double t,
    const QRect& frameRect)
{
    DirectScreen direct;
    const int corners = cornerRows(placement);
    direct.area = evenInward(whole.adjusted(0, corners, 0, -corners));
    if (direct.area.isEmpty()) return {};
    direct.toFrame = scalersTransform(placement);
    direct.bounds = placement.cropRect.toAlignedRect();
    const EditSettings& settings = snapshot.settings();
    std::vector<QRect> covered;
    if (settings.showCursor)
        covered.push_back(placePointer(planes.size(), placement, snapshot, t).bounds.toAlignedRect());
    if (settings.overlayMode != OverlayMode::none) {
        const double ring = bubbleRing(settings, frameRect);
        covered.push_back(placeBubble(settings, frameRect.width(), frameRect.height())
                              .adjusted(-ring, -ring, ring, ring)
                              .toAlignedRect());
    }
    if (caption) covered.push_back(QRect(caption->place, caption->picture.size()));
    constexpr int kSoftEdge = 2;
    for (const QRect& cover : covered) {
        const QRect patch
            = evenOutward(cover.adjusted(-kSoftEdge, -kSoftEdge, kSoftEdge, kSoftEdge)) & frameRect;
        if (!patch.isEmpty()) direct.patches.push_back(patch);
    }
    // The antialiased edges, and the corners, which reach 3 pixels beyond the screen (drawScreen).
    constexpr int kCornerReach = 3;
    const QRect outer = evenOutward(placement.screenRect.toAlignedRect().adjusted(
                            -kCornerReach, -kCornerReach, kCornerReach, kCornerReach))
        & frameRect;
    direct.edges = partsAround(outer, direct.area);
    return direct;
}

void composeFrom(QImage& frame, const ScreenSource& screen, const QImage& camera,
    const RenderSnapshot& snapshot, double t, DirectScreen* direct)
{
    if (direct) *direct = {};
    if (frame.isNull()) return;
    if (frame.format() != QImage::Format_ARGB32_Premultiplied)
        frame.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int width = frame.width();
    const int height = frame.height();
    const QRect frameRect(0, 0, width, height);
    const EditSettings& settings = snapshot.settings();

    std::optional<ScreenPlacement> placement;
    QRect whole; // screen pixels drawn without the painter
    if (!screen.isNull()) {
        placement = placeScreen(settings, screen.size(), zoomAt(snapshot, t), width, height);
        whole = wholeScreenPixels(screen, *placement, frameRect);
        // The blurred background and a picture shown below half size need the screen in RGB.
        if (screen.planes && (whole.isEmpty() || settings.backgroundKind == BackgroundKind::blur)) {
            thread_local QImage converted;
            yuvPictureToImage(*screen.planes, converted);
            composeFrom(frame, ScreenSource { &converted, nullptr }, camera, snapshot, t, nullptr);
            return;
        }
    }
    const std::optional<PlacedCaption> caption = placedCaption(snapshot, t, width, height);
    if (direct && screen.planes && !whole.isEmpty() && isEncoderYuv(*screen.planes))
        *direct = directScreen(*screen.planes, *placement, whole, caption, snapshot, t, frameRect);

    const BackgroundSource background = resolveBackground(settings, snapshot.folder(), t);
    if (background.cacheKey.isEmpty()) {
        QPainter painter(&frame);
        drawBase(painter, background, settings, screen.rgb(), placement, frameRect);
    } else {
        const QString key = background.cacheKey + QLatin1Char('|')
            + (placement && placement->shadow ? shadowKey(*placement) : QString())
            + QStringLiteral("|%1x%2").arg(width).arg(height);
        const QImage base = baseCache().findOrMake(
            key,
            [&] {
                QImage made(width, height, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&made);
                drawBase(painter, background, settings, screen.rgb(), placement, frameRect);
                painter.end();
                return made;
            },
            [](const QImage& made) { return size_t(made.sizeInBytes()); });
        if (direct && !direct->area.isEmpty()) {
            // The encoder takes the rest from the base itself.
            direct->base = base;
            copyParts(frame, base, direct->edges);
            copyParts(frame, base, direct->patches);
        } else {
            // The screen covers most of the frame: what lies under it need not be copied, except
            // where its rounded corners will want the base back.
            const int corners = placement ? cornerRows(*placement) : 0;
            copyPixels(frame, base, whole.adjusted(0, corners, 0, -corners));
        }
    }

    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (placement) drawScreen(frame, painter, screen, *placement, whole, direct, snapshot, t);
    if (settings.overlayMode != OverlayMode::none) drawPresenter(painter, camera, snapshot, t, frameRect);
    drawCaption(painter, caption);
}

} // namespace

std::vector<QRect> partsAround(const QRect& outer, const QRect& inner)
{
    const QRect parts[] = { QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), inner.top() - 1)),
        QRect(QPoint(outer.left(), inner.bottom() + 1), outer.bottomRight()),
        QRect(QPoint(outer.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
        QRect(QPoint(inner.right() + 1, inner.top()), QPoint(outer.right(), inner.bottom())) };
    std::vector<QRect> kept;
    for (const QRect& part : parts)
        if (!part.isEmpty()) kept.push_back(part);
    return kept;
}

QTransform ScreenPlacement::pictureToFrame() const
{
    return QTransform(zoomFactor, 0, 0, zoomFactor, screenRect.x() - cropRect.x() * zoomFactor,
        screenRect.y() - cropRect.y() * zoomFactor);
}

ZoomView zoomAt(const RenderSnapshot& snapshot, double t)
{
    if (snapshot.cameraScale().empty()) return {};
    return { sampleTrack(snapshot.cameraScale(), t), sampleTrack(snapshot.cameraX(), t),
        sampleTrack(snapshot.cameraY(), t) };
}

ScreenPlacement placeScreen(
    const EditSettings& settings, QSizeF pictureSize, ZoomView zoom, int width, int height)
{
    ScreenPlacement placement;
    const double m = std::min(width, height);
    const double unit = m / 1080;
    const bool framed = settings.backgroundKind != BackgroundKind::none;
    const double margin = framed ? boundedPadding(settings.padding) * m : 0;
    const QRectF area = QRectF(0, 0, width, height).adjusted(margin, margin, -margin, -margin);

    const double aspect = pictureSize.width() / std::max(1.0, pictureSize.height());
    QSizeF fitted;
    if (area.width() / area.height() > aspect) {
        fitted = QSizeF(area.height() * aspect, area.height());
    } else {
        fitted = QSizeF(area.width(), area.width() / aspect);
    }
    placement.screenRect = QRectF(width / 2.0 - fitted.width() / 2, height / 2.0 - fitted.height() / 2,
        fitted.width(), fitted.height());

    const double s = std::max(1.0, finiteOr(zoom.scale, 1));
    const double h = 0.5 / s;
    const double fx = std::min(1 - h, std::max(finiteOr(zoom.x, 0.5), h));
    const double fy = std::min(1 - h, std::max(finiteOr(zoom.y, 0.5), h));
    placement.cropRect = QRectF(pictureSize.width() * (fx - h), pictureSize.height() * (fy - h),
        pictureSize.width() / s, pictureSize.height() / s);
    placement.zoomFactor = placement.screenRect.width() / placement.cropRect.width();

    placement.cornerRadius = std::max(0.0, finiteOr(settings.cornerRadius, 0)) * unit;
    placement.shadow = framed && settings.shadow > 0.01;
    placement.shadowAlpha = std::min(1.0, finiteOr(settings.shadow, 0) * kShadowOpacity);
    placement.shadowRect = placement.screenRect.translated(0, kShadowDrop * unit);
    placement.shadowSigma = kShadowSigma * unit;
    return placement;
}

QRectF placeBubble(const EditSettings& settings, int width, int height)
{
    const double m = std::min(width, height);
    const double unit = m / 1080;
    const double side = boundedBitmapSide(settings.overlaySize * m);
    const double margin
        = kBubbleMargin * unit + std::max(0.0, finiteOr(settings.overlayBorderWidth, 0)) * unit;
    // Wanted origin from the centre the settings give (y from the top, turned over for the
    // bottom-left arithmetic of the clamp, then back).
    const double wantedX = finiteOr(settings.overlayX, 0.5) * width - side / 2;
    const double wantedY = (1 - finiteOr(settings.overlayY, 0.5)) * height - side / 2;
    auto clampAxis = [&](double wanted, double dimension) {
        return std::min(std::max(dimension - side - margin, margin), std::max(wanted, margin));
    };
    const double x = clampAxis(wantedX, width);
    const double yFromBottom = clampAxis(wantedY, height);
    return QRectF(x, height - yFromBottom - side, side, side);
}

QPoint placeCaption(QSize size, const EditSettings& settings, int width, int height)
{
    const double w = size.width();
    const double h = size.height();
    const double wantedX = finiteOr(settings.captionX, 0.5) * width - w / 2;
    const double wantedY = (1 - finiteOr(settings.captionY, 0.5)) * height - h / 2; // from the bottom
    const double x = wantedX <= 0 || width - w <= 0 ? 0 : std::min(width - w, wantedX);
    const double y = wantedY <= 0 || height - h <= 0 ? 0 : std::min(height - h, wantedY);
    // Whole pixels keep the text sharp.
    const int left = int(std::round(x));
    const int bottom = int(std::round(y));
    return QPoint(left, height - bottom - size.height());
}

QImage cameraBubble(const QImage& camera, const EditSettings& settings, int side)
{
    if (camera.isNull() || side <= 0 || side > kMaxBitmapSide) return {};
    QImage bubble(side, side, QImage::Format_ARGB32_Premultiplied);
    if (bubble.isNull()) return {};
    bubble.fill(Qt::transparent);
    QPainter painter(&bubble);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawCamera(painter, camera, settings.mirrorCamera, QRectF(0, 0, side, side));
    painter.end();
    applyCameraFilter(bubble, settings.cameraFilter);
    return bubble;
}

void composeFrame(
    QImage& frame, const QImage& screen, const QImage& camera, const RenderSnapshot& snapshot, double t)
{
    composeFrom(frame, ScreenSource { &screen, nullptr }, camera, snapshot, t, nullptr);
}

void composeFrame(QImage& frame, const YuvPicture& screen, const QImage& camera,
    const RenderSnapshot& snapshot, double t, DirectScreen* direct)
{
    composeFrom(frame, ScreenSource { nullptr, &screen }, camera, snapshot, t, direct);
}

QImage composeFrame(
    const QImage& screen, const QImage& camera, const RenderSnapshot& snapshot, double t, QSize size)
{
    if (size.isEmpty()) return {};
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull()) return {};
    composeFrame(frame, screen, camera, snapshot, t);
    return frame;
}

} // namespace tavelo

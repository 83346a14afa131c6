#include "render/CaptionImages.h"

#include "core/Fonts.h"
#include "project/Bounds.h"
#include "project/EditSettings.h"
#include "render/ImageCache.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace tavelo {

namespace {

constexpr double kWrapFraction = 0.84; // of the output width
constexpr double kPadX = 0.55; // of the font size, each side
constexpr double kPadY = 0.32;
constexpr double kBoxRadius = 0.35;
constexpr double kOutlineWidth = 0.14; // of the font size; the outer half stays visible

ImageCache<QString, QImage>& captionCache()
{
    static ImageCache<QString, QImage> cache(200, 256u << 20);
    return cache;
}

QString decimal(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))
        && !text.contains(QLatin1Char('n'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QColor colourOr(const RGBA& rgba, const QColor& fallback)
{
    const QColor colour = rgba.color();
    return colour.isValid() ? colour : fallback;
}

// The first `length` characters of the text as outlines, centred line by line in a block
// `blockWidth` wide, with the top of the first line at y = 0.
QPainterPath textPath(const QTextLayout& layout, int length, double wrapWidth, double blockWidth)
{
    QPainterPath path;
    const double shift = (blockWidth - wrapWidth) / 2; // lines are centred in the wrap width
    for (const QGlyphRun& run : layout.glyphRuns(0, length)) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            path.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i] + QPointF(shift, 0)));
        }
    }
    return path;
}

// Lines of a caption laid out until the next would not fit in `maxHeight`.
struct LaidOut {
    std::unique_ptr<QTextLayout> layout;
    double textWidth = 0;
    double textHeight = 0;
    int shownLength = 0; // characters on the kept lines
    int overflowAt = -1; // where the first line that did not fit starts
};

constexpr qsizetype kFirstPiece = 4096;
// A line that starts this far before a piece's end was broken as it would be in the whole text.
constexpr qsizetype kPieceMargin = 64;

LaidOut layOut(const QString& text, const QFont& font, double wrapWidth, double maxHeight)
{
    LaidOut laid;
    laid.layout = std::make_unique<QTextLayout>(text, font);
    QTextLayout& layout = *laid.layout;
    QTextOption option(Qt::AlignHCenter);
    // A word longer than the line is broken inside rather than left to run past the caption's box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wrapWidth);
        // The first line is always kept, however tall; it is cut with the picture.
        if (laid.shownLength > 0 && laid.textHeight + line.height() > maxHeight) {
            laid.overflowAt = line.textStart();
            break;
        }
        line.setPosition(QPointF(0, laid.textHeight));
        laid.textHeight += line.height();
        laid.textWidth = std::max(laid.textWidth, line.naturalTextWidth());
        laid.shownLength = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return laid;
}

QImage drawCaption(const QString& text, const EditSettings& settings, int width, int height)
{
    const double f = boundedBitmapSide(std::min(width, height) / 1080.0 * settings.captionFontSize);
    if (f < 0.5) return {};
    const QFont font = uiFont(f, settings.captionBold ? QFont::Bold : QFont::Medium);
    // The frame shows no more of a caption than its own size; a longer caption keeps its first
    // lines, and nothing beyond them is laid out, shaped or drawn.
    const double maxWidth = std::min<double>(width, kMaxBitmapSide);
    const double maxHeight = std::min<double>(height, kMaxBitmapSide);

    const double wrapWidth = kWrapFraction * width;
    // The layout breaks lines only at Unicode line separators.
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Laying out a text costs its whole length before the first line, so a long caption is laid
    // out from its start in growing pieces until a piece runs past the frame well before its end.
    LaidOut laid;
    for (qsizetype piece = kFirstPiece;; piece *= 4) {
        const bool whole = piece >= lines.size();
        laid = layOut(whole ? lines : lines.left(piece), font, wrapWidth, maxHeight - 2 * kPadY * f);
        if (whole || (laid.overflowAt >= 0 && laid.overflowAt + kPieceMargin < piece)) break;
    }
    const QTextLayout& layout = *laid.layout;
    const double textWidth = laid.textWidth;
    const double textHeight = laid.textHeight;
    const int shownLength = laid.shownLength;

    const double bitmapWidth = std::ceil(textWidth + 2 * kPadX * f);
    const double bitmapHeight = std::ceil(textHeight + 2 * kPadY * f);
    if (bitmapWidth <= 0 || bitmapHeight <= 0) return {};
    QImage image(static_cast<int>(std::min(bitmapWidth, maxWidth)),
        static_cast<int>(std::min(bitmapHeight, maxHeight)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (settings.captionBox) {
        const double radius = kBoxRadius * f;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colourOr(settings.captionBoxColor, Qt::black));
        painter.drawRoundedRect(QRectF(0, 0, bitmapWidth, bitmapHeight), radius, radius);
    }
    // The text area sits kPadY × f above the bottom edge, as measured from the bottom.
    const double areaHeight = std::ceil(textHeight);
    const QPointF origin(kPadX * f, bitmapHeight - kPadY * f - areaHeight);
    const QPainterPath path
        = textPath(layout, shownLength, wrapWidth, std::ceil(textWidth)).translated(origin);
    if (!settings.captionBox) {
        painter.fillPath(path, Qt::black);
        painter.strokePath(
            path, QPen(Qt::black, kOutlineWidth * f, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.fillPath(path, colourOr(settings.captionTextColor, Qt::white));
    return image;
}

} // namespace

QString captionKey(const QString& text, const EditSettings& settings, int width, int height)
{
    const QChar bar = QLatin1Char('|');
    const QString rest = bar + decimal(settings.captionFontSize) + bar + boolText(settings.captionBold) + bar
        + QString::number(qHash(settings.captionTextColor)) + bar + boolText(settings.captionBox) + bar
        + QString::number(qHash(settings.captionBoxColor)) + bar + QString::number(width) + QLatin1Char('x')
        + QString::number(height);
    // The text may be long: copied once, not once per part.
    QString key = text.trimmed();
    key.reserve(key.size() + rest.size());
    key += rest;
    return key;
}

QImage captionImage(const QString& text, const EditSettings& settings, int width, int height)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || width <= 0 || height <= 0) return {};
    const QString key = captionKey(trimmed, settings, width, height);
    if (auto cached = captionCache().find(key)) return *cached;
    QImage image = drawCaption(trimmed, settings, width, height);
    if (image.isNull()) return {};
    captionCache().store(key, image, static_cast<size_t>(image.sizeInBytes()));
    return image;
}

} // namespace tavelo

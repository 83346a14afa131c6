#include "core/Fonts.h"

#include <cmath>

namespace tavelo {

QString uiFontFamily()
{
    return QStringLiteral("Inter");
}

namespace {

void setPixelSize(QFont& font, qreal pixelSize)
{
    const qreal size = std::max<qreal>(1.0, pixelSize);
    if (size == std::floor(size)) {
        font.setPixelSize(static_cast<int>(size));
    } else {
        // Qt has no fractional pixel sizes; points convert at 96 dpi, the logical resolution of
        // QImage and of the offscreen and X11 screens we draw on.
        font.setPointSizeF(size * 72.0 / 96.0);
    }
}

} // namespace

QFont uiFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font(uiFontFamily());
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    setPixelSize(font, pixelSize);
    return font;
}

QFont monoFont(qreal pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    setPixelSize(font, pixelSize);
    return font;
}

} // namespace tavelo

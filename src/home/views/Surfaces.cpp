#include "home/views/Surfaces.h"

#include "core/Fonts.h"
#include "kit/KText.h"
#include "kit/Shapes.h"

#include <QPainter>

namespace tavelo {

void paintSurface(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& line,
    qreal lineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect, radius), fill);
    if (lineWidth > 0 && line.alpha() > 0) {
        const qreal half = lineWidth / 2;
        painter.strokePath(continuousRoundedRect(rect.adjusted(half, half, -half, -half), radius - half),
            QPen(line, lineWidth));
    }
    painter.restore();
}

QWidget* makeFieldLabel(const QString& text, QWidget* parent)
{
    return new KText(text, uiFont(13, QFont::Medium), Token::textPrimary, parent);
}

} // namespace tavelo

#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace tavelo::test {

// Renders `widget` at `scale` device pixels per point, transparent where it paints nothing.
inline QImage renderAt(QWidget& widget, qreal scale)
{
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // A masked widget renders only its mask's bounding rectangle, drawn at the target offset.
    const QRegion mask = widget.mask();
    widget.render(
        &image, mask.isEmpty() ? QPoint() : mask.boundingRect().topLeft(), {}, QWidget::DrawChildren);
    return image;
}

// A calm made-up desktop to show floating windows on: a soft gradient with two window shapes.
inline QImage desktopBackdrop(QSize size, qreal scale)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(0x3A, 0x4E, 0x7A));
    sky.setColorAt(1, QColor(0x8A, 0x5A, 0x7E));
    painter.fillRect(QRect(QPoint(), size), sky);
    const auto window = [&](QRectF r, QColor body) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.drawRoundedRect(r.translated(0, 6), 10, 10);
        painter.setBrush(body);
        painter.drawRoundedRect(r, 10, 10);
        painter.setBrush(body.darker(112));
        painter.drawRoundedRect(QRectF(r.x(), r.y(), r.width(), 30), 10, 10);
        painter.setBrush(body.darker(104));
        for (int line = 0; line < 6; ++line)
            painter.drawRoundedRect(
                QRectF(r.x() + 24, r.y() + 56 + line * 26, r.width() * (0.75 - 0.07 * (line % 3)), 12), 6, 6);
    };
    window(QRectF(size.width() * 0.08, size.height() * 0.12, size.width() * 0.5, size.height() * 0.6),
        QColor(0xF4, 0xF4, 0xF5));
    window(QRectF(size.width() * 0.45, size.height() * 0.3, size.width() * 0.45, size.height() * 0.5),
        QColor(0x26, 0x26, 0x2B));
    return image;
}

// Writes `image` as $TAVELO_ARTIFACTS_DIR/app/<name>.png when the variable is set.
inline void saveScreenshot(const QImage& image, const QString& name)
{
    const QString root = qEnvironmentVariable("TAVELO_ARTIFACTS_DIR");
    if (root.isEmpty()) return;
    const QString folder = QDir(root).filePath(QStringLiteral("app"));
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace tavelo::test

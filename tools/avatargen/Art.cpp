/*
 * Supplies the colours, outlines and pens that the layer drawings combine, measured in canvas
 * units. Lighter and darker shades come from one channel-wise blend, and the oval face outline is
 * also shrunk to give the inner face region. The path helpers return new paths and leave their
 * input alone; painting happens just in the two small wrappers at the end. Shared data is limited
 * to constant tables.
 */
#include "Art.h"

#include <QTransform>

#include <algorithm>

namespace avatargen {

QColor ink()
{
    return QColor(0x2e, 0x22, 0x2a);
}

QColor skinShade(double strength)
{
    return QColor(84, 26, 22, std::clamp(static_cast<int>(strength * 255), 0, 255));
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    // The 0.5 rounds to nearest, since the cast cuts off the fraction: 200 towards 20 at t 0.15
    // gives 173. t is not clamped; outside 0...1 a channel can leave 0...255.
    auto channel = [t](double x, double y) { return static_cast<int>(x + (y - x) * t + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
        channel(a.alpha(), b.alpha()));
}

QColor darker(const QColor& colour, double amount)
{
    // The target borrows the colour's own alpha, so transparency survives the blend.
    return mix(colour, QColor(20, 10, 15, colour.alpha()), amount);
}

QColor lighter(const QColor& colour, double amount)
{
    return mix(colour, QColor(255, 255, 255, colour.alpha()), amount);
}

const std::vector<QColor>& skinTones()
{
    static const std::vector<QColor> tones { QColor(0xfd, 0xe2, 0xcf), QColor(0xf7, 0xcf, 0xb2),
        QColor(0xee, 0xbb, 0x8e), QColor(0xe0, 0xa6, 0x76), QColor(0xc7, 0x8c, 0x60),
        QColor(0xa8, 0x6d, 0x47), QColor(0x88, 0x54, 0x34), QColor(0x64, 0x3d, 0x27) };
    return tones;
}

const std::vector<QColor>& hairColours()
{
    static const std::vector<QColor> colours {
        QColor(0x2b, 0x24, 0x28), // black
        QColor(0x4d, 0x32, 0x26), // dark brown
        QColor(0x7c, 0x4d, 0x2e), // brown
        QColor(0xa0, 0x4b, 0x2a), // auburn
        QColor(0xd6, 0x78, 0x3c), // ginger
        QColor(0xe6, 0xbf, 0x72), // blonde
        QColor(0xb8, 0xb3, 0xb1), // grey
        QColor(0x5a, 0x6c, 0xd8), // blue
        QColor(0xe0, 0x7a, 0xa6), // pink
    };
    return colours;
}

QPainterPath facePath(int shape)
{
    // Right half of the jaw per shape: first control, second control, chin corner.
    struct Jaw {
        double radiusX;
        QPointF c1;
        QPointF c2;
        QPointF chin;
    };
    static const Jaw jaws[4] = {
        { 156, { 158, 585 }, { 112, 668 }, { 22, 674 } }, // oval
        { 164, { 168, 610 }, { 128, 666 }, { 34, 668 } }, // round
        { 160, { 162, 600 }, { 150, 660 }, { 58, 670 } }, // square
        { 160, { 160, 545 }, { 86, 652 }, { 14, 678 } }, // heart
    };
    const Jaw& jaw = jaws[std::clamp(shape, 0, 3)];
    const double rx = jaw.radiusX;
    QPainterPath path;
    path.moveTo(centreX - rx, skullY);
    // The negative sweep runs clockwise from the left end over the top to the right end, where the
    // jaw continues.
    path.arcTo(QRectF(centreX - rx, skullY - skullRadiusY, 2 * rx, 2 * skullRadiusY), 180, -180);
    // Jaw x values are offsets from centreX, but y values are canvas positions. The left half
    // negates x and takes the controls in reverse order.
    path.cubicTo(centreX + jaw.c1.x(), jaw.c1.y(), centreX + jaw.c2.x(), jaw.c2.y(), centreX + jaw.chin.x(),
        jaw.chin.y());
    path.quadTo(centreX, jaw.chin.y() + 8, centreX - jaw.chin.x(), jaw.chin.y());
    path.cubicTo(centreX - jaw.c2.x(), jaw.c2.y(), centreX - jaw.c1.x(), jaw.c1.y(), centreX - rx, skullY);
    path.closeSubpath();
    return path;
}

QPainterPath innerFace()
{
    QTransform shrink;
    // These calls act on a point in reverse order: skull centre to the origin, scale, then back.
    // Shape 0 has the smallest radiusX, and 156 * 0.95 leaves a half width of about 148.
    shrink.translate(centreX, skullY);
    shrink.scale(0.95, 0.985);
    shrink.translate(-centreX, -skullY);
    return shrink.map(facePath(0));
}

QPainterPath mirrored(const QPainterPath& path)
{
    QTransform flip;
    flip.translate(2 * centreX, 0);
    flip.scale(-1, 1);
    return flip.map(path);
}

QPainterPath ellipse(double x, double y, double radiusX, double radiusY)
{
    QPainterPath path;
    path.addEllipse(QPointF(x, y), radiusX, radiusY);
    return path;
}

QPainterPath circle(double x, double y, double radius)
{
    return ellipse(x, y, radius, radius);
}

QPainterPath stroked(const QPainterPath& path, double width, Qt::PenCapStyle cap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Merges overlaps in the stroke outline, so a later union or odd-even fill leaves no holes.
    return stroker.createStroke(path).simplified();
}

QPen inkPen(double width, const QColor& colour)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void fillPath(QPainter& painter, const QPainterPath& path, const QColor& colour)
{
    painter.fillPath(path, colour);
}

void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen)
{
    painter.strokePath(path, pen);
}

} // namespace avatargen

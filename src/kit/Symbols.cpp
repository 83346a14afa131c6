/*
 * Draws named symbols as vector paths and wraps them as icons. A table maps each name to a
 * function that draws on a 24-unit grid, with y growing downwards, through a Glyph that holds the
 * painter, colour and stroke width. paintSymbol() is where drawing happens: it looks the name up,
 * scales the grid to the target box and runs the function. Icons made by kitIcon() come back to it
 * through SymbolIconEngine, which resolves its colour token at paint time. An unknown name draws
 * nothing and makes a null icon.
 */
#include "kit/Symbols.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace tavelo {

namespace {

// Draws one glyph on the 24-unit grid: stroked outlines in the pen's width, filled shapes in the
// same colour.
class Glyph {
public:
    // Keeps a reference to the painter, so a Glyph must not outlive it; paintSymbol() creates one
    // per call on its stack.
    Glyph(QPainter& painter, QColor color, qreal strokeWidth)
        : painter_(painter)
        , color_(color)
        , width_(strokeWidth)
    {
    }

    // Lets a glyph cut a gap as wide as the strokes, as checkmark.circle.fill does.
    qreal width() const { return width_; }

    void stroke(const QPainterPath& path, Qt::PenStyle style = Qt::SolidLine)
    {
        QPen pen(color_, width_, style, Qt::RoundCap, Qt::RoundJoin);
        // Dash lengths count in pen widths. Round caps add half a width at both ends of a dash, so
        // 1.6 on and 1.9 off looks like 2.6 on and 0.9 off.
        if (style == Qt::DashLine) pen.setDashPattern({ 1.6, 1.9 });
        painter_.strokePath(path, pen);
    }
    void fill(const QPainterPath& path) { painter_.fillPath(path, color_); }

    void line(qreal x1, qreal y1, qreal x2, qreal y2)
    {
        QPainterPath path({ x1, y1 });
        path.lineTo(x2, y2);
        stroke(path);
    }
    void polyline(std::initializer_list<QPointF> points)
    {
        // One path for the whole run, so the corners get the pen's round join instead of separate
        // line ends.
        QPainterPath path;
        bool first = true;
        for (QPointF p : points) {
            if (first)
                path.moveTo(p);
            else
                path.lineTo(p);
            first = false;
        }
        stroke(path);
    }
    void circle(qreal cx, qreal cy, qreal r) { stroke(circlePath(cx, cy, r)); }
    void disc(qreal cx, qreal cy, qreal r) { fill(circlePath(cx, cy, r)); }
    void roundRect(qreal x, qreal y, qreal w, qreal h, qreal r) { stroke(roundRectPath(x, y, w, h, r)); }

    static QPainterPath circlePath(qreal cx, qreal cy, qreal r)
    {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        return path;
    }
    static QPainterPath roundRectPath(qreal x, qreal y, qreal w, qreal h, qreal r)
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), r, r);
        return path;
    }
    // Two strokes meeting at `tip`, opening back against `direction` (grid units).
    void arrowHead(QPointF tip, QPointF direction, qreal size = 4.5)
    {
        const qreal length = std::hypot(direction.x(), direction.y());
        // Scaled to length 1 so that `size` alone sets the barbs' length. The direction must not
        // be (0, 0), which would divide by zero.
        const QPointF d = direction / length;
        const qreal a = 40.0 * std::numbers::pi / 180.0;
        const auto rotated = [&](qreal angle) {
            return QPointF(d.x() * std::cos(angle) - d.y() * std::sin(angle),
                d.x() * std::sin(angle) + d.y() * std::cos(angle));
        };
        // For a tip at (0, 0), direction (1, 0) and size 4.5, the barbs end near (-3.45, -2.89)
        // and (-3.45, 2.89): behind the tip, 40 degrees to either side.
        polyline({ tip - rotated(a) * size, tip, tip - rotated(-a) * size });
    }
    // A four-pointed star with concave sides.
    void star(qreal cx, qreal cy, qreal r)
    {
        QPainterPath path({ cx, cy - r });
        // The control points lie close to the centre and pull the sides inwards. With r = 7.5 they
        // are 1.35 off it on both axes; a larger factor makes a fatter star.
        const qreal k = r * 0.18;
        path.quadTo(cx + k, cy - k, cx + r, cy);
        path.quadTo(cx + k, cy + k, cx, cy + r);
        path.quadTo(cx - k, cy + k, cx - r, cy);
        path.quadTo(cx - k, cy - k, cx, cy - r);
        fill(path);
    }
    void chevron(QPointF a, QPointF b, QPointF c) { polyline({ a, b, c }); }

private:
    QPainter& painter_;
    QColor color_;
    qreal width_;
};

using GlyphFn = std::function<void(Glyph&)>;

// Shared by the plain, plus and minus magnifiers, which put their signs around the lens centre at
// (10.5, 10.5).
void magnifier(Glyph& g)
{
    g.circle(10.5, 10.5, 6.5);
    g.line(15.3, 15.3, 20, 20);
}

void arrowUturn(Glyph& g, bool forward)
{
    // Mirrors x about the grid's middle for the forward arrow: 4.5 becomes 19.5. The code below is
    // written for the backward one.
    const auto x = [forward](qreal v) { return forward ? 24 - v : v; };
    QPainterPath path({ x(4.5), 9.5 });
    path.lineTo(x(14.5), 9.5);
    // The arc can't go through x(), because mirroring also reverses its sweep. Qt counts angles
    // counter-clockwise from three o'clock, so both arcs start at the top; +180 bends round the
    // left side and -180 round the right.
    if (forward)
        path.arcTo(QRectF(24 - 19.5, 9.5, 10, 10), 90, 180);
    else
        path.arcTo(QRectF(9.5, 9.5, 10, 10), 90, -180);
    path.lineTo(x(10), 19.5);
    g.stroke(path);
    g.polyline({ { x(8.5), 5.5 }, { x(4.5), 9.5 }, { x(8.5), 13.5 } });
}

void diagonalArrow(Glyph& g, int dx, int dy)
{
    // The tip lies toward (dx, dy); both are ±1.
    const QPointF tip(12 + 6 * dx, 12 + 6 * dy);
    const QPointF tail(12 - 6 * dx, 12 - 6 * dy);
    g.line(tail.x(), tail.y(), tip.x(), tip.y());
    // The barbs run 8 units back from the tip along the two axes. For (1, -1) the tip is (18, 6)
    // and the barbs end at (10, 6) and (18, 14).
    g.polyline({ { tip.x() - 8 * dx, tip.y() }, tip, { tip.x(), tip.y() - 8 * dy } });
}

void eye(Glyph& g)
{
    // The curves don't reach their control points at y = 6 and 18: the lids peak at 7.5 and 16.5,
    // which leaves 1.5 units around the iris of radius 3.
    QPainterPath outline({ 2.5, 12 });
    outline.cubicTo(5.5, 6, 18.5, 6, 21.5, 12);
    outline.cubicTo(18.5, 18, 5.5, 18, 2.5, 12);
    g.stroke(outline);
    g.circle(12, 12, 3);
}

// The table is built on the first call and shared from then on. A std::map keeps one entry per
// key, so a repeated name would be dropped silently, and it iterates in sorted order, which
// symbolNames() passes on.
const std::map<QString, GlyphFn>& glyphTable()
{
    static const std::map<QString, GlyphFn> table {
        { QStringLiteral("arrow.counterclockwise"),
            [](Glyph& g) {
                const QRectF ring(4, 4, 16, 16);
                QPainterPath arc;
                // arcMoveTo() starts the path on the ring itself; without it arcTo() would draw a
                // line from the origin first. Sweeping 300 degrees clockwise from 110 leaves a
                // 60-degree gap at the upper left.
                arc.arcMoveTo(ring, 110);
                arc.arcTo(ring, 110, -300);
                g.stroke(arc);
                // The head sits on the arc's start and points the counter-clockwise way.
                const qreal a = 110 * std::numbers::pi / 180;
                // The sine is subtracted because angles turn upwards while y grows downwards. At
                // 110 degrees the start lies near (9.26, 4.48).
                const QPointF start(12 + 8 * std::cos(a), 12 - 8 * std::sin(a));
                g.arrowHead(start, { -std::sin(a), -std::cos(a) }, 4);
            } },
        { QStringLiteral("arrow.down.circle"),
            [](Glyph& g) {
                g.circle(12, 12, 9);
                g.line(12, 7.5, 12, 16.5);
                g.polyline({ { 8.2, 12.7 }, { 12, 16.5 }, { 15.8, 12.7 } });
            } },
        { QStringLiteral("arrow.down.left"), [](Glyph& g) { diagonalArrow(g, -1, 1); } },
        { QStringLiteral("arrow.down.right"), [](Glyph& g) { diagonalArrow(g, 1, 1); } },
        { QStringLiteral("arrow.down.to.line"),
            [](Glyph& g) {
                g.line(12, 3.5, 12, 15.5);
                g.polyline({ { 6.5, 10 }, { 12, 15.5 }, { 17.5, 10 } });
                g.line(5, 20, 19, 20);
            } },
        { QStringLiteral("arrow.up.left"), [](Glyph& g) { diagonalArrow(g, -1, -1); } },
        { QStringLiteral("arrow.up.right"), [](Glyph& g) { diagonalArrow(g, 1, -1); } },
        { QStringLiteral("arrow.uturn.backward"), [](Glyph& g) { arrowUturn(g, false); } },
        { QStringLiteral("arrow.uturn.forward"), [](Glyph& g) { arrowUturn(g, true); } },
        { QStringLiteral("bubble.left"),
            [](Glyph& g) {
                QPainterPath body = Glyph::roundRectPath(3, 4, 18, 13, 4.5);
                QPainterPath tail({ 6, 15 });
                tail.lineTo(5.5, 20.5);
                tail.lineTo(11, 16);
                tail.closeSubpath();
                // The tail starts inside the body, so the two are merged before stroking;
                // otherwise the edges where they overlap would show as lines.
                g.stroke(body.united(tail).simplified());
            } },
        { QStringLiteral("checkmark"),
            [](Glyph& g) {
                g.polyline({ { 5, 12.5 }, { 9.8, 17.3 }, { 19, 7 } });
            } },
        { QStringLiteral("checkmark.circle.fill"),
            [](Glyph& g) {
                QPainterPath check({ 7.5, 12.3 });
                check.lineTo(10.7, 15.5);
                check.lineTo(16.5, 8.8);
                // The check is turned into an outline and cut out of the disc, so the background
                // shows through it and no second colour is needed. The cut widens with the
                // symbol's weight.
                QPainterPathStroker stroker;
                stroker.setWidth(g.width());
                stroker.setCapStyle(Qt::RoundCap);
                stroker.setJoinStyle(Qt::RoundJoin);
                g.fill(Glyph::circlePath(12, 12, 10).subtracted(stroker.createStroke(check)));
            } },
        { QStringLiteral("chevron.down"),
            [](Glyph& g) {
                g.chevron({ 6, 9 }, { 12, 15 }, { 18, 9 });
            } },
        { QStringLiteral("chevron.left"),
            [](Glyph& g) {
                g.chevron({ 15, 6 }, { 9, 12 }, { 15, 18 });
            } },
        { QStringLiteral("chevron.right"),
            [](Glyph& g) {
                g.chevron({ 9, 6 }, { 15, 12 }, { 9, 18 });
            } },
        { QStringLiteral("chevron.up"),
            [](Glyph& g) {
                g.chevron({ 6, 15 }, { 12, 9 }, { 18, 15 });
            } },
        { QStringLiteral("chevron.up.chevron.down"),
            [](Glyph& g) {
                g.chevron({ 7.5, 9.5 }, { 12, 5 }, { 16.5, 9.5 });
                g.chevron({ 7.5, 14.5 }, { 12, 19 }, { 16.5, 14.5 });
            } },
        { QStringLiteral("circle"), [](Glyph& g) { g.circle(12, 12, 9); } },
        { QStringLiteral("circle.lefthalf.filled"),
            [](Glyph& g) {
                g.circle(12, 12, 9);
                QPainterPath half({ 12, 3 });
                // From the top, 180 degrees counter-clockwise covers the left half; closing the
                // path adds the straight edge down the middle.
                half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
                half.closeSubpath();
                g.fill(half);
            } },
        { QStringLiteral("cpu"),
            [](Glyph& g) {
                g.roundRect(6, 6, 12, 12, 2);
                g.roundRect(9.5, 9.5, 5, 5, 0.8);
                // Each position gives one pin per side, eight in all. 9.5 and 14.5 lie evenly
                // about 12, so the same number serves for x and y.
                for (qreal p : { 9.5, 14.5 }) {
                    g.line(p, 2.8, p, 6);
                    g.line(p, 18, p, 21.2);
                    g.line(2.8, p, 6, p);
                    g.line(18, p, 21.2, p);
                }
            } },
        { QStringLiteral("display"),
            [](Glyph& g) {
                g.roundRect(2.5, 4, 19, 12.5, 2);
                g.line(12, 16.5, 12, 20);
                g.line(8.5, 20, 15.5, 20);
            } },
        { QStringLiteral("doc.text"),
            [](Glyph& g) {
                QPainterPath page({ 13.5, 3 });
                page.lineTo(7, 3);
                page.quadTo(5, 3, 5, 5);
                page.lineTo(5, 19);
                page.quadTo(5, 21, 7, 21);
                page.lineTo(17, 21);
                page.quadTo(19, 21, 19, 19);
                page.lineTo(19, 8.5);
                // Closing runs from (19, 8.5) to the start at (13.5, 3), which cuts the corner off
                // diagonally; the polyline below adds the folded flap.
                page.closeSubpath();
                g.stroke(page);
                g.polyline({ { 13.5, 3 }, { 13.5, 8.5 }, { 19, 8.5 } });
                g.line(8.5, 12.5, 15.5, 12.5);
                g.line(8.5, 16.5, 15.5, 16.5);
            } },
        { QStringLiteral("eye"), [](Glyph& g) { eye(g); } },
        { QStringLiteral("eye.slash"),
            [](Glyph& g) {
                eye(g);
                g.line(4, 4, 20, 20);
            } },
        { QStringLiteral("folder"),
            [](Glyph& g) {
                QPainterPath path({ 3, 17.5 });
                path.lineTo(3, 6.5);
                path.quadTo(3, 5, 4.5, 5);
                path.lineTo(9.2, 5);
                path.lineTo(11.2, 7.5);
                path.lineTo(19.5, 7.5);
                path.quadTo(21, 7.5, 21, 9);
                path.lineTo(21, 17.5);
                path.quadTo(21, 19, 19.5, 19);
                path.lineTo(4.5, 19);
                path.quadTo(3, 19, 3, 17.5);
                g.stroke(path);
            } },
        { QStringLiteral("globe"),
            [](Glyph& g) {
                g.circle(12, 12, 9);
                QPainterPath meridian;
                meridian.addEllipse(QPointF(12, 12), 4, 9);
                g.stroke(meridian);
                g.line(3, 12, 21, 12);
            } },
        { QStringLiteral("largecircle.fill.circle"),
            [](Glyph& g) {
                g.circle(12, 12, 9);
                g.disc(12, 12, 5);
            } },
        { QStringLiteral("macwindow"),
            [](Glyph& g) {
                g.roundRect(3, 4.5, 18, 15, 2.5);
                g.line(3, 9, 21, 9);
                for (qreal x : { 6.0, 8.6, 11.2 })
                    g.disc(x, 6.75, 0.85);
            } },
        { QStringLiteral("magnifyingglass"), [](Glyph& g) { magnifier(g); } },
        { QStringLiteral("mic"),
            [](Glyph& g) {
                g.stroke(Glyph::roundRectPath(9, 3, 6, 11, 3));
                QPainterPath cup({ 5.5, 11 });
                // From the left end through the bottom to the right end. The lowest point is y =
                // 17.5, where the stand begins.
                cup.arcTo(QRectF(5.5, 4.5, 13, 13), 180, 180);
                g.stroke(cup);
                g.line(12, 17.5, 12, 21);
                g.line(8.5, 21, 15.5, 21);
            } },
        { QStringLiteral("minus.magnifyingglass"),
            [](Glyph& g) {
                magnifier(g);
                g.line(7.8, 10.5, 13.2, 10.5);
            } },
        { QStringLiteral("moon"),
            [](Glyph& g) {
                const QPainterPath disc = Glyph::circlePath(12, 12.5, 8.5);
                const QPainterPath bite = Glyph::circlePath(17, 7.5, 7);
                // The crescent is what remains of the disc once the overlapping circle is taken
                // away. Stroking the result outlines both curves as one shape.
                g.stroke(disc.subtracted(bite).simplified());
            } },
        { QStringLiteral("pause.fill"),
            [](Glyph& g) {
                g.fill(Glyph::roundRectPath(6, 4.5, 4.2, 15, 1.2));
                g.fill(Glyph::roundRectPath(13.8, 4.5, 4.2, 15, 1.2));
            } },
        { QStringLiteral("photo"),
            [](Glyph& g) {
                g.stroke(Glyph::roundRectPath(3, 4.5, 18, 15, 2.5));
                g.circle(8.5, 9.5, 1.6);
                g.polyline({ { 3.5, 17 }, { 9, 12.5 }, { 13, 15.5 }, { 16, 13 }, { 20.5, 16.5 } });
            } },
        { QStringLiteral("play.fill"),
            [](Glyph& g) {
                QPainterPath triangle({ 7.5, 5 });
                triangle.lineTo(19, 12);
                triangle.lineTo(7.5, 19);
                triangle.closeSubpath();
                g.fill(triangle);
                g.stroke(triangle); // rounds the corners
            } },
        { QStringLiteral("play.rectangle.on.rectangle"),
            [](Glyph& g) {
                g.roundRect(3, 8.5, 14, 11.5, 2);
                // An open path that starts on the front rectangle's top edge and ends on its right
                // edge at x = 17. The hidden corner is never drawn, so nothing has to be erased.
                QPainterPath back({ 7, 8.5 });
                back.lineTo(7, 6);
                back.quadTo(7, 4.5, 8.5, 4.5);
                back.lineTo(19.5, 4.5);
                back.quadTo(21, 4.5, 21, 6);
                back.lineTo(21, 14.5);
                back.quadTo(21, 16, 19.5, 16);
                back.lineTo(17, 16);
                g.stroke(back);
                QPainterPath triangle({ 8.5, 11.5 });
                triangle.lineTo(12.8, 14.25);
                triangle.lineTo(8.5, 17);
                triangle.closeSubpath();
                g.fill(triangle);
            } },
        { QStringLiteral("plus"),
            [](Glyph& g) {
                g.line(12, 5, 12, 19);
                g.line(5, 12, 19, 12);
            } },
        { QStringLiteral("plus.magnifyingglass"),
            [](Glyph& g) {
                magnifier(g);
                g.line(7.8, 10.5, 13.2, 10.5);
                g.line(10.5, 7.8, 10.5, 13.2);
            } },
        { QStringLiteral("record.circle"),
            [](Glyph& g) {
                g.circle(12, 12, 9);
                g.disc(12, 12, 4.5);
            } },
        { QStringLiteral("rectangle.dashed"),
            [](Glyph& g) { g.stroke(Glyph::roundRectPath(3, 5, 18, 14, 2), Qt::DashLine); } },
        { QStringLiteral("scissors"),
            [](Glyph& g) {
                g.circle(6.5, 6.5, 2.8);
                g.circle(6.5, 17.5, 2.8);
                g.line(8.8, 8.2, 20, 17.5);
                g.line(8.8, 15.8, 20, 6.5);
            } },
        { QStringLiteral("sparkles"),
            [](Glyph& g) {
                g.star(10, 13.5, 7.5);
                g.star(18, 5.5, 3.5);
                g.star(18.5, 18.5, 2.5);
            } },
        { QStringLiteral("speaker.wave.2"),
            [](Glyph& g) {
                QPainterPath body({ 3.5, 9.5 });
                body.lineTo(7, 9.5);
                body.lineTo(11.5, 5.5);
                body.lineTo(11.5, 18.5);
                body.lineTo(7, 14.5);
                body.lineTo(3.5, 14.5);
                body.closeSubpath();
                g.stroke(body);
                for (qreal r : { 4.0, 7.5 }) {
                    QPainterPath wave;
                    // Both waves are centred on the speaker's mouth at (11.5, 12) and span 45
                    // degrees above and below the horizontal; the inner one crosses it at x =
                    // 15.5.
                    const QRectF ring(11.5 - r, 12 - r, 2 * r, 2 * r);
                    wave.arcMoveTo(ring, 45);
                    wave.arcTo(ring, 45, -90);
                    g.stroke(wave);
                }
            } },
        { QStringLiteral("stop.fill"), [](Glyph& g) { g.fill(Glyph::roundRectPath(5, 5, 14, 14, 2.5)); } },
        { QStringLiteral("sun.max"),
            [](Glyph& g) {
                g.circle(12, 12, 4);
                // Eight rays, 45 degrees apart, from 7 to 9.5 units out, clear of the disc of
                // radius 4.
                for (int i = 0; i < 8; ++i) {
                    const qreal a = i * std::numbers::pi / 4;
                    g.line(12 + 7 * std::cos(a), 12 + 7 * std::sin(a), 12 + 9.5 * std::cos(a),
                        12 + 9.5 * std::sin(a));
                }
            } },
        { QStringLiteral("trash"),
            [](Glyph& g) {
                g.line(3.5, 6.5, 20.5, 6.5);
                g.polyline({ { 9, 6.5 }, { 9, 4 }, { 15, 4 }, { 15, 6.5 } });
                // Left open at the top, where the lid's line at y = 6.5 closes the shape.
                QPainterPath bin({ 6, 6.5 });
                bin.lineTo(7, 19);
                bin.quadTo(7.15, 20.5, 8.6, 20.5);
                bin.lineTo(15.4, 20.5);
                bin.quadTo(16.85, 20.5, 17, 19);
                bin.lineTo(18, 6.5);
                g.stroke(bin);
                g.line(10, 10.5, 10, 16.5);
                g.line(14, 10.5, 14, 16.5);
            } },
        { QStringLiteral("video"),
            [](Glyph& g) {
                g.roundRect(2.5, 6.5, 13, 11, 2.5);
                // Open on the left, where the camera body's right edge at 2.5 + 13 = 15.5 already
                // forms the side.
                QPainterPath lens({ 15.5, 10.5 });
                lens.lineTo(21, 7.5);
                lens.lineTo(21, 16.5);
                lens.lineTo(15.5, 13.5);
                g.stroke(lens);
            } },
        { QStringLiteral("wand.and.stars"),
            [](Glyph& g) {
                g.line(4, 20, 14.5, 9.5);
                g.star(17.5, 6.5, 4);
                g.star(9, 4.5, 2.2);
                g.star(19.5, 14.5, 2.2);
            } },
        { QStringLiteral("waveform"),
            [](Glyph& g) {
                // Bars of a sound's level, tallest in the middle.
                const qreal heights[] = { 4, 9, 15, 10, 5 };
                for (int i = 0; i < 5; ++i) {
                    // Bars stand at 4, 8, 12, 16 and 20, centred on y = 12; the middle one, 15
                    // high, runs from 4.5 to 19.5.
                    const qreal x = 4 + 4 * i;
                    g.line(x, 12 - heights[i] / 2, x, 12 + heights[i] / 2);
                }
            } },
        { QStringLiteral("xmark"),
            [](Glyph& g) {
                g.line(6, 6, 18, 18);
                g.line(18, 6, 6, 18);
            } },
    };
    return table;
}

// Widths are in grid units, so they scale with the symbol. Weights between two named steps take
// the heavier step's width, and anything above DemiBold gets 2.6.
qreal strokeWidthFor(QFont::Weight weight)
{
    if (weight <= QFont::Light) return 1.5;
    if (weight <= QFont::Normal) return 1.8;
    if (weight <= QFont::Medium) return 2.0;
    if (weight <= QFont::DemiBold) return 2.3;
    return 2.6;
}

// Holds a name, a token and a weight instead of pixels, so an icon is drawn sharply at whatever
// size is asked for and in the token's colour at that moment.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, Token token, QFont::Weight weight)
        : name_(std::move(name))
        , token_(token)
        , weight_(weight)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The largest centred square keeps the symbol undistorted: a 30 × 20 rectangle gives a
        // 20-unit box moved 5 to the right.
        const qreal side = std::min(rect.width(), rect.height());
        const QRectF box(
            rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        // Disabled icons fade to 0.45, the same factor the kit's own controls use; the other modes
        // look alike and the on/off state is ignored.
        paintSymbol(*painter, name_, box, kColor(token_, mode == QIcon::Disabled ? 0.45 : 1.0), weight_);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` is in device pixels here; the picture is drawn in points at `scale`.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size);
        // Set before the painter opens, so that painting is in points: 32 × 32 pixels at scale 2
        // are painted as a 16 × 16 rectangle.
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined, so it is cleared before the symbol goes on top.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), (QSizeF(size) / scale).toSize()), mode, state);
        return pixmap;
    }
    // The caller owns the copy. A field added to this class has to be passed on here too, or
    // copied icons would lose it.
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, token_, weight_); }
    QString key() const override { return QStringLiteral("tavelo-symbol"); }
    // Makes QIcon::isNull() true for a name the table doesn't have.
    bool isNull() override { return !hasSymbol(name_); }

private:
    QString name_;
    Token token_;
    QFont::Weight weight_;
};

} // namespace

QStringList symbolNames()
{
    QStringList names;
    for (const auto& [name, glyph] : glyphTable())
        names << name;
    return names;
}

bool hasSymbol(const QString& name)
{
    return glyphTable().count(name) > 0;
}

qreal symbolSide(qreal pointSize)
{
    // The box is a fifth larger than the point size, in whole points: 9 gives 10.8, rounded to 11.
    // Callers size their layout with this, so it never falls below 1.
    return std::max<qreal>(1, std::round(pointSize * 1.2));
}

void paintSymbol(
    QPainter& painter, const QString& name, const QRectF& box, const QColor& color, QFont::Weight weight)
{
    const auto found = glyphTable().find(name);
    // The empty-box test also keeps zero scales away from the painter.
    if (found == glyphTable().end() || box.isEmpty()) return;
    // The translation, scale and antialiasing hint set below are undone by restore(), so the
    // caller's painter comes back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The axes scale separately, so a box that isn't square stretches the symbol and its strokes.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    // Thin glyphs at small sizes would fall below a pixel; keep strokes at least one point wide.
    const qreal minimum = 24.0 / std::max<qreal>(1, box.width());
    // In an 11-point box the minimum is 24 / 11, about 2.18 units: a Normal stroke of 1.8 is
    // raised to it, while a DemiBold one of 2.3 stays.
    Glyph glyph(painter, color, std::max(strokeWidthFor(weight), minimum));
    found->second(glyph);
    painter.restore();
}

QIcon kitIcon(const QString& symbolName, Token token, QFont::Weight weight)
{
    // QIcon takes ownership of the engine. The name isn't checked here; an unknown one shows up as
    // a null icon.
    return QIcon(new SymbolIconEngine(symbolName, token, weight));
}

} // namespace tavelo

// Hair: 12 short and 12 long shapes in the shared hair colours. Numbers 18...30 and 49...58 are the
// long, female-looking styles; the others are short.
//
// Each style is a hair mass minus a "window" where the face shows through (the forehead below the
// hairline, and the neck for long hair). The layer is drawn over the eyes and brows, so fringes
// stop above the brows.

#include "Art.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>

namespace avatargen {

namespace {

// shortStyle and longStyle fill this in by position, so the field order is part of how they work:
// mass, window, detail, opacity, detailOnSkin. Both paths use the drawing's absolute coordinates,
// where y grows downwards, so a smaller y is higher on the head.
struct Style {
    QPainterPath mass;
    QPainterPath window;
    // Extra strands, partings and shine, drawn in the hair colour's shades over the hair.
    std::function<void(QPainter&, const QColor&)> detail;
    // Covers the detail strokes as well as the fill, because drawHair sets it once before both. A
    // value below 1 lets the layer underneath show through.
    double opacity = 1.0;
    // Whether the detail may paint outside the hair (shine on a bald crown).
    bool detailOnSkin = false;
};

// The upper part of an ellipse around the skull, down to `bottom`.
QPainterPath cap(double top, double radiusX, double bottom, double centreY = skullY)
{
    // The vertical radius is derived so that the ellipse just touches `top`. For the bob, top 226
    // and centre 450 give 224, so the full ellipse would span 226 to 674 before the cut at 640.
    // `top` must lie above `centreY` to leave a positive radius.
    const double radiusY = centreY - top;
    QPainterPath shape = ellipse(centreX, centreY, radiusX, radiusY);
    QPainterPath keep;
    // The rectangle starts at y 0, so `bottom` can be passed directly as its height.
    keep.addRect(QRectF(0, 0, 1000, bottom));
    return shape.intersected(keep);
}

// A curly outline: the shape grown by a ring of circles along its edge.
QPainterPath bumpy(const QPainterPath& shape, double radius, double spacing = 1.25)
{
    QPainterPath result = shape;
    const double length = shape.length();
    // `spacing` is measured in radii: the default of 1.25 puts centres 1.25 radii apart, and below
    // 2 neighbouring circles overlap without gaps. Radius 30 with spacing 1.3 asks for a circle
    // every 39 units. The minimum of 8 keeps a very short outline from ending up with too few
    // bumps.
    const int count = std::max(8, static_cast<int>(length / (radius * spacing)));
    for (int i = 0; i < count; ++i) {
        // Dividing by `count` while `i` stays below it stops short of 100 percent, which on a
        // closed outline is the starting point again and would get a second circle.
        const QPointF point = shape.pointAtPercent(static_cast<double>(i) / count);
        result = result.united(circle(point.x(), point.y(), radius));
    }
    return result.simplified();
}

// Everything below an open hairline path running from the left temple to the right one.
QPainterPath below(const QPainterPath& hairline)
{
    // The hairline itself becomes the top edge of the region, so it has to be one open path drawn
    // from left to right. Drawn the other way, the sides added below would cross each other.
    QPainterPath region = hairline;
    const QPointF end = hairline.currentPosition();
    const QPointF start = hairline.pointAtPercent(0);
    // Stepping 200 units outwards at temple height keeps the region wider than the hairline, so
    // below the temples it is not the hairline's width that limits the window. For the high
    // hairline, which runs from x 306 to 624, the region spans x 106 to 824 down to y 1000.
    region.lineTo(end.x() + 200, end.y());
    region.lineTo(end.x() + 200, 1000);
    region.lineTo(start.x() - 200, 1000);
    region.lineTo(start.x() - 200, start.y());
    region.closeSubpath();
    return region;
}

// Intersecting with innerFace() confines the opening to the face, so hair beside the cheeks stays
// even though below() reaches far past both temples.
QPainterPath faceWindow(const QPainterPath& hairline)
{
    return innerFace().intersected(below(hairline));
}

// The neck and chest between long hair falling behind the shoulders.
QPainterPath neckWindow()
{
    QPainterPath neck;
    // The upright strip clears the throat and the trapezoid below widens the gap from 106 units at
    // y 740 to 250 at y 1000, which leaves the hair parted over the chest.
    neck.addRect(QRectF(412, 600, 106, 400));
    QPainterPath chest;
    chest.moveTo(340, 1000);
    chest.lineTo(412, 740);
    chest.lineTo(518, 740);
    chest.lineTo(590, 1000);
    chest.closeSubpath();
    return neck.united(chest);
}

// The plain hairline shared by most short styles and the tied-up long ones. It peaks at y 326 in
// the middle and comes down to y 480 at both temples.
QPainterPath highHairline()
{
    QPainterPath path;
    path.moveTo(306, 480);
    path.cubicTo(314, 370, 370, 328, 465, 326);
    path.cubicTo(560, 328, 616, 370, 624, 480);
    return path;
}

// The corners at x 400 and 530 rise to y 312 while the middle hangs down to y 340, which leaves a
// peak of hair 28 units deep between two bare corners.
QPainterPath recedingHairline()
{
    QPainterPath path;
    path.moveTo(306, 470);
    path.cubicTo(312, 360, 360, 300, 400, 312);
    path.cubicTo(430, 330, 440, 340, 465, 340);
    path.cubicTo(490, 340, 500, 330, 530, 312);
    path.cubicTo(570, 300, 618, 360, 624, 470);
    return path;
}

// A fringe swept from a parting on the right down towards the left temple.
QPainterPath sweptHairline(double depth)
{
    QPainterPath path;
    path.moveTo(306, 470);
    // `depth` lowers the left part of the fringe, while the high point at (560, 300) and both
    // temples stay put. A depth of 20 puts the point at x 380 on y 368, and a depth of 40 puts it
    // on y 376.
    path.cubicTo(316, 400 - depth * 0.2, 340, 370 + depth * 0.3, 380, 360 + depth * 0.4);
    path.cubicTo(440, 346 + depth * 0.2, 520, 310, 560, 300);
    path.cubicTo(600, 320, 620, 380, 624, 470);
    return path;
}

// `y` is the fringe's lower edge at its two corners, x 350 and 580. The middle is slightly higher:
// a quadratic curve rises half as far as its control point, so the 14 units here lift it by 7,
// from 398 to 391 for the bob.
QPainterPath bangsHairline(double y)
{
    QPainterPath path;
    path.moveTo(306, 520);
    path.cubicTo(310, 440, 318, y, 350, y);
    path.quadTo(465, y - 14, 580, y);
    path.cubicTo(612, y, 620, 440, 624, 520);
    return path;
}

QPainterPath middlePartHairline()
{
    QPainterPath path;
    path.moveTo(312, 560);
    path.cubicTo(316, 400, 390, 324, 458, 320);
    // These two short lines leave a tip of hair hanging 6 units into the forehead at x 465,
    // marking the parting. Styles using this hairline draw their parting strand at the same x,
    // ending at y 318 just above the tip.
    path.lineTo(465, 326);
    path.lineTo(472, 320);
    path.cubicTo(540, 324, 614, 400, 618, 560);
    return path;
}

// A long mass hanging from the crown to `bottom`, wider than the shoulders' tops.
QPainterPath longMass(double top, double radiusX, double bottom, double spread)
{
    QPainterPath body;
    body.moveTo(centreX - radiusX, skullY);
    // `spread` flares the sides as they fall, and the corners tuck back in by 10. With radius 184
    // and spread 14, the corners end 188 units from the centre line.
    body.cubicTo(centreX - radiusX - spread * 0.5, 600, centreX - radiusX - spread, bottom - 60,
        centreX - radiusX - spread + 10, bottom);
    body.quadTo(centreX - radiusX + 40, bottom + 16, centreX - 90, bottom - 20);
    // The mass is solid across the middle, so a style using it has to add neckWindow() to its
    // window or the hair would hide the throat and the shirt.
    body.lineTo(centreX + 90, bottom - 20);
    body.quadTo(centreX + radiusX - 40, bottom + 16, centreX + radiusX + spread - 10, bottom);
    body.cubicTo(centreX + radiusX + spread, bottom - 60, centreX + radiusX + spread * 0.5, 600,
        centreX + radiusX, skullY);
    body.closeSubpath();
    // The cap is widest at skullY, exactly where the body starts with the same radius, so the
    // sides meet without a step. Reaching one unit further down makes the two shapes overlap, so
    // the union has no seam.
    return body.united(cap(top, radiusX, skullY + 1));
}

// A quadratic curve passes halfway towards its control point and does not touch it. From y 282
// through a control at 262 to 268, the middle of the stroke lies at y 268.5, so a control point
// must overshoot the height wanted.
QPainterPath arc(QPointF from, QPointF control, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.quadTo(control, to);
    return path;
}

// Dark hair, below 80 on Qt's 0 to 255 lightness scale, gets a weaker highlight so that the gloss
// does not look like a grey streak.
void shine(QPainter& painter, const QColor& colour, const QPainterPath& path, double width = 10)
{
    strokePath(painter, path, inkPen(width, lighter(colour, colour.lightness() < 80 ? 0.22 : 0.3)));
}

void strand(QPainter& painter, const QColor& colour, const QPainterPath& path, double width = 7)
{
    strokePath(painter, path, inkPen(width, darker(colour, 0.28)));
}

// Takes 0 to 11, with 11 served by the default branch. The detail lambdas capture nothing and
// receive the painter and colour when called, so they stay valid after this function has returned.
// Their strokes use fixed coordinates, so moving a mass or hairline means moving its strokes by
// hand.
Style shortStyle(int shape)
{
    switch (shape) {
    case 0: // short crop
        return { cap(244, 174, 468), faceWindow(highHairline()), [](QPainter& p, const QColor& c) {
                    shine(p, c, arc({ 400, 282 }, { 440, 262 }, { 500, 268 }));
                } };
    case 1: { // side part with volume
        // The extra ellipse is off centre to the right, spanning x 385 to 625 and y 224 to 340, so
        // the volume gathers around the parting and rises 8 units above the cap.
        QPainterPath mass = cap(232, 178, 470).united(ellipse(505, 282, 120, 58));
        return { mass, faceWindow(sweptHairline(20)), [](QPainter& p, const QColor& c) {
                    strand(p, c, arc({ 540, 236 }, { 548, 270 }, { 562, 302 }));
                    shine(p, c, arc({ 380, 300 }, { 430, 262 }, { 510, 252 }));
                } };
    }
    case 2: { // quiff
        // Both ellipses top out at y 188, which lifts the front 58 units above the cap's own top
        // at 246.
        QPainterPath mass
            = cap(246, 172, 466).united(ellipse(440, 250, 118, 62)).united(ellipse(500, 238, 80, 50));
        return { mass, faceWindow(highHairline()), [](QPainter& p, const QColor& c) {
                    shine(p, c, arc({ 370, 262 }, { 420, 214 }, { 500, 206 }));
                    strand(p, c, arc({ 420, 300 }, { 460, 262 }, { 540, 250 }));
                } };
    }
    case 3: // buzz cut
        // Slightly transparent so that the scalp shows through the stubble. drawHair accepts the
        // null detail because it tests for one before calling it.
        return { cap(252, 166, 456), faceWindow(highHairline()), nullptr, 0.82 };
    case 4: { // short curls
        QPainterPath mass = bumpy(cap(246, 168, 452), 24);
        QPainterPath line;
        line.moveTo(306, 470);
        line.cubicTo(314, 380, 370, 344, 465, 342);
        line.cubicTo(560, 344, 616, 380, 624, 470);
        // Subtracting from the window puts hair back. The thin strip from y 320 to 360, grown by
        // circles of radius 20, leaves curls hanging over the forehead to about y 380 instead of a
        // smooth hairline.
        return { mass, faceWindow(line).subtracted(bumpy(cap(320, 120, 360, 440), 20)),
            [](QPainter& p, const QColor& c) {
                for (QPointF at :
                    { QPointF(400, 290), QPointF(470, 270), QPointF(535, 296), QPointF(440, 320) })
                    strokePath(p, arc(at + QPointF(-12, 6), at + QPointF(0, -12), at + QPointF(12, 6)),
                        inkPen(7, darker(c, 0.25)));
            } };
    }
    case 5: { // afro
        // Rounded underneath, shorter at the sides than over the ears.
        QPainterPath round = ellipse(centreX, 378, 224, 196);
        // The second ellipse ends at y 550 and the first at 574, so it trims the underside: at y
        // 540 the half-width drops from about 126 to 84. The bumps are added afterwards, or the
        // trim would slice them flat.
        QPainterPath mass = bumpy(round.intersected(ellipse(centreX, 300, 300, 250)), 30);
        return { mass, faceWindow(highHairline()), [](QPainter& p, const QColor& c) {
                    for (QPointF at : { QPointF(360, 250), QPointF(470, 220), QPointF(570, 260),
                             QPointF(300, 360), QPointF(630, 370), QPointF(420, 300), QPointF(520, 310) })
                        strokePath(p, arc(at + QPointF(-14, 8), at + QPointF(0, -12), at + QPointF(14, 8)),
                            inkPen(7, darker(c, 0.25)));
                } };
    }
    case 6: { // bald on top, hair at the sides
        QPainterPath sides = cap(300, 172, 500);
        // The cut-out crown reaches down to y 440 and the flat hairline starts at 380. That
        // overlap joins the bare crown to the face window, so no band of hair is left across the
        // forehead.
        QPainterPath top = ellipse(centreX, 330, 150, 110);
        QPainterPath line;
        line.moveTo(306, 520);
        line.cubicTo(310, 420, 330, 380, 340, 380);
        line.lineTo(590, 380);
        line.cubicTo(600, 380, 620, 420, 624, 520);
        return { sides.subtracted(top), faceWindow(line),
            [](QPainter& p, const QColor&) {
                strokePath(
                    p, arc({ 400, 300 }, { 430, 282 }, { 470, 280 }), inkPen(12, QColor(255, 255, 255, 70)));
            },
            1.0, true };
    }
    case 7: { // spiky
        QPainterPath spikes;
        spikes.moveTo(300, 420);
        const double tips[][2] = { { 318, 290 }, { 360, 300 }, { 382, 226 }, { 420, 262 }, { 452, 200 },
            { 484, 250 }, { 520, 206 }, { 548, 262 }, { 590, 236 }, { 598, 300 }, { 632, 310 } };
        double lastX = 300;
        for (const auto& tip : tips) {
            // Each valley lies halfway between two neighbouring tips at y 320. The first is at x
            // 309, from 300 and 318, and the next at 339, from 318 and 360.
            spikes.lineTo((lastX + tip[0]) / 2, 320);
            spikes.lineTo(tip[0], tip[1]);
            lastX = tip[0];
        }
        spikes.lineTo(630, 420);
        spikes.closeSubpath();
        // The taller cap, starting at y 180, acts as an envelope that keeps spikes from straying
        // off the head. The lower cap fills in between them, so only the upper ends show.
        QPainterPath mass = cap(250, 170, 462).united(spikes.intersected(cap(180, 175, 470)));
        return { mass, faceWindow(highHairline()), [](QPainter& p, const QColor& c) {
                    shine(p, c, arc({ 400, 300 }, { 440, 272 }, { 480, 270 }), 8);
                } };
    }
    case 8: { // shaggy, over the ears
        QPainterPath mass = cap(228, 186, 560);
        QPainterPath ends;
        for (int i = 0; i < 6; ++i) {
            // The two chains mirror each other, since 292 and 638 lie equally far from x 465. Each
            // steps inwards by 8 and down by 16, and the last ellipse reaches y 580, 20 below the
            // cap's straight cut, which gives the ends an uneven edge.
            ends.addEllipse(QPointF(292 + i * 8, 470 + i * 16), 26, 30);
            ends.addEllipse(QPointF(638 - i * 8, 470 + i * 16), 26, 30);
        }
        mass = mass.united(ends.simplified());
        QPainterPath line;
        line.moveTo(306, 500);
        line.cubicTo(312, 420, 330, 398, 360, 396);
        line.cubicTo(420, 394, 470, 372, 520, 334);
        line.cubicTo(560, 330, 610, 380, 624, 500);
        return { mass, faceWindow(line), [](QPainter& p, const QColor& c) {
                    strand(p, c, arc({ 560, 260 }, { 480, 320 }, { 420, 380 }));
                    strand(p, c, arc({ 600, 300 }, { 540, 340 }, { 500, 350 }));
                    shine(p, c, arc({ 380, 280 }, { 440, 250 }, { 520, 250 }));
                } };
    }
    case 9: { // top knot
        QPainterPath mass = cap(258, 168, 458).united(circle(centreX, 210, 46));
        return { mass, faceWindow(highHairline()), [](QPainter& p, const QColor& c) {
                    strokePath(p, arc({ 430, 250 }, { 465, 262 }, { 500, 250 }), inkPen(10, darker(c, 0.3)));
                    shine(p, c, arc({ 448, 196 }, { 462, 184 }, { 478, 188 }), 8);
                } };
    }
    case 10: // slicked back
        return { cap(236, 172, 456), faceWindow(highHairline()), [](QPainter& p, const QColor& c) {
                    strand(p, c, arc({ 380, 340 }, { 420, 270 }, { 520, 252 }));
                    strand(p, c, arc({ 430, 330 }, { 480, 280 }, { 570, 280 }));
                    shine(p, c, arc({ 340, 360 }, { 360, 300 }, { 430, 262 }));
                } };
    default: // receding
        return { cap(252, 172, 470), faceWindow(recedingHairline()), [](QPainter& p, const QColor& c) {
                    shine(p, c, arc({ 420, 290 }, { 460, 276 }, { 500, 290 }), 8);
                } };
    }
}

// Follows the same contract as shortStyle, with the default branch serving shape 11. Only the
// styles whose mass falls past the jaw in one piece join `neck` to their window; the pixie, the
// ponytail, the braids and the buns do without it.
Style longStyle(int shape)
{
    const QPainterPath neck = neckWindow();
    switch (shape) {
    case 0: // long and straight, parted in the middle
        return { longMass(232, 184, 880, 14), faceWindow(middlePartHairline()).united(neck),
            [](QPainter& p, const QColor& c) {
                strand(p, c, arc({ 465, 246 }, { 465, 280 }, { 465, 318 }));
                shine(p, c, arc({ 360, 300 }, { 330, 400 }, { 318, 520 }));
                shine(p, c, arc({ 580, 300 }, { 610, 400 }, { 612, 520 }));
            } };
    case 1: { // long waves, side part
        // A spacing of 1.6 radii sets the circles about 42 units apart with shallow overlaps,
        // which reads as loose waves. The long curls use bigger circles packed closer, at 39
        // units.
        QPainterPath mass = bumpy(longMass(232, 182, 850, 30), 26, 1.6);
        return { mass, faceWindow(sweptHairline(40)).united(neck), [](QPainter& p, const QColor& c) {
                    strand(p, c, arc({ 300, 600 }, { 270, 660 }, { 300, 720 }));
                    strand(p, c, arc({ 630, 600 }, { 660, 660 }, { 630, 720 }));
                    shine(p, c, arc({ 380, 300 }, { 450, 260 }, { 540, 250 }));
                } };
    }
    case 2: { // bob with bangs
        QPainterPath mass = cap(226, 192, 640, 450);
        QPainterPath cut;
        cut.addRect(QRectF(0, 0, 1000, 640));
        // The wider ellipse would reach y 650, so it is cut at 640 like the cap to keep the hem
        // straight.
        mass = mass.united(ellipse(centreX, 460, 196, 190).intersected(cut));
        return { mass, faceWindow(bangsHairline(398)).united(neck), [](QPainter& p, const QColor& c) {
                    shine(p, c, arc({ 360, 300 }, { 430, 262 }, { 520, 262 }));
                    strand(p, c, arc({ 410, 350 }, { 405, 380 }, { 400, 396 }), 6);
                    strand(p, c, arc({ 520, 350 }, { 525, 380 }, { 530, 396 }), 6);
                } };
    }
    case 3: { // pixie with a side fringe
        QPainterPath mass = cap(236, 176, 500).united(ellipse(400, 330, 110, 60));
        QPainterPath line;
        line.moveTo(306, 480);
        line.cubicTo(310, 430, 330, 402, 370, 398);
        line.cubicTo(430, 392, 500, 350, 540, 310);
        line.cubicTo(600, 330, 620, 400, 624, 480);
        return { mass, faceWindow(line), [](QPainter& p, const QColor& c) {
                    strand(p, c, arc({ 540, 270 }, { 470, 330 }, { 400, 370 }));
                    shine(p, c, arc({ 380, 290 }, { 440, 262 }, { 520, 262 }));
                } };
    }
    case 4: // high bun
        // The bun ends at y 264 and the cap starts at 244. The hair tie passes through y 254 in
        // the middle of that overlap, so clipping to the hair does not remove it there.
        return { cap(244, 170, 470).united(circle(centreX, 212, 52)), faceWindow(highHairline()),
            [](QPainter& p, const QColor& c) {
                strokePath(p, arc({ 420, 246 }, { 465, 262 }, { 510, 246 }), inkPen(10, darker(c, 0.3)));
                strand(p, c, arc({ 436, 206 }, { 465, 180 }, { 494, 206 }));
                shine(p, c, arc({ 360, 330 }, { 380, 290 }, { 430, 272 }));
            } };
    case 5: { // ponytail
        QPainterPath tail;
        tail.moveTo(600, 330);
        tail.cubicTo(700, 360, 720, 520, 690, 700);
        tail.quadTo(670, 740, 650, 700);
        tail.cubicTo(660, 560, 640, 450, 600, 420);
        tail.closeSubpath();
        // The circle covers the root of the tail, where it leaves the head, and gives the hair tie
        // something to sit on. The tie has its own colour and does not follow the hair's.
        QPainterPath mass = cap(240, 172, 470).united(tail).united(circle(612, 372, 30));
        return { mass, faceWindow(middlePartHairline()), [](QPainter& p, const QColor& c) {
                    strokePath(p, arc({ 596, 360 }, { 614, 374 }, { 628, 392 }),
                        inkPen(14, QColor(0xe2, 0x5a, 0x6c)));
                    strand(p, c, arc({ 465, 250 }, { 465, 290 }, { 465, 318 }));
                    shine(p, c, arc({ 670, 460 }, { 690, 540 }, { 680, 620 }));
                } };
    }
    case 6: { // long curls
        QPainterPath mass = bumpy(longMass(228, 186, 820, 40), 30, 1.3);
        return { mass, faceWindow(middlePartHairline()).united(neck), [](QPainter& p, const QColor& c) {
                    for (QPointF at : { QPointF(300, 560), QPointF(290, 680), QPointF(640, 560),
                             QPointF(650, 680), QPointF(380, 270), QPointF(550, 270) })
                        strokePath(p, arc(at + QPointF(-14, 8), at + QPointF(0, -12), at + QPointF(14, 8)),
                            inkPen(7, darker(c, 0.25)));
                } };
    }
    case 7: { // afro puff
        // Only the puff is bumpy; the hair on the skull stays smooth, as if pulled up tight by the
        // band.
        QPainterPath mass = cap(264, 166, 464).united(bumpy(circle(centreX, 222, 58), 16));
        return { mass, faceWindow(highHairline()), [](QPainter& p, const QColor& c) {
                    strokePath(p, arc({ 420, 270 }, { 465, 284 }, { 510, 270 }),
                        inkPen(12, QColor(0xf2, 0xb1, 0x3c)));
                    for (QPointF at : { QPointF(440, 210), QPointF(496, 220), QPointF(466, 180) })
                        strokePath(p, arc(at + QPointF(-14, 8), at + QPointF(0, -12), at + QPointF(14, 8)),
                            inkPen(7, darker(c, 0.25)));
                } };
    }
    case 8: { // two braids
        QPainterPath mass = cap(236, 172, 490);
        for (double side : { -1.0, 1.0 }) {
            for (int i = 0; i < 7; ++i)
                mass = mass.united(ellipse(centreX + side * (168 + i * 2), 500 + i * 42, 30 - i * 1.2, 28));
        }
        return { mass, faceWindow(middlePartHairline()), [](QPainter& p, const QColor& c) {
                    strand(p, c, arc({ 465, 250 }, { 465, 290 }, { 465, 318 }));
                    for (double side : { -1.0, 1.0 }) {
                        for (int i = 1; i < 7; ++i) {
                            const double x = centreX + side * (168 + i * 2);
                            // Lands within a unit of halfway between segment `i` and the one
                            // above, so each curve marks a crossing. The loop starts at 1 because
                            // the first segment has none above it.
                            const double y = 500 + i * 42 - 20;
                            strokePath(p, arc({ x - 22, y - 4 }, { x, y + 10 }, { x + 22, y - 4 }),
                                inkPen(6, darker(c, 0.3)));
                        }
                        const double x = centreX + side * 182;
                        strokePath(p, arc({ x - 18, 790 }, { x, 798 }, { x + 18, 790 }),
                            inkPen(12, QColor(0x5b, 0x9b, 0xd5)));
                    }
                } };
    }
    case 9: { // shoulder length with straight bangs
        QPainterPath mass = longMass(228, 186, 720, 24);
        return { mass, faceWindow(bangsHairline(392)).united(neck), [](QPainter& p, const QColor& c) {
                    shine(p, c, arc({ 360, 300 }, { 430, 258 }, { 520, 258 }));
                    strand(p, c, arc({ 300, 560 }, { 292, 640 }, { 310, 700 }));
                    strand(p, c, arc({ 630, 560 }, { 638, 640 }, { 620, 700 }));
                } };
    }
    case 10: // space buns
        return { cap(240, 172, 470)
                     .united(bumpy(circle(360, 248, 48), 10))
                     .united(bumpy(circle(570, 248, 48), 10)),
            faceWindow(middlePartHairline()), [](QPainter& p, const QColor& c) {
                strand(p, c, arc({ 465, 250 }, { 465, 290 }, { 465, 318 }));
                strand(p, c, arc({ 338, 230 }, { 360, 210 }, { 384, 232 }));
                strand(p, c, arc({ 546, 232 }, { 570, 210 }, { 592, 230 }));
            } };
    default: { // long, swept to one side
        // The added ellipse thickens the left side, from x 280 to 480, where the swept fringe
        // comes down lowest.
        QPainterPath mass = longMass(230, 184, 860, 20).united(ellipse(380, 360, 100, 50));
        QPainterPath line;
        line.moveTo(306, 540);
        line.cubicTo(306, 440, 330, 400, 372, 398);
        line.cubicTo(440, 394, 510, 340, 560, 300);
        line.cubicTo(600, 330, 616, 420, 620, 540);
        return { mass, faceWindow(line).united(neck), [](QPainter& p, const QColor& c) {
                    strand(p, c, arc({ 560, 270 }, { 460, 320 }, { 380, 380 }));
                    shine(p, c, arc({ 600, 330 }, { 620, 420 }, { 622, 520 }));
                } };
    }
    }
}

} // namespace

// Expects `number` to start at 1, since the short branch subtracts 1 before indexing. Everything
// drawn happens between save and restore, so neither the opacity nor the clip reaches the layers
// drawn afterwards.
void drawHair(QPainter& painter, int number)
{
    const bool isLong = (number >= 18 && number <= 30) || (number >= 49 && number <= 58);
    int index = 0;
    Style style;
    QColor colour;
    if (isLong) {
        // Closes the gap between the two long ranges, so 18 to 30 give 0 to 12 and 49 to 58 give
        // 13 to 22. The short branch does the same: 1 to 17 give 0 to 16 and 31 continues at 17.
        index = number <= 30 ? number - 18 : 13 + (number - 49);
        // The table has 11 entries against 12 shapes, so a shape that comes round again gets the
        // next colour: 18 and 30 are both shape 0 but take entries 0 and 1. Keep the length from
        // matching or dividing 12, or shapes and colours would lock together. The largest value
        // requires at least 9 entries in hairColours().
        static const int colours[11] = { 1, 0, 5, 2, 3, 4, 0, 8, 2, 1, 7 };
        style = longStyle(index % 12);
        colour = hairColours()[static_cast<std::size_t>(colours[index % 11])];
    } else {
        index = number <= 17 ? number - 1 : 17 + (number - 31);
        // Seven colours against 12 shapes works the same way: numbers 1 and 13 share shape 0 but
        // use entries 0 and 5.
        static const int colours[7] = { 1, 0, 2, 5, 6, 3, 4 };
        style = shortStyle(index % 12);
        colour = hairColours()[static_cast<std::size_t>(colours[index % 7])];
    }
    const QPainterPath hair = style.mass.subtracted(style.window);
    painter.save();
    painter.setOpacity(style.opacity);
    fillPath(painter, hair, colour);
    if (style.detail) {
        // Lets strands and highlights run past the edge of the hair in their coordinates without
        // spilling onto the face or background.
        if (!style.detailOnSkin) painter.setClipPath(hair);
        style.detail(painter, colour);
    }
    painter.restore();
}

} // namespace avatargen

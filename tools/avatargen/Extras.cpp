// The optional layers: glasses, accessories, details (freckles, blush...) and beards.

#include "Art.h"

#include <algorithm>
#include <cmath>

namespace avatargen {

namespace {

QPainterPath line(QPointF from, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

QPainterPath curve(QPointF from, QPointF control, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.quadTo(control, to);
    return path;
}

enum class Frame { Round, Rect, CatEye, Aviator, Browline, Oval };

// Builds the closed lens outline around (x, y). side is -1 for the viewer's left eye and 1 for the
// right, and multiplying x offsets by it makes positive offsets point away from the nose. Only the
// cat-eye and aviator shapes use it, because the others are symmetric.
QPainterPath lens(Frame frame, double x, double y, double side)
{
    QPainterPath path;
    switch (frame) {
    case Frame::Round:
        return circle(x, y, 40);
    case Frame::Oval:
        return ellipse(x, y, 42, 32);
    case Frame::Rect:
    case Frame::Browline:
        path.addRoundedRect(QRectF(x - 46, y - 32, 92, 64), 16, 16);
        return path;
    case Frame::CatEye:
        // Starts at the inner corner and sweeps up to the outer tip, 20 units higher. For the
        // right lens at x 530 these lie at x 486 and 580; for the left one at x 400, at 444 and
        // 350.
        path.moveTo(x - side * 44, y - 20);
        path.quadTo(x, y - 34, x + side * 50, y - 40);
        path.cubicTo(x + side * 48, y + 10, x + side * 30, y + 34, x, y + 32);
        path.cubicTo(x - side * 36, y + 30, x - side * 48, y + 4, x - side * 44, y - 20);
        path.closeSubpath();
        return path;
    case Frame::Aviator:
        path.moveTo(x - side * 46, y - 30);
        path.lineTo(x + side * 44, y - 30);
        path.cubicTo(x + side * 50, y + 10, x + side * 30, y + 44, x - side * 4, y + 40);
        path.cubicTo(x - side * 40, y + 34, x - side * 50, y, x - side * 46, y - 30);
        path.closeSubpath();
        return path;
    }
    return path;
}

// One row of the glasses table. width is the pen width of rim, arms and bridge, except that the
// browline frame sets its own widths for the rim and the bar. Rows without a tint get a fully
// transparent one, which paints nothing.
struct GlassesStyle {
    Frame frame;
    QColor colour;
    double width;
    QColor tint = Qt::transparent;
};

// The first three repeat the black, dark brown and brown of hairColours() as separate literals, so
// a change there has to be made here as well. Ginger, grey and blonde are a little darker than
// their hair counterparts.
const QColor beardBlack(0x2b, 0x24, 0x28);
const QColor beardDark(0x4d, 0x32, 0x26);
const QColor beardBrown(0x7c, 0x4d, 0x2e);
const QColor beardGinger(0xc4, 0x6a, 0x34);
const QColor beardGrey(0xa8, 0xa3, 0xa1);
const QColor beardBlonde(0xd2, 0xa8, 0x62);

// Where the mouth shows through every beard, with room for the widest open mouth.
QPainterPath mouthHole()
{
    // Covers x 411...519 and y 574...654. It reaches further below the lip line at 598 than above
    // it, because an open mouth needs its room downwards.
    return ellipse(centreX, 614, 54, 40);
}

QPainterPath moustache(double droop)
{
    QPainterPath path;
    path.moveTo(410 - droop * 0.3, 590 + droop);
    path.cubicTo(416, 560, 448, 554, 465, 566);
    path.cubicTo(482, 554, 514, 560, 520 + droop * 0.3, 590 + droop);
    path.cubicTo(500, 578, 482, 576, 465, 582);
    path.cubicTo(448, 576, 430, 578, 410 - droop * 0.3, 590 + droop);
    path.closeSubpath();
    return path;
}

// The jaw-hugging beard from the sideburns round the chin, down to `chinY` below the face.
QPainterPath fullBeard(double chinY, double cheekY)
{
    QPainterPath path;
    // The outer edge starts at the left sideburn, 164 units from the centre, which equals the half
    // width of the round face, the widest one. It runs down to chinY and up the other side.
    path.moveTo(centreX - 164, 462);
    path.cubicTo(centreX - 170, 600, centreX - 120, chinY - 10, centreX, chinY);
    path.cubicTo(centreX + 120, chinY - 10, centreX + 170, 600, centreX + 164, 462);
    path.lineTo(centreX + 148, 462);
    // The inner edge follows the cheeks. cheekY only steers the curve's control points, so a
    // smaller value lifts the cheek line and covers more skin. The flat part at y 574 touches the
    // top of the mouth hole, so a united moustache closes the beard above the lips.
    path.cubicTo(centreX + 144, cheekY, centreX + 96, cheekY + 8, centreX + 40, 574);
    path.lineTo(centreX - 40, 574);
    path.cubicTo(centreX - 96, cheekY + 8, centreX - 144, cheekY, centreX - 148, 462);
    path.closeSubpath();
    return path;
}

QPainterPath goatee(double bottom)
{
    QPainterPath path;
    // The closing line across y 610 lies inside the mouth hole except for about 2 units at each
    // end. After the subtraction the goatee therefore has a rounded upper edge below the mouth,
    // not a straight one.
    path.moveTo(centreX - 56, 610);
    path.cubicTo(centreX - 60, bottom - 20, centreX - 30, bottom, centreX, bottom);
    path.cubicTo(centreX + 30, bottom, centreX + 60, bottom - 20, centreX + 56, 610);
    path.closeSubpath();
    return path;
}

// Cuts out the mouth and fills what is left in a single call. Callers unite all pieces first,
// because with opacity below 1 separate fills would show darker overlaps: two layers at 0.28 add
// up to about 0.48.
void drawBeardShape(QPainter& painter, const QPainterPath& shape, const QColor& colour, double opacity = 1.0)
{
    painter.save();
    // Replaces the painter's opacity instead of multiplying it, hence the save and restore around
    // it.
    painter.setOpacity(opacity);
    fillPath(painter, shape.subtracted(mouthHole()), colour);
    painter.restore();
}

} // namespace

void drawGlasses(QPainter& painter, int number)
{
    const QColor black(0x24, 0x22, 0x26);
    const QColor tortoise(0x7a, 0x48, 0x2a);
    const QColor gold(0xc8, 0x9c, 0x46);
    const QColor red(0xd0, 0x45, 0x4c);
    const QColor blue(0x3b, 0x6f, 0xd1);
    const QColor grey(0x8a, 0x94, 0xa0);
    const QColor pink(0xe0, 0x7a, 0xa6);
    // The order of the rows defines the part numbers, so inserting or moving one changes what
    // existing numbers draw. Number 1 is the first row.
    const GlassesStyle styles[14] = {
        { Frame::Round, black, 12 },
        { Frame::Rect, black, 12 },
        { Frame::Round, gold, 7 },
        { Frame::Rect, tortoise, 12 },
        { Frame::CatEye, red, 11 },
        { Frame::Aviator, gold, 7, QColor(0x9b, 0xc4, 0xe8, 70) },
        { Frame::Oval, grey, 7 },
        { Frame::Rect, blue, 11 },
        { Frame::Browline, black, 8 },
        { Frame::Round, tortoise, 11 },
        { Frame::Round, pink, 11, QColor(0xf5, 0xb8, 0xd0, 50) },
        { Frame::Rect, gold, 7 },
        { Frame::CatEye, black, 11 },
        { Frame::Rect, black, 12, QColor(0x20, 0x24, 0x30, 150) },
    };
    // Out-of-range numbers fall back to the nearest end: 0 gives the first style and 20 the
    // fourteenth. The array size, the clamp limit and the rows have to change together.
    const GlassesStyle& style = styles[std::clamp(number, 1, 14) - 1];
    const QPen pen = inkPen(style.width, style.colour);
    for (double side : { -1.0, 1.0 }) {
        const double x = side < 0 ? leftEyeX : rightEyeX;
        const QPainterPath glass = lens(style.frame, x, eyeY, side);
        // The tint goes down before the rim, so the rim's stroke covers the edge of the fill.
        fillPath(painter, glass, style.tint);
        // Only lightly tinted lenses get a glint, here those with alpha 70 and 50. Alpha 0 means
        // there is no visible glass, and the dark lenses with alpha 150 stay plain. The offsets
        // ignore side, so both reflections fall on the same side of their lens, as from one light
        // source.
        if (style.tint.alpha() > 0 && style.tint.alpha() < 120) {
            // A glint, so the lens reads as glass.
            strokePath(painter, curve({ x + 14, eyeY - 18 }, { x + 24, eyeY - 12 }, { x + 26, eyeY }),
                inkPen(6, QColor(255, 255, 255, 150)));
        }
        // A thin rim with a heavy bar over its upper edge. The bar's centre line runs from y 454
        // at the ends to 449 in the middle, close to the lens top at 450, and it is drawn second
        // to hide the rim there.
        if (style.frame == Frame::Browline) {
            strokePath(painter, glass, inkPen(4, style.colour));
            QPainterPath brow;
            brow.moveTo(x - 48, eyeY - 28);
            brow.quadTo(x, eyeY - 38, x + 48, eyeY - 28);
            strokePath(painter, brow, inkPen(14, style.colour));
        } else {
            strokePath(painter, glass, pen);
        }
        // The arm to the ear.
        const double outer = x + side * 46;
        strokePath(painter, line({ outer, eyeY - 20 }, { centreX + side * 150, eyeY - 26 }), pen);
    }
    // The bridge is drawn once, after both lenses, from x 440 to 490. The control point is 14
    // units above the ends, which lifts the middle of the curve by half of that, to y 469.
    strokePath(painter,
        curve({ leftEyeX + 40, eyeY - 6 }, { centreX, eyeY - 20 }, { rightEyeX - 40, eyeY - 6 }), pen);
}

void drawAccessories(QPainter& painter, int number)
{
    const double earLeft = centreX - 160;
    const double earRight = centreX + 160;
    const double lobeY = 528;
    const QColor gold(0xe0, 0xb0, 0x48);
    // Numbers outside 1...14 are clamped, so the default branch stands for 14 alone. Cases that
    // move or turn the painter save and restore it, which keeps the next layer on plain canvas
    // coordinates.
    switch (std::clamp(number, 1, 14)) {
    case 1: // gold studs
        for (double x : { earLeft, earRight }) {
            fillPath(painter, circle(x, lobeY, 10), gold);
            fillPath(painter, circle(x - 3, lobeY - 3, 3.5), QColor(0xff, 0xf4, 0xd0));
        }
        break;
    case 2: // hoops
        for (double x : { earLeft, earRight })
            strokePath(painter, circle(x, lobeY + 24, 22), inkPen(7, gold));
        break;
    case 3: { // headphones
        const QColor band(0x30, 0x34, 0x3c);
        QPainterPath arch;
        arch.moveTo(centreX - 186, 470);
        // A cubic with both controls at one height peaks three quarters of the way towards them:
        // from 470 towards 180 that is y 252.5. The 22-unit band thus rests across the skull top
        // at 258.
        arch.cubicTo(centreX - 200, 180, centreX + 200, 180, centreX + 186, 470);
        strokePath(painter, arch, inkPen(22, band));
        for (double side : { -1.0, 1.0 }) {
            QPainterPath cup;
            // The cup covers 146 to 206 units from the centre and starts at y 440. It hides the
            // ends of the arch, which stop at 186 units and y 470.
            cup.addRoundedRect(QRectF(centreX + side * 176 - 30, 440, 60, 100), 26, 26);
            fillPath(painter, cup, band);
            QPainterPath pad;
            pad.addRoundedRect(QRectF(centreX + side * 176 - 16, 456, 32, 68), 14, 14);
            fillPath(painter, pad, QColor(0x5a, 0x9b, 0xd8));
        }
        break;
    }
    case 4: { // headset microphone
        const QColor band(0x30, 0x34, 0x3c);
        QPainterPath arch;
        arch.moveTo(centreX - 176, 470);
        arch.cubicTo(centreX - 190, 190, centreX + 190, 190, centreX + 176, 470);
        strokePath(painter, arch, inkPen(12, band));
        QPainterPath cup;
        cup.addRoundedRect(QRectF(earRight - 26, 450, 52, 80), 22, 22);
        fillPath(painter, cup, band);
        // This side gets a plain pad, since the microphone arm leaves from the larger cup at the
        // other ear.
        fillPath(painter, ellipse(earLeft, 490, 20, 34), band);
        strokePath(painter, curve({ earRight - 6, 520 }, { earRight - 10, 610 }, { centreX + 78, 612 }),
            inkPen(9, band));
        // Drawn after the arm to cover its end at x 543; the capsule spans x 521 to 553.
        fillPath(painter, ellipse(centreX + 72, 612, 16, 12), QColor(0x22, 0x24, 0x2a));
        break;
    }
    case 5: { // flower clip
        const QPointF at(585, 300);
        for (int i = 0; i < 5; ++i) {
            // Petals are 72 degrees apart. Subtracting a quarter turn puts the first one straight
            // up, at (585, 280), because y grows downwards. At distance 20 with radius 17
            // neighbours overlap, and the yellow centre closes the small gap in the middle.
            const double angle = i * 2 * M_PI / 5 - M_PI / 2;
            fillPath(painter, circle(at.x() + 20 * std::cos(angle), at.y() + 20 * std::sin(angle), 17),
                QColor(0xf4, 0x8f, 0xb1));
        }
        fillPath(painter, circle(at.x(), at.y(), 12), QColor(0xf7, 0xd0, 0x4e));
        break;
    }
    case 6: { // bow
        const QColor bow(0xe8, 0x5a, 0x7a);
        QPainterPath wings;
        wings.moveTo(370, 270);
        wings.lineTo(320, 236);
        wings.quadTo(306, 270, 322, 312);
        wings.closeSubpath();
        wings.moveTo(370, 270);
        wings.lineTo(420, 236);
        wings.quadTo(434, 270, 418, 312);
        wings.closeSubpath();
        // The 10-unit stroke rounds the corners and adds 5 units all round. Uniting it with the
        // wings gives one shape to fill, and the knot then covers the point where both wings meet.
        fillPath(painter, stroked(wings, 10).united(wings), bow);
        fillPath(painter, circle(370, 272, 16), darker(bow, 0.15));
        break;
    }
    case 7: { // headband
        QPainterPath band;
        band.moveTo(centreX - 176, 420);
        band.cubicTo(centreX - 170, 250, centreX + 170, 250, centreX + 176, 420);
        strokePath(painter, band, inkPen(26, QColor(0x4c, 0xb0, 0xa6)));
        break;
    }
    case 8: { // pearl necklace
        painter.save();
        // The neck coordinates are written for the body outline, and this shift raises them to
        // where the clothes are drawn. The other chest items below do the same, so their y values
        // are 16 larger than the final canvas position.
        painter.translate(0, -chestLift);
        QPainterPath string;
        string.moveTo(400, 770);
        string.quadTo(465, 850, 530, 770);
        for (int i = 0; i <= 10; ++i) {
            // On a curve the percentage is the Bezier parameter, not the arc length. Here x
            // advances evenly by 13 units, so the eleven pearls overlap near the bottom and stand
            // slightly apart at the steep ends. Dividing by 10.0 matters: integer division would
            // stack the first ten at the start.
            const QPointF p = string.pointAtPercent(i / 10.0);
            fillPath(painter, circle(p.x(), p.y(), 9), QColor(0xf6, 0xf1, 0xe6));
            fillPath(painter, circle(p.x() - 2.5, p.y() - 2.5, 3), QColor(0xff, 0xff, 0xff));
        }
        painter.restore();
        break;
    }
    case 9: { // bow tie
        painter.save();
        painter.translate(0, -chestLift);
        const QColor tie(0xc2, 0x3b, 0x4a);
        QPainterPath shape;
        shape.moveTo(465, 790);
        shape.lineTo(415, 764);
        shape.lineTo(415, 818);
        shape.closeSubpath();
        shape.moveTo(465, 790);
        shape.lineTo(515, 764);
        shape.lineTo(515, 818);
        shape.closeSubpath();
        // Built like the hair bow: the rounded outline is united with the two triangles, and the
        // knot hides their shared point.
        fillPath(painter, stroked(shape, 8).united(shape), tie);
        fillPath(painter, circle(465, 790, 13), darker(tie, 0.15));
        painter.restore();
        break;
    }
    case 10: { // scarf
        painter.save();
        painter.translate(0, -chestLift);
        const QColor scarf(0xe0, 0x6b, 0x4e);
        QPainterPath wrap;
        wrap.moveTo(380, 740);
        wrap.quadTo(465, 820, 550, 740);
        strokePath(painter, wrap, inkPen(46, scarf));
        QPainterPath tail;
        // After the lift the tail ends at y 894, past the visible limit of 875, so its lower end
        // is cropped by the window.
        tail.addRoundedRect(QRectF(490, 780, 44, 130), 12, 12);
        fillPath(painter, tail, darker(scarf, 0.08));
        for (double y : { 820.0, 860.0 })
            strokePath(painter, line({ 492, y }, { 532, y }), inkPen(8, lighter(scarf, 0.5)));
        painter.restore();
        break;
    }
    case 11: { // pencil behind the ear
        painter.save();
        // The pencil is drawn lying along the x axis, with the origin at the ear. Translating
        // before rotating makes it turn about that point; in the other order the offset itself
        // would be rotated. At -58 degrees the tip, 76 units along, ends up near (673, 376), up
        // and away from the head.
        painter.translate(earRight + 8, 440);
        painter.rotate(-58);
        QPainterPath body;
        body.addRect(QRectF(-70, -9, 120, 18));
        fillPath(painter, body, QColor(0xf6, 0xc4, 0x3c));
        QPainterPath tip;
        tip.moveTo(50, -9);
        tip.lineTo(76, 0);
        tip.lineTo(50, 9);
        tip.closeSubpath();
        fillPath(painter, tip, QColor(0xf3, 0xd9, 0xb0));
        fillPath(painter, circle(72, 0, 4), ink());
        QPainterPath eraser;
        // Overlaps the body by 2 units, from -70 to -68, so no gap shows between them once
        // rotated.
        eraser.addRoundedRect(QRectF(-88, -9, 20, 18), 4, 4);
        fillPath(painter, eraser, QColor(0xee, 0x8a, 0x9a));
        painter.restore();
        break;
    }
    case 12: { // lanyard and badge
        painter.save();
        painter.translate(0, -chestLift);
        const QColor strap(0x3b, 0x6f, 0xd1);
        strokePath(painter, curve({ 405, 762 }, { 414, 800 }, { 448, 826 }), inkPen(10, strap));
        strokePath(painter, curve({ 525, 762 }, { 516, 800 }, { 482, 826 }), inkPen(10, strap));
        QPainterPath badge;
        // Starts at y 818 and is filled after the straps, so it covers their ends at 826. Its
        // lower edge lands at 864 after the lift, still inside the visible window.
        badge.addRoundedRect(QRectF(425, 818, 80, 62), 8, 8);
        fillPath(painter, badge, QColor(0xff, 0xff, 0xff));
        fillPath(painter, circle(446, 844, 10), strap);
        strokePath(painter, line({ 462, 838 }, { 492, 838 }), inkPen(6, QColor(0x9a, 0xa3, 0xb0)));
        strokePath(painter, line({ 462, 854 }, { 486, 854 }), inkPen(6, QColor(0x9a, 0xa3, 0xb0)));
        painter.restore();
        break;
    }
    case 13: { // tie
        painter.save();
        painter.translate(0, -chestLift);
        const QColor tie(0x2f, 0x5e, 0xa8);
        QPainterPath knot;
        knot.moveTo(450, 790);
        knot.lineTo(480, 790);
        knot.lineTo(474, 816);
        knot.lineTo(456, 816);
        knot.closeSubpath();
        QPainterPath blade;
        blade.moveTo(456, 816);
        blade.lineTo(474, 816);
        // The blade widens down to y 940 and its point lies at 968. With the lift, anything below
        // 891 here falls outside the window, so the tie appears to run out of the picture.
        blade.lineTo(490, 940);
        blade.lineTo(465, 968);
        blade.lineTo(440, 940);
        blade.closeSubpath();
        fillPath(painter, blade, tie);
        fillPath(painter, knot, darker(tie, 0.18));
        strokePath(painter, line({ 450, 880 }, { 484, 860 }), inkPen(8, lighter(tie, 0.4)));
        painter.restore();
        break;
    }
    default: // drop earrings
        for (double x : { earLeft, earRight }) {
            strokePath(painter, line({ x, lobeY }, { x, lobeY + 18 }), inkPen(4, gold));
            QPainterPath drop;
            // The drop begins 2 units above the end of its wire and is painted over it, so the two
            // stay joined.
            drop.moveTo(x, lobeY + 16);
            drop.quadTo(x + 14, lobeY + 38, x, lobeY + 48);
            drop.quadTo(x - 14, lobeY + 38, x, lobeY + 16);
            fillPath(painter, drop, QColor(0x3c, 0xa0, 0xd8));
        }
        break;
    }
}

void drawDetails(QPainter& painter, int number)
{
    const QColor freckle = skinShade(0.38);
    const QColor blush(0xf0, 0x6a, 0x7a, 70);
    // y is the base height and the spots hold offsets from it. Each spot is drawn twice, the
    // second time at 930 - x, so 360 also gives 570. Both cheeks therefore always match.
    auto freckles = [&](double y) {
        const QPointF spots[] = { { 360, 0 }, { 378, 12 }, { 396, -2 }, { 372, 26 }, { 392, 22 } };
        for (const QPointF& spot : spots) {
            fillPath(painter, circle(spot.x(), y + spot.y(), 4.5), freckle);
            fillPath(painter, circle(2 * centreX - spot.x(), y + spot.y(), 4.5), freckle);
        }
    };
    // The cheek centres, 372 and 558, mirror each other about centreX. The radius is stretched to
    // a flat ellipse: 30 becomes 36 wide and 24 high, measured from the centre.
    auto cheeks = [&](double radius, const QColor& colour) {
        fillPath(painter, ellipse(372, 548, radius * 1.2, radius * 0.8), colour);
        fillPath(painter, ellipse(558, 548, radius * 1.2, radius * 0.8), colour);
    };
    // Clamped to 1...13, so default draws only number 13. Marks made with skinShade are
    // translucent and darken whatever tone lies beneath, which lets one set of details serve every
    // face.
    switch (std::clamp(number, 1, 13)) {
    case 1:
        freckles(532);
        break;
    case 2:
        cheeks(30, blush);
        break;
    case 3: // beauty mark near the mouth
        fillPath(painter, circle(522, 578, 6), ink());
        break;
    case 4: // dimples
        strokePath(painter, curve({ 408, 600 }, { 404, 612 }, { 410, 622 }), inkPen(7, skinShade(0.4)));
        strokePath(painter, curve({ 522, 600 }, { 526, 612 }, { 520, 622 }), inkPen(7, skinShade(0.4)));
        break;
    case 5: // laugh lines
        strokePath(painter, curve({ 430, 556 }, { 404, 580 }, { 412, 612 }), inkPen(7, skinShade(0.35)));
        strokePath(painter, curve({ 500, 556 }, { 526, 580 }, { 518, 612 }), inkPen(7, skinShade(0.35)));
        break;
    case 6:
        // Blush first, so the freckles stay on top of it.
        cheeks(28, blush);
        freckles(532);
        break;
    case 7: // crow's feet
        for (double side : { -1.0, 1.0 }) {
            // The three lines start 116 units from the centre and fan outwards: one rises, one is
            // nearly level, one falls. Multiplying the length by side mirrors them.
            const double x = centreX + side * 116;
            strokePath(painter, line({ x, 474 }, { x + side * 16, 466 }), inkPen(5, skinShade(0.4)));
            strokePath(painter, line({ x, 486 }, { x + side * 18, 488 }), inkPen(5, skinShade(0.4)));
            strokePath(painter, line({ x, 498 }, { x + side * 15, 508 }), inkPen(5, skinShade(0.4)));
        }
        break;
    case 8: // mole on the cheek
        fillPath(painter, circle(392, 560, 6), skinShade(0.7));
        break;
    case 9: // soft shadows under the eyes
        for (double x : { leftEyeX, rightEyeX })
            strokePath(painter, curve({ x - 20, eyeY + 34 }, { x, eyeY + 42 }, { x + 20, eyeY + 34 }),
                inkPen(6, skinShade(0.3)));
        break;
    case 10:
        cheeks(36, QColor(0xf0, 0x5a, 0x6a, 95));
        break;
    case 11: // bindi
        fillPath(painter, circle(centreX, 444, 8), QColor(0xc8, 0x2a, 0x3c));
        break;
    case 12: // freckles over the nose
        for (double x : { 430.0, 444.0, 486.0, 500.0, 452.0, 478.0 })
            fillPath(painter, circle(x, x == 452.0 || x == 478.0 ? 528 : 518, 4), freckle);
        break;
    default:
        // Combines a smaller blush with the laugh lines of number 5, which are repeated here with
        // a thinner, fainter pen. Moving those lines means changing both places.
        cheeks(26, blush);
        strokePath(painter, curve({ 430, 556 }, { 404, 580 }, { 412, 612 }), inkPen(6, skinShade(0.3)));
        strokePath(painter, curve({ 500, 556 }, { 526, 580 }, { 518, 612 }), inkPen(6, skinShade(0.3)));
        break;
    }
}

void drawBeard(QPainter& painter, int number)
{
    // Clamped to 1...16, with default drawing number 16. Most entries vary a few values: a larger
    // chinY lengthens the beard, droop lowers the moustache corners, and the colour is chosen
    // separately from the hair.
    switch (std::clamp(number, 1, 16)) {
    case 1:
        drawBeardShape(painter, fullBeard(700, 584).united(moustache(0)), beardDark);
        break;
    case 2:
        // Stubble is a full beard at low opacity, so the skin shows through. It is cut shorter, at
        // 690, and its cheek line is raised to 570. Number 11 does the same in brown.
        drawBeardShape(painter, fullBeard(690, 570).united(moustache(0)), beardBlack, 0.28);
        break;
    case 3:
        drawBeardShape(painter, goatee(700).united(moustache(0)), beardBrown);
        break;
    case 4:
        drawBeardShape(painter, moustache(0), beardBlack);
        break;
    case 5:
        drawBeardShape(painter, fullBeard(770, 584).united(moustache(4)), beardBrown);
        break;
    case 6: { // chin strap
        QPainterPath jaw;
        jaw.moveTo(centreX - 160, 466);
        jaw.cubicTo(centreX - 166, 600, centreX - 120, 690, centreX, 694);
        jaw.cubicTo(centreX + 120, 690, centreX + 166, 600, centreX + 160, 466);
        // The jaw curve is only a centre line; the stroke makes it 28 wide. At the chin it covers
        // y 680 to 708, clear of the mouth hole that ends at 654.
        QPainterPath strap = stroked(jaw, 28);
        drawBeardShape(painter, strap, beardBlack);
        break;
    }
    case 7:
        drawBeardShape(painter, fullBeard(716, 584).united(moustache(2)), beardGrey);
        break;
    case 8:
        drawBeardShape(painter, fullBeard(706, 584).united(moustache(0)), beardGinger);
        break;
    case 9: { // handlebar
        QPainterPath bar = moustache(0);
        // Each curl leaves the moustache near its corner, dips outwards and turns up to y 566. The
        // curls are stroked into outlines first, because only filled shapes can be united with the
        // moustache.
        bar = bar.united(stroked(curve({ 420, 582 }, { 392, 590 }, { 392, 566 }), 14));
        bar = bar.united(stroked(curve({ 510, 582 }, { 538, 590 }, { 538, 566 }), 14));
        drawBeardShape(painter, bar, beardDark);
        break;
    }
    case 10:
        drawBeardShape(painter, goatee(706), beardBlack);
        break;
    case 11:
        drawBeardShape(painter, fullBeard(690, 570).united(moustache(0)), beardBrown, 0.32);
        break;
    case 12: { // mutton chops
        QPainterPath chops;
        chops.moveTo(centreX - 164, 462);
        // Only the left chop is drawn and mirrored() supplies the right one. It ends 96 units from
        // the centre, at x 369, short of the moustache corner at 408.2, so the chin and a strip of
        // cheek stay bare.
        chops.cubicTo(centreX - 168, 560, centreX - 140, 610, centreX - 96, 616);
        chops.cubicTo(centreX - 110, 580, centreX - 140, 540, centreX - 144, 462);
        chops.closeSubpath();
        drawBeardShape(painter, chops.united(mirrored(chops)).united(moustache(6)), beardBrown);
        break;
    }
    case 13: { // moustache and soul patch
        // Spans y 662 to 686, so it starts 8 units below the mouth hole and the subtraction leaves
        // it whole.
        QPainterPath patch = ellipse(centreX, 674, 14, 12);
        drawBeardShape(painter, moustache(0).united(patch), beardDark);
        break;
    }
    case 14:
        drawBeardShape(painter, fullBeard(700, 584).united(moustache(0)), beardBlonde);
        break;
    case 15:
        drawBeardShape(painter, moustache(4), beardGrey);
        break;
    default:
        drawBeardShape(painter, fullBeard(760, 584).united(moustache(2)), beardBlack);
        break;
    }
}

} // namespace avatargen

// The head and its features: face (with neck and shirt), nose, mouth, eyes and eyebrows.

#include "Art.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace avatargen {

namespace {

// drawFace picks an entry modulo 16, so the list must keep at least 16 colours. It is built on the
// first call and lives until the program ends, which makes returning a reference valid.
const std::vector<QColor>& shirtColours()
{
    static const std::vector<QColor> colours { QColor(0x4f, 0x7c, 0xac), QColor(0xe0, 0x7a, 0x5f),
        QColor(0x3d, 0x99, 0x70), QColor(0xf2, 0xc1, 0x4e), QColor(0x7e, 0x6b, 0xc4),
        QColor(0x2f, 0x3e, 0x55), QColor(0xd9, 0x5d, 0x8a), QColor(0x4f, 0xad, 0xc0),
        QColor(0x8c, 0x5e, 0x3c), QColor(0x8f, 0x96, 0xa3), QColor(0xe9, 0xe2, 0xd4),
        QColor(0xc2, 0x45, 0x3a), QColor(0x6d, 0xa3, 0x4d), QColor(0x34, 0x49, 0x5e),
        QColor(0xf2, 0x8c, 0x38), QColor(0x9b, 0x5d, 0xe5) };
    return colours;
}

// The shoulders mirror around x 465 and the flat top edge lies at y 758. drawFace repeats that 758
// when it trims the neck, so the two have to change together.
QPainterPath bodyPath()
{
    QPainterPath path;
    path.moveTo(110, 1000);
    path.lineTo(118, 905);
    path.cubicTo(126, 820, 230, 772, 350, 758);
    path.lineTo(580, 758);
    path.cubicTo(700, 772, 804, 820, 812, 905);
    path.lineTo(820, 1000);
    path.closeSubpath();
    return path;
}

// Paints the shirt, then an opening in the skin colour, then the trim over the edge between them.
// The neck is not drawn here: drawFace adds it afterwards, on top.
void drawShirt(QPainter& painter, int style, const QColor& shirt, const QColor& skin)
{
    painter.save();
    // Moves the whole shirt up, so the coordinates below are written for the unlifted body.
    // drawFace works outside this translation and subtracts chestLift itself.
    painter.translate(0, -chestLift);
    const QPainterPath body = bodyPath();
    fillPath(painter, body, shirt);
    const QColor trim = darker(shirt, 0.22);
    QPainterPath neckline;
    switch (style) {
    case 0: // crew neck
        // The opening starts at y 752, 6 units above the top of the body, so no line of shirt
        // colour remains between neck and neckline. The other necklines start at the same height
        // for this reason.
        neckline.moveTo(398, 752);
        neckline.quadTo(465, 826, 532, 752);
        neckline.closeSubpath();
        fillPath(painter, neckline, skin);
        {
            QPainterPath rim;
            rim.moveTo(398, 756);
            rim.quadTo(465, 830, 532, 756);
            // The nested save lets restore drop just the clip and keep the lift. Clipping to the
            // body stops the ends of the thick stroke from sticking up beside the neck.
            painter.save();
            painter.setClipPath(body);
            strokePath(painter, rim, inkPen(14, trim));
            painter.restore();
        }
        break;
    case 1: // v-neck
        neckline.moveTo(400, 752);
        neckline.lineTo(465, 850);
        neckline.lineTo(530, 752);
        neckline.closeSubpath();
        fillPath(painter, neckline, skin);
        {
            QPainterPath rim;
            rim.moveTo(398, 756);
            // The trim's tip lies at y 856, 6 below the opening's, so the band sits mostly on the
            // shirt and still covers the edge.
            rim.lineTo(465, 856);
            rim.lineTo(532, 756);
            painter.save();
            painter.setClipPath(body);
            strokePath(painter, rim, inkPen(12, trim));
            painter.restore();
        }
        break;
    case 2: { // open collar shirt
        neckline.moveTo(404, 752);
        neckline.lineTo(465, 846);
        neckline.lineTo(526, 752);
        neckline.closeSubpath();
        fillPath(painter, neckline, skin);
        // A shirt lighter than 200 of 255 gets a plain white collar, because lightening it further
        // would barely change it. The outlines below keep such a collar distinct from the shirt.
        const QColor collar = shirt.lightness() > 200 ? QColor(0xff, 0xff, 0xff) : lighter(shirt, 0.85);
        QPainterPath flap;
        flap.moveTo(392, 742);
        flap.lineTo(465, 846);
        flap.lineTo(420, 866);
        flap.lineTo(370, 790);
        flap.closeSubpath();
        fillPath(painter, flap, collar);
        // Only the left flap is spelled out. Its inner tip sits on the middle line at x 465, so
        // the mirrored copy meets it at the point of the opening.
        fillPath(painter, mirrored(flap), collar);
        strokePath(painter, flap, inkPen(5, darker(collar, 0.25)));
        strokePath(painter, mirrored(flap), inkPen(5, darker(collar, 0.25)));
        break;
    }
    default: { // hoodie
        neckline.moveTo(402, 752);
        neckline.quadTo(465, 820, 528, 752);
        neckline.closeSubpath();
        fillPath(painter, neckline, skin);
        QPainterPath hood;
        hood.moveTo(372, 752);
        hood.quadTo(465, 862, 558, 752);
        painter.save();
        painter.setClipPath(body);
        // At 34 units the stroke is a band rather than a line, running from about y 790 to 824 in
        // the middle, and stands for the hood's folded edge.
        strokePath(painter, hood, inkPen(34, trim));
        painter.restore();
        const QColor string = lighter(shirt, 0.7);
        QPainterPath strings;
        strings.moveTo(440, 812);
        strings.lineTo(434, 905);
        // A second moveTo starts a separate line, so one stroke call draws both strings without
        // joining them.
        strings.moveTo(490, 812);
        strings.lineTo(496, 905);
        strokePath(painter, strings, inkPen(8, string));
        break;
    }
    }
    painter.restore();
}

} // namespace

// Paints from back to front: shirt, neck, jaw shadow, ears and finally the face, which covers the
// inner parts of the earlier shapes. Changing the order would expose them. `number` must not be
// negative, since it is used for indexing through remainders.
void drawFace(QPainter& painter, int number)
{
    const QColor skin = skinTones()[static_cast<std::size_t>(number % 8)];
    // Skin repeats every 8 numbers and so would the shape, so the second term shifts it by 2 in
    // each new group of eight. Number 0 gives skin 0 with shape 0 and number 8 gives skin 0 with
    // shape 2; from 16 on the pairs repeat.
    const int shape = (number % 4 + (number / 8) * 2) % 4;
    const QColor shadow = darker(skin, 0.16);
    // Since 7 shares no factor with 16, any 16 consecutive numbers use all 16 colours, and
    // neighbours land far apart in the list: 0, 1 and 2 give entries 3, 10 and 1.
    const QColor shirt = shirtColours()[static_cast<std::size_t>((number * 7 + 3) % 16)];

    // The extra number / 4 moves the style on by one after every four, so it does not stay tied to
    // the shape: 0 gives style 0 but 4 gives style 1.
    drawShirt(painter, (number + number / 4) % 4, shirt, skin);

    // Neck, shaded where the jaw overhangs it.
    QPainterPath neck;
    neck.addRoundedRect(QRectF(414, 560, 102, 230), 30, 30);
    QPainterPath neckCut;
    // The height works out so that this rectangle ends at 758 - chestLift, the top edge of the
    // lifted shirt. The ellipse added at that height, as wide as the neck, gives the base a
    // rounded end instead of a straight one.
    neckCut.addRect(QRectF(300, 560, 330, 198 - chestLift));
    neck = neck.intersected(neckCut.united(ellipse(centreX, 758 - chestLift, 51, 40)));
    fillPath(painter, neck, skin);
    QTransform drop;
    // The face shape moved down by 30 and cut to the neck gives a shadow that follows the chosen
    // jaw. The real face is painted over it later, so just the strip below the chin stays visible.
    drop.translate(0, 30);
    fillPath(painter, neck.intersected(drop.map(facePath(shape))), shadow);

    // Ears sit behind the cheeks.
    const QPainterPath face = facePath(shape);
    // Ear centres lie 6 units inside the widest part of the face. With a half-width of 30, each
    // ear shows up to 24 units beyond it, and wider face shapes push the ears out with them.
    const double earOffset = face.boundingRect().width() / 2 - 6;
    for (double side : { -1.0, 1.0 }) {
        const double x = centreX + side * earOffset;
        fillPath(painter, ellipse(x, 490, 30, 44), skin);
        QPainterPath fold;
        fold.moveTo(x + side * 12, 462);
        // Multiplying by `side` makes the fold bulge towards the head on both ears.
        fold.cubicTo(x + side * 2, 470, x + side * 2, 505, x + side * 12, 516);
        strokePath(painter, fold, inkPen(7, shadow));
    }

    fillPath(painter, face, skin);
}

// Most cases only build `path`, which is stroked once at the end; cases made entirely of fills
// return early. The skin tone is not passed in, so the colours come from skinShade. Heights are
// relative to noseY, while x positions are fixed around 465.
void drawNose(QPainter& painter, int number)
{
    const QPen line = inkPen(lineWidth * 0.85, skinShade(0.5));
    const QColor shade = skinShade(0.14);
    QPainterPath path;
    const double y = noseY;
    switch (number) {
    case 0: // small smile of a tip
        path.moveTo(450, y + 6);
        path.quadTo(465, y + 18, 480, y + 6);
        break;
    case 1: // side line with a curled tip
        path.moveTo(474, y - 44);
        path.quadTo(484, y - 6, 482, y + 6);
        path.quadTo(476, y + 16, 458, y + 12);
        break;
    case 2: // button with nostrils
        fillPath(painter, ellipse(465, y + 2, 20, 15), shade);
        fillPath(painter, ellipse(456, y + 9, 4.5, 3.5), skinShade(0.45));
        fillPath(painter, ellipse(474, y + 9, 4.5, 3.5), skinShade(0.45));
        return;
    case 3: // soft shaded blob
        fillPath(painter, ellipse(465, y, 18, 14), shade);
        path.moveTo(453, y + 10);
        path.quadTo(465, y + 16, 477, y + 10);
        break;
    case 4: // wide nostril wings
        path.moveTo(447, y - 4);
        path.quadTo(440, y + 12, 456, y + 13);
        // Starts the second wing as its own subpath; a lineTo here would draw a bar across the
        // nose.
        path.moveTo(483, y - 4);
        path.quadTo(490, y + 12, 474, y + 13);
        break;
    case 5: // pointed
        path.moveTo(468, y - 46);
        path.lineTo(484, y + 8);
        path.lineTo(458, y + 10);
        break;
    case 6: // hook
        path.moveTo(458, y - 40);
        path.cubicTo(470, y - 20, 492, y + 2, 476, y + 12);
        path.quadTo(468, y + 16, 460, y + 10);
        break;
    case 7: // two dots
        fillPath(painter, ellipse(457, y + 6, 5, 4.5), skinShade(0.45));
        fillPath(painter, ellipse(473, y + 6, 5, 4.5), skinShade(0.45));
        return;
    case 8: // round tip with a light bridge
        fillPath(painter, ellipse(465, y + 2, 15, 13), shade);
        path.moveTo(452, y + 2);
        path.quadTo(450, y + 14, 462, y + 14);
        path.moveTo(478, y + 2);
        path.quadTo(480, y + 14, 468, y + 14);
        break;
    case 9: // broad curve
        path.moveTo(444, y + 2);
        path.cubicTo(446, y + 18, 484, y + 18, 486, y + 2);
        break;
    case 10: // long bridge on the left
        path.moveTo(456, y - 48);
        path.quadTo(448, y - 8, 452, y + 6);
        path.quadTo(462, y + 14, 476, y + 8);
        break;
    case 11: // triangle shade
    {
        QPainterPath shadeShape;
        shadeShape.moveTo(468, y - 34);
        shadeShape.lineTo(484, y + 10);
        shadeShape.lineTo(462, y + 12);
        shadeShape.closeSubpath();
        fillPath(painter, shadeShape, shade);
    }
        // The triangle is already filled, so `path` holds just the curve under the tip and the
        // shared stroke leaves the triangle without an outline.
        path.moveTo(452, y + 10);
        path.quadTo(466, y + 18, 480, y + 10);
        break;
    case 12: // upturned button
        path.moveTo(452, y - 2);
        path.quadTo(450, y + 14, 465, y + 14);
        path.quadTo(480, y + 14, 478, y - 2);
        break;
    default: // small curl right
        path.moveTo(470, y - 20);
        path.quadTo(486, y + 4, 474, y + 12);
        path.lineTo(462, y + 12);
        break;
    }
    strokePath(painter, path, line);
}

// Number 0 is a bare line. Other mouths share one routine: fill the cavity, clip to it, add teeth
// and tongue, then outline. `top` and `depth` describe the opening and place both teeth and
// tongue, so each shape has to set them to match its path.
void drawMouth(QPainter& painter, int number)
{
    const QColor inside(0x5c, 0x1c, 0x28);
    const QColor tongue(0xe5, 0x74, 0x80);
    const QPen outline = inkPen(lineWidth * 0.9);
    if (number == 0) {
        QPainterPath smile;
        smile.moveTo(428, mouthY - 6);
        smile.quadTo(465, mouthY + 20, 502, mouthY - 6);
        strokePath(painter, smile, inkPen());
        return;
    }
    QPainterPath mouth;
    double top = mouthY - 8;
    double depth = 0;
    if (number == 5) {
        mouth = ellipse(465, mouthY + 12, 24, 30);
        // The ellipse runs from mouthY - 18 to mouthY + 42. These two values restate that extent
        // for the tongue, since this mouth skips the width and depth logic below.
        top = mouthY - 18;
        depth = 60;
    } else {
        double width = 76;
        depth = 24;
        if (number == 11) {
            width = 84;
            depth = 42;
            top = mouthY - 10;
        } else if (number >= 12) {
            width = 94;
            depth = 60;
            top = mouthY - 12;
        }
        const double left = 465 - width / 2;
        const double right = 465 + width / 2;
        mouth.moveTo(left, top);
        mouth.quadTo(465, top + 8, right, top);
        // The middle of a cubic curve covers three quarters of the distance to its control points,
        // so the factor 1.33 makes the lower lip end almost exactly `depth` below `top`: 24 * 1.33
        // * 0.75 is about 24.
        mouth.cubicTo(right - 4, top + depth * 1.33, left + 4, top + depth * 1.33, left, top);
        mouth.closeSubpath();
    }
    fillPath(painter, mouth, inside);
    painter.save();
    painter.setClipPath(mouth);
    // The ellipse reaches 11 units below `top` and the clip removes whatever lies above the lip,
    // which leaves a row of teeth along the upper edge. The round mouth of number 5 shows none.
    if (number != 5) fillPath(painter, ellipse(465, top - 6, 60, 17), QColor(0xff, 0xff, 0xff));
    if (number != 10)
        fillPath(painter, ellipse(465, top + depth + 6, number == 5 ? 16 : 28, depth * 0.42), tongue);
    painter.restore();
    // Stroked after the clip is gone; inside it, the outer half of the line would be cut off.
    strokePath(painter, mouth, outline);
}

namespace {

enum class EyeShape { Dot, Round, Almond, Narrow };

// The table in drawEyes sets these by position, so a new field belongs at the end. Inserting one
// earlier would shift the true and false values onto other flags.
struct EyeStyle {
    EyeShape shape;
    QColor iris;
    bool lashes = false;
    bool lid = false; // heavy upper lid (sleepy)
    bool crease = false; // smile creases under the eye
    double size = 1.0;
};

// drawEye uses this path both to clip the iris and to draw the outline, so the two match. For
// Narrow, `size` scales the width alone. At size 1 an Almond is about 40 units tall and a Narrow
// eye about 26, with the same width of 60.
QPainterPath eyeOutline(EyeShape shape, double x, double y, double size)
{
    QPainterPath path;
    switch (shape) {
    case EyeShape::Round:
        return ellipse(x, y, 24 * size, 26 * size);
    case EyeShape::Almond: {
        const double w = 30 * size;
        path.moveTo(x - w, y + 2);
        path.cubicTo(x - w * 0.6, y - 30 * size, x + w * 0.6, y - 30 * size, x + w, y - 2);
        path.cubicTo(x + w * 0.6, y + 24 * size, x - w * 0.6, y + 24 * size, x - w, y + 2);
        path.closeSubpath();
        return path;
    }
    case EyeShape::Narrow: {
        const double w = 30 * size;
        path.moveTo(x - w, y + 2);
        path.cubicTo(x - w * 0.5, y - 18, x + w * 0.5, y - 20, x + w, y - 4);
        path.cubicTo(x + w * 0.5, y + 16, x - w * 0.5, y + 16, x - w, y + 2);
        path.closeSubpath();
        return path;
    }
    case EyeShape::Dot:
        // Leaves the switch for the final return, which also gives the function a result on every
        // path.
        break;
    }
    return ellipse(x, y, 15 * size, 19 * size);
}

// `side` is -1 for the eye on the left of the picture and 1 for the one on the right. It mirrors
// what should point outwards, such as the lashes.
void drawEye(QPainter& painter, const EyeStyle& style, double x, double y, double side)
{
    if (style.shape == EyeShape::Dot) {
        fillPath(painter, ellipse(x, y, 15 * style.size, 19 * style.size), ink());
        fillPath(painter, circle(x + 5 * style.size, y - 7 * style.size, 5 * style.size),
            QColor(0xff, 0xff, 0xff));
    } else {
        const QPainterPath outline = eyeOutline(style.shape, x, y, style.size);
        fillPath(painter, outline, QColor(0xff, 0xff, 0xff));
        painter.save();
        // The iris can be taller than the opening: a Narrow eye reaches about 14 units up and 12
        // down against an iris radius of 15. The clip lets the lids cut it off.
        painter.setClipPath(outline);
        const double irisRadius = style.shape == EyeShape::Narrow ? 15 : 16 * style.size;
        fillPath(painter, circle(x + side * 1, y + 1, irisRadius), style.iris);
        fillPath(painter, circle(x + side * 1, y + 1, irisRadius * 0.52), ink());
        // The offset of 6 is not multiplied by `side`, so both highlights sit on the right and the
        // light seems to come from one direction.
        fillPath(painter, circle(x + side * 1 + 6, y - 6, irisRadius * 0.3), QColor(0xff, 0xff, 0xff));
        if (style.lid) {
            QPainterPath lid;
            // Covers the eye from above down to 2 units over its centre. It has to come after the
            // iris to hide its upper part, and the clip trims it to the eye's shape.
            lid.addRect(QRectF(x - 40, y - 40, 80, 38));
            fillPath(painter, lid, skinShade(0.35));
        }
        painter.restore();
        strokePath(painter, outline, inkPen(lineWidth * 0.75));
        if (style.lid) {
            QPainterPath lidLine;
            lidLine.moveTo(x - 30 * style.size, y - 2);
            lidLine.quadTo(x, y - 8, x + 30 * style.size, y - 2);
            strokePath(painter, lidLine, inkPen());
        } else {
            // A heavier upper lid line gives the eye its shape at small sizes.
            QPainterPath upper;
            // One unit more than the half-width in eyeOutline, 25 against 24 for Round and 31
            // against 30 otherwise, so the heavy line slightly overhangs the corners.
            const double w = (style.shape == EyeShape::Round ? 25 : 31) * style.size;
            upper.moveTo(x - w, y - (style.shape == EyeShape::Round ? 2 : -1));
            if (style.shape == EyeShape::Round)
                upper.cubicTo(
                    x - w * 0.9, y - 36 * style.size, x + w * 0.9, y - 36 * style.size, x + w, y - 2);
            else
                upper.cubicTo(
                    x - w * 0.6, y - 30 * style.size, x + w * 0.6, y - 30 * style.size, x + w, y - 2);
            strokePath(painter, upper, inkPen(lineWidth * 1.1));
        }
    }
    if (style.lashes) {
        QPainterPath lashes;
        // On the right eye at size 1, the first lash runs from (x + 28, y - 10) to (x + 40, y -
        // 20) for shapes other than Dot. The second starts further in and higher up.
        const double outer = x + side * 28 * style.size;
        const double top = y - (style.shape == EyeShape::Dot ? 14 : 10) * style.size;
        lashes.moveTo(outer, top);
        lashes.lineTo(outer + side * 12, top - 10);
        lashes.moveTo(outer - side * 7, top - 8);
        lashes.lineTo(outer + side * 2, top - 20);
        strokePath(painter, lashes, inkPen(lineWidth * 0.75));
    }
    if (style.crease) {
        QPainterPath crease;
        // Starts 30 units below the centre, under the lower edge of a Round eye at 26. The
        // distance does not scale with `size`.
        crease.moveTo(x - 16, y + 30);
        crease.quadTo(x, y + 38, x + 16, y + 30);
        strokePath(painter, crease, inkPen(lineWidth * 0.7, skinShade(0.45)));
    }
}

} // namespace

void drawEyes(QPainter& painter, int number)
{
    const QColor brown(0x7a, 0x4a, 0x2a);
    const QColor dark(0x3a, 0x28, 0x22);
    const QColor blue(0x3f, 0x83, 0xc8);
    const QColor green(0x4c, 0x9a, 0x5a);
    const QColor hazel(0x9a, 0x76, 0x34);
    const QColor grey(0x7d, 0x8c, 0x9a);
    static const EyeStyle styles[14] = {
        { EyeShape::Dot, dark },
        { EyeShape::Dot, dark, true },
        { EyeShape::Round, brown },
        { EyeShape::Round, blue },
        { EyeShape::Almond, brown, true },
        { EyeShape::Almond, green, true },
        { EyeShape::Round, brown, false, true },
        { EyeShape::Round, dark, false, false, false, 1.12 },
        { EyeShape::Dot, dark, false, false, true, 0.9 },
        { EyeShape::Almond, hazel },
        { EyeShape::Round, grey, false, false, true },
        { EyeShape::Almond, blue, true },
        { EyeShape::Narrow, dark },
        { EyeShape::Round, green, true },
    };
    // Numbers outside the table take the nearest entry: -1 gives style 0 and 20 gives style 13.
    // The upper limit has to follow the table's length.
    const EyeStyle& style = styles[std::clamp(number, 0, 13)];
    drawEye(painter, style, leftEyeX, eyeY, -1);
    drawEye(painter, style, rightEyeX, eyeY, 1);
}

void drawEyebrows(QPainter& painter, int number)
{
    static const QColor colours[6]
        = { QColor(0x2e, 0x22, 0x26), QColor(0x4d, 0x32, 0x26), QColor(0x7c, 0x4d, 0x2e),
              QColor(0xb8, 0x8e, 0x4e), QColor(0x8f, 0x8a, 0x88), QColor(0x8e, 0x43, 0x26) };
    // Shapes repeat every 8 numbers and number * 5 alone repeats every 6, so pairs would return
    // after 24. Adding number / 6 shifts the colours in each new group of six: 0 and 24 share
    // shape 0 but use colours 0 and 4. `number` must not be negative.
    const QColor colour = colours[(number * 5 + number / 6) % 6];
    const int shape = number % 8;
    // Left brow from its inner end (near the nose) to its outer end; thickness tapers to the tail.
    struct Brow {
        // The three points define a quadratic curve along the middle of the brow. The two widths
        // below are full widths, which browPath halves to offset each edge.
        QPointF inner;
        QPointF control;
        QPointF outer;
        double thickness;
        double tail;
    };
    static const Brow brows[8] = {
        { { 444, 426 }, { 408, 404 }, { 370, 420 }, 9, 4 }, // thin arc
        { { 446, 426 }, { 408, 402 }, { 368, 420 }, 15, 8 }, // thick arc
        { { 446, 422 }, { 408, 414 }, { 370, 418 }, 16, 10 }, // straight thick
        { { 446, 424 }, { 410, 396 }, { 368, 414 }, 12, 6 }, // high arch
        { { 440, 422 }, { 414, 410 }, { 386, 416 }, 14, 10 }, // short soft
        { { 448, 424 }, { 410, 402 }, { 366, 418 }, 20, 12 }, // bushy
        { { 444, 424 }, { 408, 398 }, { 372, 418 }, 12, 10 }, // round even
        { { 446, 418 }, { 412, 410 }, { 370, 426 }, 12, 6 }, // gentle slope down
    };
    const Brow& brow = brows[shape];
    auto browPath = [&](const Brow& b) {
        // Offsets along the curve's normal, wide at the inner end and narrow at the tail.
        QPainterPath path;
        const int steps = 24;
        std::vector<QPointF> upper;
        std::vector<QPointF> lower;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const QPointF point = (1 - t) * (1 - t) * b.inner + 2 * (1 - t) * t * b.control + t * t * b.outer;
            // The derivative of the curve gives its direction. It must not be zero anywhere,
            // because its length is a divisor below, so the control point should not coincide with
            // either end.
            const QPointF tangent = 2 * (1 - t) * (b.control - b.inner) + 2 * t * (b.outer - b.control);
            const double length = std::hypot(tangent.x(), tangent.y());
            // On the left brow the curve runs towards smaller x, which makes the normal's y
            // negative. It therefore points up the picture, so adding it gives the upper edge.
            const QPointF normal(-tangent.y() / length, tangent.x() / length);
            // Rounded off at the inner end, tapering towards the tail.
            const double half = (b.thickness + (b.tail - b.thickness) * t) / 2 * std::min(1.0, 0.6 + t * 3);
            upper.push_back(point + normal * half);
            lower.push_back(point - normal * half);
        }
        path.moveTo(upper.front());
        for (const QPointF& p : upper)
            path.lineTo(p);
        // Walking the lower edge backwards closes the outline as a single ring; in forward order
        // the two edges would be joined by a diagonal across the brow.
        for (auto it = lower.rbegin(); it != lower.rend(); ++it)
            path.lineTo(*it);
        path.closeSubpath();
        // Joining the outline's stroke to the shape makes the brow a little fuller and softens its
        // corners, and the result is a single path that can be filled once and mirrored.
        return stroked(path, 4).united(path);
    };
    const QPainterPath left = browPath(brow);
    fillPath(painter, left, colour);
    fillPath(painter, mirrored(left), colour);
}

} // namespace avatargen

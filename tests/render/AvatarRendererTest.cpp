/*
 * Tests AvatarRenderer from its seeded table of 100 looks to finished pictures. A preset index is
 * wrapped into the table, the Look found there names numbered part pictures, and these are stacked
 * over a background colour. The caches outlive a single test, so tests that count cached faces
 * call clearCaches first.
 */
#include "render/AvatarRenderer.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iostream>
#include <thread>

using tavelo::AvatarRenderer;
using Look = AvatarRenderer::Look;

namespace {

// Expected presets, worked out by hand-run SplitMix64 outside this code base: face, nose, eyes,
// eyebrows, glasses, hair, accessories, details, beard, background.
struct PresetCase {
    int index;
    Look avatar;
};

const std::array<double, 3> pastelGreen { 0.78, 0.93, 0.78 };

// A zero in glasses, accessories, details or beard means that the look has no such layer; preset
// 42 has none of the four.
const PresetCase presetCases[] = {
    { 0, { 4, 9, 4, 11, 0, 19, 0, 7, 4, pastelGreen } },
    { 1, { 15, 4, 9, 10, 2, 48, 0, 0, 10, pastelGreen } },
    { 42, { 7, 0, 5, 13, 0, 16, 0, 0, 0, pastelGreen } },
    { 99, { 0, 2, 10, 12, 0, 50, 0, 0, 0, pastelGreen } },
};

TEST(AvatarPresets, MatchTheSeededGenerator)
{
    for (const PresetCase& c : presetCases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(AvatarRenderer::preset(c.index), c.avatar);
    }
}

TEST(AvatarPresets, StayWithinTheGeneratedRanges)
{
    ASSERT_EQ(AvatarRenderer::presets().size(), 100u);
    for (const Look& avatar : AvatarRenderer::presets()) {
        EXPECT_TRUE(avatar.face >= 0 && avatar.face <= 15);
        EXPECT_TRUE(avatar.hair >= 1 && avatar.hair <= 58);
        EXPECT_TRUE(avatar.glasses >= 0 && avatar.glasses <= 14);
        EXPECT_TRUE(avatar.beard >= 0 && avatar.beard <= 16);
        EXPECT_TRUE(avatar.details >= 0 && avatar.details <= 13);
        EXPECT_TRUE(avatar.accessories >= 0 && avatar.accessories <= 14);
    }
}

TEST(AvatarPresets, IndexIsReducedIntoTheTable)
{
    // C++ % keeps the sign of the left side, so a negative remainder needs 100 added: -101 % 100
    // is -1 and gives 99, INT_MIN % 100 is -48 and gives 52.
    const std::pair<int, int> cases[] = { { 5, 5 }, { 105, 5 }, { -1, 99 }, { -100, 0 }, { -101, 99 },
        { 200, 0 }, { INT_MAX, 47 }, { INT_MIN, 52 } };
    for (const auto& [index, expected] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(AvatarRenderer::presetIndex(index), expected);
        EXPECT_EQ(
            AvatarRenderer::preset(index), AvatarRenderer::presets()[static_cast<std::size_t>(expected)]);
    }
    EXPECT_EQ(AvatarRenderer::avatarImage(105, 1), AvatarRenderer::avatarImage(5, 1));
    EXPECT_EQ(AvatarRenderer::avatarThumbnail(-1), AvatarRenderer::avatarThumbnail(99));
}

TEST(AvatarMouths, ShapesAreClampedToTheFiveMouths)
{
    // Shapes 0 to 4 stand for the part numbers 0, 10, 11, 12 and 5. Others are clamped first, so 7
    // becomes 4 and then part 5.
    const std::pair<int, int> cases[]
        = { { -2, 0 }, { 0, 0 }, { 1, 10 }, { 2, 11 }, { 3, 12 }, { 4, 5 }, { 7, 5 } };
    for (const auto& [shape, part] : cases) {
        SCOPED_TRACE(shape);
        EXPECT_EQ(AvatarRenderer::mouthPart(shape), part);
    }
    const Look avatar = AvatarRenderer::preset(12);
    // avatarImage takes a shape but renderAvatar takes a part number, so shape 7 here has to equal
    // part 5.
    EXPECT_EQ(AvatarRenderer::avatarImage(12, 7), AvatarRenderer::renderAvatar(avatar, 5, 640));
    EXPECT_EQ(AvatarRenderer::avatarImage(12, -2), AvatarRenderer::renderAvatar(avatar, 0, 640));
    // The mouths really differ: speech must show.
    EXPECT_NE(AvatarRenderer::avatarImage(12, 0), AvatarRenderer::avatarImage(12, 3));
}

TEST(AvatarImages, HaveTheirSizesAndComeFromTheCache)
{
    const QImage face = AvatarRenderer::avatarImage(3, 2);
    ASSERT_FALSE(face.isNull());
    EXPECT_EQ(face.size(), QSize(640, 640));
    // Equal cacheKey values mean the same shared image data. A second rendering with identical
    // pixels would have another key, so this shows a cache hit.
    EXPECT_EQ(AvatarRenderer::avatarImage(3, 2).cacheKey(), face.cacheKey());

    const QImage thumbnail = AvatarRenderer::avatarThumbnail(3);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.size(), QSize(128, 128));
    EXPECT_EQ(AvatarRenderer::avatarThumbnail(3).cacheKey(), thumbnail.cacheKey());

    EXPECT_TRUE(AvatarRenderer::renderAvatar(AvatarRenderer::preset(3), 0, 0).isNull());
    EXPECT_TRUE(AvatarRenderer::renderAvatar(AvatarRenderer::preset(3), 0, -5).isNull());
}

TEST(AvatarImages, CacheIsEmptiedOnceAfterEighteenFaces)
{
    AvatarRenderer::clearCaches();
    // i / 5 and i % 5 give 17 different pairs of preset and mouth, from (0, 0) to (3, 1), so the
    // (3, 2) below is the eighteenth face. It is kept after the cache is emptied, which is why the
    // count falls to 1 and not to 0.
    for (int i = 0; i < 17; ++i)
        ASSERT_FALSE(AvatarRenderer::avatarImage(i / 5, i % 5).isNull());
    EXPECT_EQ(AvatarRenderer::cachedAvatarCount(), 17);
    AvatarRenderer::avatarImage(3, 2);
    EXPECT_EQ(AvatarRenderer::cachedAvatarCount(), 1);
    // A face already cached does not count again.
    AvatarRenderer::avatarImage(3, 2);
    EXPECT_EQ(AvatarRenderer::cachedAvatarCount(), 1);
}

TEST(AvatarImages, LayersAreStackedOnTheSharedCanvas)
{
    // Composed here from the full part pictures with the layer maths written out in bottom-left
    // coordinates, then compared with the renderer's picture.
    const int side = 640;
    // Preset 42 has none of the optional layers, so it is drawn from six pictures.
    for (int index : { 0, 1, 42, 57 }) {
        SCOPED_TRACE(index);
        const Look avatar = AvatarRenderer::preset(index);
        ASSERT_FALSE(AvatarRenderer::avatarPart(QStringLiteral("face"), avatar.face).isNull());
        QImage expected(side, side, QImage::Format_ARGB32_Premultiplied);
        expected.fill(QColor::fromRgbF(avatar.background[0], avatar.background[1], avatar.background[2]));
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The layer square is 1.3 * 640 = 832 wide, larger than the picture, so its borders are
        // cut off. left is 320 - 386.88 = -66.88 and bottom is 320 - 424.32 = -104.32; turned into
        // QPainter's downward y, the top edge lies at 640 - 727.68 = -87.68.
        const double layerSide = 1.3 * side;
        const double left = side / 2.0 - 0.465 * layerSide;
        const double bottom = side / 2.0 - 0.51 * layerSide;
        const QRectF layer(left, side - (bottom + layerSide), layerSide, layerSide);
        // Later layers cover earlier ones, so the order has to match the renderer's. Mouth part 11
        // is also the number handed to renderAvatar below. A 0 for an optional layer names no
        // picture, loads as null and is skipped.
        const std::pair<const char*, int> layers[] = { { "face", avatar.face }, { "nose", avatar.nose },
            { "mouth", 11 }, { "eyes", avatar.eyes }, { "eyebrows", avatar.eyebrows },
            { "glasses", avatar.glasses }, { "hair", avatar.hair }, { "accessories", avatar.accessories },
            { "details", avatar.details }, { "beard", avatar.beard } };
        int drawn = 0;
        for (const auto& [name, number] : layers) {
            const QImage picture(
                QStringLiteral(":/AvatarParts/%1-%2.png").arg(QLatin1String(name)).arg(number));
            if (!picture.isNull()) {
                painter.drawImage(layer, picture);
                ++drawn;
            }
        }
        painter.end();
        // Face, nose, mouth, eyes, eyebrows and hair make the six. Preset 1 adds glasses 2 and
        // beard 10, which makes eight.
        const int optional
            = (avatar.glasses != 0) + (avatar.accessories != 0) + (avatar.details != 0) + (avatar.beard != 0);
        EXPECT_EQ(drawn, 6 + optional);

        const QImage actual = AvatarRenderer::renderAvatar(avatar, 11, side);
        ASSERT_EQ(actual.size(), expected.size());
        double total = 0;
        int worst = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb a = actual.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const int difference = std::max({ std::abs(qRed(a) - qRed(b)),
                    std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
                total += difference;
                worst = std::max(worst, difference);
            }
        }
        // Small differences in scaling are tolerated. The mean alone would hide a small wrong
        // spot, as 100 pixels off by 255 add just 25500 / 409600, about 0.06, so the worst pixel
        // has its own limit.
        EXPECT_LT(total / (side * side), 0.5);
        EXPECT_LT(worst, 48);
    }
}

TEST(AvatarIndex, FindsTheNextMatchingLook)
{
    struct Case {
        int start;
        bool female;
        int expected;
    };
    // Worked out from the preset table: presets 0, 5, 37, 50 have short hair or a beard; 8, 53 and
    // 99 are the first long-haired, beardless ones from 0, 250 and -1.
    const Case cases[] = { { 0, true, 8 }, { 0, false, 0 }, { 5, true, 8 }, { 5, false, 5 }, { -1, true, 99 },
        { -1, false, 0 }, { 250, true, 53 }, { 250, false, 50 }, { 37, true, 37 }, { 37, false, 39 },
        { 99, true, 99 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.female ? " female" : " male"));
        const int found = AvatarRenderer::avatarIndex(c.start, c.female);
        EXPECT_EQ(found, c.expected);
        const Look avatar = AvatarRenderer::presets()[static_cast<std::size_t>(found)];
        // Female needs both a female hair style and no beard; any other look counts as male,
        // including such hair with a beard.
        const bool looksFemale = AvatarRenderer::isFemaleHair(avatar.hair) && avatar.beard == 0;
        EXPECT_EQ(looksFemale, c.female);
    }
}

TEST(AvatarIndex, ReturnsTheStartUnchangedWhenNothingMatches)
{
    // The default beard of a Look has to be 0, or oneLong[3] below would not count as female.
    Look shortHair;
    shortHair.hair = 3;
    const std::vector<Look> allShort(100, shortHair);
    // Without a match the start comes back as given, 250 or -7. With one the result is a table
    // index, 50 or 47. The start has to be reduced before stepping, since INT_MAX + 1 overflows.
    EXPECT_EQ(AvatarRenderer::avatarIndex(allShort, 250, true), 250);
    EXPECT_EQ(AvatarRenderer::avatarIndex(allShort, -7, true), -7);
    EXPECT_EQ(AvatarRenderer::avatarIndex(allShort, 250, false), 50);
    EXPECT_EQ(AvatarRenderer::avatarIndex(allShort, INT_MAX, false), 47);

    Look longHair;
    longHair.hair = 23;
    std::vector<Look> oneLong(100, shortHair);
    oneLong[3] = longHair;
    EXPECT_EQ(AvatarRenderer::avatarIndex(oneLong, 250, true), 3);
    EXPECT_EQ(AvatarRenderer::avatarIndex(oneLong, -1, true), 3);
}

TEST(AvatarIndex, FemaleHairStyles)
{
    // The styles checked below are the edges of 18...30 and 49...58 and their outer neighbours.
    // Those ranges hold 13 + 10 = 23 styles, which the count confirms.
    int count = 0;
    for (int hair = 1; hair <= 58; ++hair)
        count += AvatarRenderer::isFemaleHair(hair) ? 1 : 0;
    EXPECT_EQ(count, 23);
    for (int hair : { 18, 30, 49, 58 }) {
        EXPECT_TRUE(AvatarRenderer::isFemaleHair(hair)) << hair;
    }
    for (int hair : { 17, 31, 48, 59, 0 }) {
        EXPECT_FALSE(AvatarRenderer::isFemaleHair(hair)) << hair;
    }
}

// Every part number the presets can name, and the five mouths.
std::vector<std::pair<QString, int>> everyPart()
{
    std::vector<std::pair<QString, int>> parts;
    // Optional layers start at 1, as their 0 has no picture. Mouths are listed apart because their
    // numbers have gaps. Together that makes 180 parts.
    const std::pair<const char*, std::pair<int, int>> ranges[]
        = { { "face", { 0, 15 } }, { "nose", { 0, 13 } }, { "eyes", { 0, 13 } }, { "eyebrows", { 0, 15 } },
              { "glasses", { 1, 14 } }, { "hair", { 1, 58 } }, { "accessories", { 1, 14 } },
              { "details", { 1, 13 } }, { "beard", { 1, 16 } } };
    for (const auto& [layer, range] : ranges) {
        for (int n = range.first; n <= range.second; ++n)
            parts.emplace_back(QString::fromLatin1(layer), n);
    }
    for (int mouth : { 0, 10, 11, 12, 5 })
        parts.emplace_back(QStringLiteral("mouth"), mouth);
    return parts;
}

TEST(AvatarParts, EveryReferencedPartExistsAndLoads)
{
    for (const auto& [layer, number] : everyPart()) {
        const AvatarRenderer::PartPicture part = AvatarRenderer::avatarPart(layer, number);
        ASSERT_FALSE(part.isNull()) << qPrintable(layer) << "-" << number << ".png is missing";
        EXPECT_FALSE(part.bounds.isEmpty()) << qPrintable(layer) << "-" << number << " is blank";
        // The pictures share one square canvas.
        const QSize size
            = QImageReader(QStringLiteral(":/AvatarParts/%1-%2.png").arg(layer).arg(number)).size();
        EXPECT_EQ(size.width(), size.height()) << qPrintable(layer) << "-" << number;
    }
    // Numbers that must not load: 3 is a mouth shape and not a part, 0 means no glasses, and 59 is
    // one past the last hair.
    EXPECT_TRUE(AvatarRenderer::avatarPart(QStringLiteral("mouth"), 3).isNull());
    EXPECT_TRUE(AvatarRenderer::avatarPart(QStringLiteral("glasses"), 0).isNull());
    EXPECT_TRUE(AvatarRenderer::avatarPart(QStringLiteral("hair"), 59).isNull());
}

TEST(AvatarParts, FeaturesStayInsideTheVisibleSquare)
{
    // The square shows 8...85 % of the canvas across and 12.5...89.5 % up from the bottom. The
    // shoulders (drawn with the face), long hair and things worn on the chest may run off the
    // bottom and the shoulders off the sides; nothing may be cut at the top.
    const QRectF visible(0.08, 1 - 0.895, 0.85 - 0.08, 0.895 - 0.125);
    for (const auto& [layer, number] : everyPart()) {
        const QRectF bounds = AvatarRenderer::avatarPart(layer, number).bounds;
        SCOPED_TRACE(testing::Message() << qPrintable(layer) << "-" << number);
        // The slack of 0.005 is about 4 pixels on a layer 832 pixels wide.
        EXPECT_GE(bounds.top(), visible.top() - 0.005);
        if (layer == QLatin1String("face")) continue;
        EXPECT_GE(bounds.left(), visible.left() - 0.005);
        EXPECT_LE(bounds.right(), visible.right() + 0.005);
        const bool mayRunOffTheBottom
            = layer == QLatin1String("hair") || layer == QLatin1String("accessories");
        if (!mayRunOffTheBottom) {
            EXPECT_LE(bounds.bottom(), visible.bottom() + 0.005);
        }
    }
}

TEST(AvatarImages, CanBeDrawnFromSeveralThreadsAtOnce)
{
    AvatarRenderer::clearCaches();
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 12; ++i) {
                // The threads overlap in part on presets 20 to 26 and together ask for 32
                // different faces. That is more than the 17 the cache can hold, so it has to be
                // emptied along the way.
                const QImage face = AvatarRenderer::avatarImage(20 + (i + t) % 7, i % 5);
                if (face.isNull() || face.width() != 640) ++failures;
                if (AvatarRenderer::avatarThumbnail(i).isNull()) ++failures;
            }
        });
    }
    // Join before reading the counts; destroying a std::thread that is still joinable would end
    // the process.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(AvatarRenderer::cachedAvatarCount(), 17);
}

// Not a check: writes the faces for a person to look at.
TEST(AvatarContactSheet, WritesAllPresetsAndOneFaceSpeaking)
{
    const QByteArray configured = qgetenv("TAVELO_AVATAR_SHEET_DIR");
    const QString folder = configured.isEmpty() ? QDir::tempPath() + QStringLiteral("/tavelo-avatar-sheet")
                                                : QString::fromLocal8Bit(configured);
    ASSERT_TRUE(QDir().mkpath(folder));

    const int cell = AvatarRenderer::kThumbnailSide;
    // Ten cells of 128 and eleven gaps of 4 make 1324 pixels a side. Thumbnail 37 goes to column
    // 7, row 3, at x = 4 + 7 * 132 = 928 and y = 4 + 3 * 132 = 400.
    QImage sheet(cell * 10 + 11 * 4, cell * 10 + 11 * 4, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < AvatarRenderer::kPresetCount; ++i) {
        const QImage thumbnail = AvatarRenderer::avatarThumbnail(i);
        ASSERT_FALSE(thumbnail.isNull()) << i;
        painter.drawImage(4 + (i % 10) * (cell + 4), 4 + (i / 10) * (cell + 4), thumbnail);
    }
    painter.end();
    ASSERT_TRUE(sheet.save(folder + QStringLiteral("/thumbnails.png")));

    const int side = AvatarRenderer::kAvatarSide;
    // A new QImage has uninitialised pixels. It needs no fill here, as five faces side by side
    // cover the whole strip.
    QImage mouths(side * 5, side, QImage::Format_ARGB32_Premultiplied);
    QPainter mouthPainter(&mouths);
    for (int shape = 0; shape < 5; ++shape)
        mouthPainter.drawImage(shape * side, 0, AvatarRenderer::avatarImage(7, shape));
    mouthPainter.end();
    ASSERT_TRUE(mouths.save(folder + QStringLiteral("/mouths.png")));

    std::cout << "Avatar contact sheets written to " << folder.toStdString() << std::endl;
    RecordProperty("folder", folder.toStdString());
}

} // namespace

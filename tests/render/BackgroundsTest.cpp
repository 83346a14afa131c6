#include "render/Backgrounds.h"

#include "DrawingFixtures.h"
#include "project/EditSettings.h"
#include "project/GradientPreset.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::testing;

namespace {

QImage background(const EditSettings& settings, const QString& folder = {}, const QImage& screen = {},
    double t = 0, QSize size = QSize(320, 180))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    drawBackground(painter, resolveBackground(settings, folder, t), settings, screen, QRectF(image.rect()));
    return image;
}

void expectNear(QColor actual, QColor expected, int tolerance = 2)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
    EXPECT_EQ(actual.alpha(), 255);
}

QColor rgb(const RGBA& c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b));
}

} // namespace

// Gradients run from the top-left to the bottom-right corner; the index is clamped into the table.
// Colours mix in gamma-encoded sRGB, so the middle is the plain mean of the stored components.
TEST(Backgrounds, GradientsFromTopLeftToBottomRight)
{
    const struct {
        std::int64_t index;
        int row;
    } cases[] = { { 0, 0 }, { 3, 3 }, { 9, 5 }, { -1, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EditSettings settings;
        settings.gradientIndex = c.index;
        const QImage image = background(settings);
        const GradientPreset& preset = gradientPresets()[c.row];
        expectNear(image.pixelColor(0, 0), rgb(preset.from), 3);
        expectNear(image.pixelColor(319, 179), rgb(preset.to), 3);
        const RGBA mid { (preset.from.r + preset.to.r) / 2, (preset.from.g + preset.to.g) / 2,
            (preset.from.b + preset.to.b) / 2, 1 };
        expectNear(image.pixelColor(160, 90), rgb(mid), 3);
    }
}

TEST(Backgrounds, SolidColourIsOpaqueWhateverItsAlpha)
{
    EditSettings settings;
    settings.backgroundKind = BackgroundKind::solid;
    settings.solidColor = RGBA { 0.2, 0.4, 0.6, 0.5 };
    expectNear(background(settings).pixelColor(100, 100), QColor::fromRgbF(0.2f, 0.4f, 0.6f), 1);
}

TEST(Backgrounds, ImageKindWithoutAPictureShowsTheFallbackColour)
{
    EditSettings settings;
    settings.backgroundKind = BackgroundKind::image;
    const QColor fallback = QColor::fromRgbF(0.12f, 0.13f, 0.16f);
    expectNear(background(settings, QStringLiteral("/tmp")).pixelColor(5, 5), fallback, 1);
    settings.backgroundImage = QStringLiteral("background-0000abcd.png"); // no such file
    expectNear(background(settings, QStringLiteral("/tmp")).pixelColor(5, 5), fallback, 1);
    settings.backgroundImage = QStringLiteral("../../etc/passwd"); // never read
    expectNear(background(settings, QStringLiteral("/tmp")).pixelColor(5, 5), fallback, 1);
}

TEST(Backgrounds, NoneIsBlackAndBlurWithoutScreenIsBlack)
{
    EditSettings settings;
    settings.backgroundKind = BackgroundKind::none;
    expectNear(background(settings).pixelColor(10, 10), Qt::black, 0);
    settings.backgroundKind = BackgroundKind::blur;
    expectNear(background(settings).pixelColor(10, 10), Qt::black, 0);
}

// The blurred screen: a soft, stronger-coloured, slightly darker copy that covers the frame with
// its soft edges pushed out (no dark borders).
TEST(Backgrounds, BlurredScreen)
{
    QImage screen(1000, 600, QImage::Format_RGB32);
    screen.fill(QColor(200, 80, 60));
    {
        QPainter p(&screen);
        p.fillRect(QRect(500, 0, 500, 600), QColor(60, 90, 200));
    }
    EditSettings settings;
    settings.backgroundKind = BackgroundKind::blur;
    const QImage image = background(settings, {}, screen, 0, QSize(640, 360));
    const QColor left = image.pixelColor(20, 180);
    const QColor right = image.pixelColor(620, 180);
    const QColor corner = image.pixelColor(0, 0);
    EXPECT_GT(left.red(), left.blue() + 80);
    EXPECT_GT(right.blue(), right.red() + 80);
    // More saturated, a bit darker: the colours spread from their grey, which drops by 0.06.
    const QColor plain(200, 80, 60);
    auto luma = [](QColor c) { return 0.2125 * c.redF() + 0.7154 * c.greenF() + 0.0721 * c.blueF(); };
    EXPECT_GT(left.hsvSaturationF(), plain.hsvSaturationF());
    EXPECT_NEAR(luma(left), luma(plain) - 0.06, 0.03);
    EXPECT_NEAR(corner.red(), left.red(), 6); // edges repeat: no darkening at the border
    // The middle is a soft mix, not a hard edge.
    const QColor middle = image.pixelColor(320, 180);
    EXPECT_GT(middle.red(), 60);
    EXPECT_GT(middle.blue(), 60);
}

TEST(Backgrounds, AspectFillCoversAndCentres)
{
    QImage picture(200, 100, QImage::Format_RGB32); // left half red, right half blue
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(QRect(100, 0, 100, 100), Qt::blue);
    QImage out(100, 100, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::green);
    QPainter painter(&out);
    aspectFill(painter, picture, QRectF(0, 0, 100, 100));
    painter.end();
    // Scaled by 1 (height), centred: the middle 100 columns show, red then blue.
    expectNear(out.pixelColor(10, 50), Qt::red, 2);
    expectNear(out.pixelColor(90, 50), Qt::blue, 2);
    // The picture's middle lands on the frame's middle: its colours meet between columns 49 and 50.
    expectNear(out.pixelColor(49, 0), Qt::red, 2);
    expectNear(out.pixelColor(50, 0), Qt::blue, 2);
    for (const QPoint corner : { QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99) })
        EXPECT_NE(out.pixelColor(corner), QColor(Qt::green)) << "covers the whole rectangle";
}

// Delays 0.1, 0.1 and 0.2 s make 0.4 s; 1.05 s shows frame 2; 0.8 s frame 0. A delay below
// 0.02 s counts as 0.1 s.
TEST(Backgrounds, AnimatedPictureTiming)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("anim.gif"));
    ASSERT_TRUE(writeFile(path, gifBytes(8, 8, { 0, 1, 2 }, { 10, 10, 20 })));
    const auto entry = BackgroundImages::load(path);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->frames.size(), 3u);
    EXPECT_NEAR(entry->ends.back(), 0.4, 1e-9);
    auto colourAt = [&](double t) { return BackgroundImages::frameAt(*entry, t).pixelColor(4, 4); };
    EXPECT_EQ(colourAt(1.05), QColor(Qt::blue));
    EXPECT_EQ(colourAt(0.8), QColor(Qt::red));
    EXPECT_EQ(colourAt(0.15), QColor(Qt::green));
    EXPECT_EQ(colourAt(-0.05), QColor(Qt::red)); // fmod keeps the sign: before every end

    const QString fast = dir.filePath(QStringLiteral("fast.gif"));
    ASSERT_TRUE(writeFile(fast, gifBytes(4, 4, { 0, 1 }, { 1, 1 })));
    const auto fastEntry = BackgroundImages::load(fast);
    ASSERT_TRUE(fastEntry);
    EXPECT_NEAR(fastEntry->ends.back(), 0.2, 1e-9);
}

TEST(Backgrounds, AnimationKeepsItsFirst180Frames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.gif"));
    std::vector<int> colours(500), delays(500, 5);
    for (int i = 0; i < 500; ++i)
        colours[i] = i % 3;
    ASSERT_TRUE(writeFile(path, gifBytes(2, 2, colours, delays)));
    const auto entry = BackgroundImages::load(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->frames.size(), 180u);
    EXPECT_NEAR(entry->ends.back(), 180 * 0.05, 1e-9);
}

TEST(Backgrounds, LargeStillPictureIsDecodedAt3840)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    QImage big(6000, 4000, QImage::Format_RGB32);
    big.fill(QColor(10, 120, 200));
    ASSERT_TRUE(big.save(path, "JPEG", 50));
    const auto entry = BackgroundImages::load(path);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->frames.size(), 1u);
    EXPECT_EQ(entry->frames[0].size(), QSize(3840, 2560));
    EXPECT_TRUE(BackgroundImages::load(dir.filePath(QStringLiteral("missing.png"))) == std::nullopt);
}

// An animation whose frames would need more memory than the budget is decoded smaller.
TEST(Backgrounds, AnimationMemoryIsBounded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.gif"));
    const int frames = 40;
    std::vector<int> colours(frames, 1), delays(frames, 10);
    ASSERT_TRUE(writeFile(path, gifBytes(1280, 1280, colours, delays, 64)));
    const auto entry = BackgroundImages::load(path);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->frames.size(), size_t(frames));
    qsizetype bytes = 0;
    for (const QImage& f : entry->frames)
        bytes += f.sizeInBytes();
    EXPECT_LE(bytes, BackgroundImages::kMaxAnimationBytes + frames * 4 * 1280);
    EXPECT_LT(entry->frames[0].width(), 1280);
    EXPECT_EQ(entry->frames[0].width(), entry->frames[0].height());
    EXPECT_EQ(entry->frames[0].pixelColor(1, 1), QColor(Qt::green));
}

TEST(Backgrounds, TheCacheHoldsFourFilesAndIsEmptiedForAFifth)
{
    QTemporaryDir dir;
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue, Qt::white, Qt::black };
    std::vector<QString> paths;
    for (int i = 0; i < 5; ++i) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colours[i]);
        paths.push_back(dir.filePath(QStringLiteral("background-0000000%1.png").arg(i)));
        ASSERT_TRUE(image.save(paths.back()));
    }
    bool emptied = false;
    for (int i = 0; i < 5; ++i) {
        const qsizetype before = BackgroundImages::cachedFiles();
        EXPECT_EQ(BackgroundImages::frame(paths[i], 0).pixelColor(1, 1), colours[i]);
        const qsizetype after = BackgroundImages::cachedFiles();
        // A store into a cache that already holds 4 files empties it first.
        EXPECT_EQ(after, before >= 4 ? 1 : before + 1);
        emptied = emptied || before >= 4;
    }
    EXPECT_TRUE(emptied);
    // Drawn through the settings: the folder and the stored name.
    EditSettings settings;
    settings.backgroundKind = BackgroundKind::image;
    settings.backgroundImage = QStringLiteral("background-00000002.png");
    expectNear(background(settings, dir.path()).pixelColor(100, 100), Qt::blue, 0);
}

// An 8000 × 6000 photo (more than Qt reads whole by default) is read at the size it is drawn at,
// and a file that cannot be read is tried once, not on every frame.
TEST(Backgrounds, LargePhotosAreReadScaledAndUnreadableFilesOnce)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("background-00008000.jpg");
    {
        QImage photo(8000, 6000, QImage::Format_RGB888); // left half red, right half blue
        photo.fill(Qt::red);
        QPainter(&photo).fillRect(QRect(4000, 0, 4000, 6000), Qt::blue);
        ASSERT_TRUE(photo.save(dir.filePath(name), "JPEG", 60));
    }
    const auto entry = BackgroundImages::load(dir.filePath(name));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->frames[0].size(), QSize(3840, 2880));
    EditSettings settings;
    settings.backgroundKind = BackgroundKind::image;
    settings.backgroundImage = name;
    const QImage drawn = background(settings, dir.path(), {}, 0, QSize(320, 240));
    expectNear(drawn.pixelColor(40, 120), Qt::red, 8);
    expectNear(drawn.pixelColor(280, 120), Qt::blue, 8);

    const QString broken = QStringLiteral("background-0000bad0.png");
    ASSERT_TRUE(writeFile(dir.filePath(broken), QByteArray("\x89PNG\r\n\x1a\n not really")));
    settings.backgroundImage = broken;
    const int before = BackgroundImages::readAttempts();
    for (int frame = 0; frame < 5; ++frame)
        expectNear(background(settings, dir.path(), {}, frame / 60.0).pixelColor(5, 5),
            QColor::fromRgbF(0.12f, 0.13f, 0.16f), 1);
    EXPECT_EQ(BackgroundImages::readAttempts(), before + 1);
    // Replaced by a readable picture, the file is read again.
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(dir.filePath(broken), "PNG"));
    expectNear(background(settings, dir.path()).pixelColor(5, 5), Qt::green, 0);
}

/*
 * Table-driven tests that pin the numeric rules for turning clicks into zoom regions, choosing an
 * export size, limiting out-of-range values and accepting background image names. Each table row
 * pairs inputs with the exact result expected, and a loop feeds the rows to the function under
 * test. The tests share no state, so they can run in any order. Changing a timing, limit or
 * rounding rule in the tested functions means updating the matching rows here.
 */
#include "project/AutoZooms.h"
#include "project/Bounds.h"
#include "project/ExportSize.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavelo;

namespace {

// Expected region, with times in seconds. Scale and identifier are left out because the loop
// checks them separately: the scale is the same for every row and the identifier only has to be
// non-null.
struct Span {
    double start;
    double end;
    double x;
    double y;
};

} // namespace

TEST(AutoZooms, WorkedExamples)
{
    struct Case {
        const char* name;
        std::vector<ClickEvent> clicks;
        double duration;
        std::vector<Span> expected;
    };
    // The rows fix a region at 0.45 s before its click to 2 s after it, cut to 0..duration: a
    // click at 3.0 gives 2.55 to 5.0. A joined region keeps the first click's centre and takes the
    // later end. With clicks at 3.0 and 6.0 the gap is 5.55 - 5.0 = 0.55 s, so they join; at 6.5
    // it is 1.05 s, so they stay apart. When differing spots overlap, the earlier region ends
    // where the later starts, but not before 0.4 s, which pushes the later start to 2.95.
    const Case cases[] = {
        { "no clicks", {}, 10, {} },
        { "lead is cut at zero", { { 0.2, 0.3, 0.4 } }, 10, { { 0, 2.2, 0.3, 0.4 } } },
        { "same spot joins", { { 3.0, 0.5, 0.5 }, { 4.0, 0.53, 0.54 } }, 10, { { 2.55, 6.0, 0.5, 0.5 } } },
        { "another spot splits", { { 3.0, 0.2, 0.2 }, { 4.0, 0.8, 0.8 } }, 10,
            { { 2.55, 3.55, 0.2, 0.2 }, { 3.55, 6.0, 0.8, 0.8 } } },
        { "earlier region keeps 0.4 s", { { 3.0, 0.2, 0.5 }, { 3.1, 0.7, 0.5 } }, 10,
            { { 2.55, 2.95, 0.2, 0.5 }, { 2.95, 5.1, 0.7, 0.5 } } },
        { "gap beyond 0.7 s separates", { { 3.0, 0.5, 0.5 }, { 6.5, 0.5, 0.5 } }, 10,
            { { 2.55, 5.0, 0.5, 0.5 }, { 6.05, 8.5, 0.5, 0.5 } } },
        { "gap within 0.7 s joins", { { 3.0, 0.5, 0.5 }, { 6.0, 0.5, 0.5 } }, 10,
            { { 2.55, 8.0, 0.5, 0.5 } } },
        { "clipped at the end", { { 9.9, 0.5, 0.5 } }, 10, { { 9.45, 10.0, 0.5, 0.5 } } },
        { "too short after clipping", { { 10.2, 0.5, 0.5 } }, 10, {} },
        { "out of order", { { 4.0, 0.8, 0.8 }, { 3.0, 0.2, 0.2 } }, 10,
            { { 2.55, 3.55, 0.2, 0.2 }, { 3.55, 6.0, 0.8, 0.8 } } },
        { "distance of 0.22 is still the same spot", { { 3.0, 0.5, 0.5 }, { 4.0, 0.5, 0.72 } }, 10,
            { { 2.55, 6.0, 0.5, 0.5 } } },
    };
    for (const Case& c : cases) {
        const auto regions = autoZooms(c.clicks, 1.8, c.duration);
        // Must be an ASSERT: the loop below indexes both lists by the same i, so unequal sizes
        // would read past the end of the expected one.
        ASSERT_EQ(regions.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < regions.size(); ++i) {
            // Times come from floating-point sums, hence the tolerance. The centre is compared
            // exactly because it has to be a click's own coordinates, not an average of joined
            // clicks.
            EXPECT_NEAR(regions[i].start, c.expected[i].start, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(regions[i].end, c.expected[i].end, 1e-9) << c.name << " #" << i;
            EXPECT_EQ(regions[i].x, c.expected[i].x) << c.name << " #" << i;
            EXPECT_EQ(regions[i].y, c.expected[i].y) << c.name << " #" << i;
            EXPECT_EQ(regions[i].scale, 1.8) << c.name;
            EXPECT_FALSE(regions[i].id.isNull()) << c.name;
        }
    }
}

TEST(AutoZooms, EveryRegionGetsAFreshIdentifier)
{
    // Clicks 4 s apart leave gaps of 1.55 s between regions, so none of them join and three
    // identifiers can be compared.
    const auto regions = autoZooms({ { 1, 0.1, 0.1 }, { 5, 0.9, 0.9 }, { 9, 0.5, 0.5 } }, 1.6, 20);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_NE(regions[0].id, regions[1].id);
    EXPECT_NE(regions[1].id, regions[2].id);
    EXPECT_EQ(regions[2].scale, 1.6);
}

TEST(ExportSize, PresetsAndOriginal)
{
    struct Case {
        AspectPreset aspect;
        std::int64_t pixelWidth;
        std::int64_t pixelHeight;
        double width;
        double height;
    };
    // Fixed presets ignore the recording's 100x100. The original aspect is scaled down to a width
    // of at most 1920, then each side is rounded to an even number: 1964 * 1920 / 3024 is about
    // 1246.98, half of that rounds to 623, giving 1246. Small recordings are not enlarged, though
    // rounding can add a pixel, as 751 becomes 752.
    const Case cases[] = {
        { AspectPreset::wide, 100, 100, 1920, 1080 },
        { AspectPreset::tall, 100, 100, 1080, 1920 },
        { AspectPreset::square, 100, 100, 1080, 1080 },
        { AspectPreset::classic, 100, 100, 1440, 1080 },
        { AspectPreset::original, 3024, 1964, 1920, 1246 },
        { AspectPreset::original, 1000, 751, 1000, 752 },
        { AspectPreset::original, 0, 0, 0, 0 },
        { AspectPreset::original, 1921, 1081, 1920, 1080 },
        { AspectPreset::original, 1001, 3, 1002, 4 }, // odd width: 500.5 rounds away from zero
        // Hostile sizes are bounded to 16384 before use.
        { AspectPreset::original, 1, std::numeric_limits<std::int64_t>::max(), 2, 16384 },
        { AspectPreset::original, -5, -7, 0, 0 },
    };
    for (const Case& c : cases) {
        RecordingMeta meta;
        meta.pixelWidth = c.pixelWidth;
        meta.pixelHeight = c.pixelHeight;
        const QSizeF size = exportSize(c.aspect, meta);
        EXPECT_EQ(size.width(), c.width) << c.pixelWidth << "x" << c.pixelHeight;
        EXPECT_EQ(size.height(), c.height) << c.pixelWidth << "x" << c.pixelHeight;
    }
}

TEST(Bounds, KeepLegalValuesAndLimitHostileOnes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(boundedDuration(125.5), 125.5);
    EXPECT_EQ(boundedDuration(1e12), 24 * 3600.0);
    EXPECT_EQ(boundedDuration(1e12, 30.0), 30.0) << "never beyond the movie";
    EXPECT_EQ(boundedDuration(20.0, 30.0), 20.0);
    EXPECT_EQ(boundedDuration(-4), 0.0);
    // NaN compares false with everything, so a plain min/max clamp could let it through depending
    // on argument order. These rows require a definite 0 instead.
    EXPECT_EQ(boundedDuration(nan), 0.0);
    EXPECT_EQ(boundedDuration(10, nan), 10.0) << "an unknown movie length does not bound";
    EXPECT_EQ(boundedPixelSize(3024), 3024);
    EXPECT_EQ(boundedPixelSize(1'000'000'000), 16384);
    EXPECT_EQ(boundedPixelSize(-1), 0);
    EXPECT_EQ(boundedBitmapSide(1.6 * 32 * 2), 1.6 * 32 * 2);
    EXPECT_EQ(boundedBitmapSide(1e9), 8192.0);
    EXPECT_EQ(boundedBitmapSide(inf), 8192.0);
    EXPECT_EQ(boundedBitmapSide(nan), 0.0);
    EXPECT_EQ(boundedPadding(0.06), 0.06);
    // The cap stays below one half, since padding of 0.5 on both sides would leave no room for
    // content.
    EXPECT_EQ(boundedPadding(0.5), 0.49);
    EXPECT_EQ(boundedPadding(-1), 0.0);
    EXPECT_EQ(boundedExportHeight(1080), 1080);
    // The lower limits are 2 for height and 1 for frame rate rather than 0, so even nonsense input
    // yields a usable, non-zero value.
    EXPECT_EQ(boundedExportHeight(0), 2);
    EXPECT_EQ(boundedExportHeight(100000), 4320);
    EXPECT_EQ(boundedExportFPS(60), 60);
    EXPECT_EQ(boundedExportFPS(-30), 1);
    EXPECT_EQ(boundedExportFPS(1000), 240);
}

TEST(Bounds, OnlyImporterNamesAreBackgroundImages)
{
    // Accepted names are a lowercase "background-", exactly eight hex digits in either case, one
    // dot and a plain ASCII extension. Path separators, a second dot or a missing extension cause
    // refusal.
    const std::pair<const char*, bool> names[] = {
        { "background-1a2b3c4d.png", true },
        { "background-ABCDEF09.jpeg", true },
        { "background-00000000.GIF", true },
        { "", false },
        { "background-1a2b3c4d", false },
        { "background-1a2b3c4d.", false },
        { "background-1a2b3c4.png", false },
        { "background-1a2b3c4g.png", false },
        { "background-1a2b3c4d5.png", false },
        { "background-1a2b3c4d.tar.gz", false },
        { "../background-1a2b3c4d.png", false },
        { "background-1a2b3c4d.png/..", false },
        { "background-../../etc.png", false },
        { "/etc/passwd", false },
        { "sub/background-1a2b3c4d.png", false },
        { "background-1a2b3c4d.p\\g", false },
        { "background-1a2b3c4d.pñg", false },
        { "Background-1a2b3c4d.png", false },
    };
    for (const auto& [name, safe] : names) {
        const QString text = QString::fromUtf8(name);
        EXPECT_EQ(isSafeBackgroundImageName(text), safe) << name;
        const QString path = safeBackgroundImagePath(QStringLiteral("/tmp/rec"), text);
        // The path function must agree with the name check: a refused name yields an empty path,
        // so callers can test for emptiness.
        EXPECT_EQ(path.isEmpty(), !safe) << name;
        if (safe) {
            EXPECT_EQ(path, QStringLiteral("/tmp/rec/") + text);
        }
    }
}

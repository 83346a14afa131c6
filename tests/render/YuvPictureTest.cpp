#include "render/YuvPicture.h"

#include "render/PictureScaling.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

using namespace tavelo;

namespace {

using Rgb = std::array<double, 3>;
// A picture's colours at a point of its plane (pixel centres at x + 0.5, y + 0.5), 0 … 255.
using Colours = std::function<Rgb(double x, double y)>;

// The textbook conversion, in doubles, against which the fixed-point one is checked.
struct Colourimetry {
    double kr, kb, lumaZero, lumaRange, chromaRange;

    Colourimetry(YuvMatrix matrix, bool fullRange)
        : kr(matrix == YuvMatrix::bt709 ? 0.2126 : 0.299)
        , kb(matrix == YuvMatrix::bt709 ? 0.0722 : 0.114)
        , lumaZero(fullRange ? 0 : 16)
        , lumaRange(fullRange ? 255 : 219)
        , chromaRange(fullRange ? 255 : 224)
    {
    }
    double kg() const { return 1 - kr - kb; }
    double luma(const Rgb& c) const { return (kr * c[0] + kg() * c[1] + kb * c[2]) / 255; }
    Rgb toYuv(const Rgb& c) const
    {
        const double y = luma(c);
        return { lumaZero + lumaRange * y, 128 + chromaRange * (c[2] / 255 - y) / (2 * (1 - kb)),
            128 + chromaRange * (c[0] / 255 - y) / (2 * (1 - kr)) };
    }
    Rgb toRgb(double y, double cb, double cr) const
    {
        const double luma = (y - lumaZero) / lumaRange * 255;
        const double r = luma + 2 * (1 - kr) * (cr - 128) / chromaRange * 255;
        const double b = luma + 2 * (1 - kb) * (cb - 128) / chromaRange * 255;
        return { r, (luma - kr * r - kb * b) / kg(), b };
    }
};

std::uint8_t byteOf(double value)
{
    return std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

// Planes whose rows are longer than the picture, so that a plane read by width rather than by
// stride shows; chroma taken at the centre of each 2 × 2 block of luma.
YuvPicture makePicture(QSize size, YuvMatrix matrix, bool fullRange, const Colours& colours)
{
    const Colourimetry colourimetry(matrix, fullRange);
    YuvPicture picture;
    picture.width = size.width();
    picture.height = size.height();
    picture.matrix = matrix;
    picture.fullRange = fullRange;
    const int chromaWidth = (size.width() + 1) / 2;
    const int chromaHeight = (size.height() + 1) / 2;
    const int strides[3] = { size.width() + 9, chromaWidth + 5, chromaWidth + 3 };
    auto planes = std::make_shared<std::array<std::vector<std::uint8_t>, 3>>();
    for (int p = 0; p < 3; ++p) {
        (*planes)[size_t(p)].assign(size_t(strides[p] * (p == 0 ? size.height() : chromaHeight)), 0);
        picture.planes[p] = (*planes)[size_t(p)].data();
        picture.strides[p] = strides[p];
    }
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            (*planes)[0][size_t(y * strides[0] + x)]
                = byteOf(colourimetry.toYuv(colours(x + 0.5, y + 0.5))[0]);
    for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x) {
            const Rgb yuv = colourimetry.toYuv(colours(2 * x + 1, 2 * y + 1));
            (*planes)[1][size_t(y * strides[1] + x)] = byteOf(yuv[1]);
            (*planes)[2][size_t(y * strides[2] + x)] = byteOf(yuv[2]);
        }
    }
    picture.owner = planes;
    return picture;
}

// The picture as a plain converter gives it: chroma filtered bilinearly between its sites, then
// each pixel converted in doubles.
QImage referenceImage(const YuvPicture& picture)
{
    const Colourimetry colourimetry(picture.matrix, picture.fullRange);
    const int chromaWidth = (picture.width + 1) / 2;
    const int chromaHeight = (picture.height + 1) / 2;
    auto chroma = [&](int plane, int x, int y) {
        const double fx = std::clamp((x + 0.5) / 2 - 0.5, 0.0, chromaWidth - 1.0);
        const double fy = std::clamp((y + 0.5) / 2 - 0.5, 0.0, chromaHeight - 1.0);
        const int x0 = int(fx), y0 = int(fy);
        const int x1 = std::min(x0 + 1, chromaWidth - 1), y1 = std::min(y0 + 1, chromaHeight - 1);
        auto at
            = [&](int cx, int cy) { return double(picture.planes[plane][cy * picture.strides[plane] + cx]); };
        const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * (fx - x0);
        const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * (fx - x0);
        return top + (bottom - top) * (fy - y0);
    };
    QImage image(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb c = colourimetry.toRgb(
                picture.planes[0][y * picture.strides[0] + x], chroma(1, x, y), chroma(2, x, y));
            image.setPixel(x, y, qRgb(byteOf(c[0]), byteOf(c[1]), byteOf(c[2])));
        }
    }
    return image;
}

int largestDifference(QRgb a, QRgb b)
{
    return std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
}

int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, largestDifference(a.pixel(x, y), b.pixel(x, y)));
    return largest;
}

QImage blankFrame(QSize size)
{
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(qRgba(0, 0, 0, 0));
    return frame;
}

Colours smooth(QSize size)
{
    const double w = size.width(), h = size.height();
    return [w, h](double x, double y) {
        return Rgb { 30 + 190 * x / w, 220 - 160 * y / h, 128 + 90 * std::sin(3 * x / w + 2 * y / h) };
    };
}

// Every pixel its own colour, unlike its neighbours.
Rgb noise(double x, double y)
{
    const unsigned seed = unsigned(x * 7919) * 2654435761u ^ unsigned(y * 104729) * 40503u;
    return { double(seed >> 24), double((seed >> 12) & 0xff), double((seed >> 4) & 0xff) };
}

// A bright square and, below right of it, a soft spot of colour, on grey.
Rgb squareAndSpot(double x, double y)
{
    if (x > 11 && x < 17 && y > 9 && y < 14) return Rgb { 230, 230, 230 };
    const double distance = std::hypot(x - 41, y - 25);
    const double spot = distance < 8 ? std::pow(std::cos(M_PI / 16 * distance), 2) : 0;
    return Rgb { 110 + 90 * spot, 110 - 50 * spot, 110 - 20 * spot };
}

// Where a colour shows: the centre of mass of `weight` over a grid, in the index units of `at`.
QPointF centreOf(
    QSize grid, const std::function<double(int, int)>& weight,
    const std::function<QPointF(int, int)>& at = [](int i, int j) { return QPointF(i, j); })
{
    double sum = 0;
    QPointF centre;
    for (int j = 0; j < grid.height(); ++j) {
        for (int i = 0; i < grid.width(); ++i) {
            const double w = weight(i, j);
            sum += w;
            centre += w * at(i, j);
        }
    }
    return centre / sum;
}

// Where a frame shows red against grey.
QPointF rednessCentre(const QImage& frame, QRgb grey)
{
    return centreOf(frame.size(), [&](int i, int j) {
        const QRgb p = frame.pixel(i, j);
        return double(std::max(0, (qRed(p) - qGreen(p)) - (qRed(grey) - qGreen(grey))));
    });
}

QTransform placement(double scale, QPointF offset)
{
    return QTransform::fromScale(scale, scale) * QTransform::fromTranslate(offset.x(), offset.y());
}

// An encoder's planes for a frame of `size` (even), with rows longer than the frame so that a plane
// written by width rather than by stride shows, and filled with a level that no picture in limited
// range gives.
struct EncoderPlanes {
    static constexpr std::uint8_t kUntouched = 3;
    QSize size;
    int strides[3];
    std::vector<std::uint8_t> bytes[3];
    std::uint8_t* planes[3];

    explicit EncoderPlanes(QSize frameSize)
        : size(frameSize)
        , strides { frameSize.width() + 7, frameSize.width() / 2 + 5, frameSize.width() / 2 + 3 }
    {
        for (int p = 0; p < 3; ++p) {
            bytes[p].assign(size_t(strides[p] * (p == 0 ? size.height() : size.height() / 2)), kUntouched);
            planes[p] = bytes[p].data();
        }
    }
    void fill(const QRect& area, const YuvPicture& picture, const QRect& bounds, const QTransform& toFrame)
    {
        scaleYuvPictureToPlanes(planes, strides, area, picture, bounds, toFrame);
    }
    // At (x, y) of the plane's own grid.
    int at(int plane, int x, int y) const { return bytes[plane][size_t(y * strides[plane] + x)]; }
};

// Every pixel a grey of its own, unlike its neighbours'.
Rgb greyNoise(double x, double y)
{
    const double level = noise(x, y)[0];
    return { level, level, level };
}

} // namespace

TEST(YuvPicture, ScalesFromHalfSizeUp)
{
    const YuvPicture picture = makePicture(QSize(4, 4), YuvMatrix::bt601, false, smooth(QSize(4, 4)));
    EXPECT_TRUE(canScaleYuvPicture(picture, 0.5));
    EXPECT_TRUE(canScaleYuvPicture(picture, 1));
    EXPECT_TRUE(canScaleYuvPicture(picture, 6.5));
    EXPECT_FALSE(canScaleYuvPicture(picture, 0.49));
    EXPECT_FALSE(canScaleYuvPicture(picture, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(canScaleYuvPicture(YuvPicture {}, 1));
    EXPECT_TRUE(yuvPictureToImage(YuvPicture {}).isNull());
}

// Known colours of each matrix and range, out of the whole-picture conversion and out of the
// scaler; values past the range clamp rather than wrap.
TEST(YuvPicture, ConvertsEachMatrixAndRange)
{
    struct Case {
        YuvMatrix matrix;
        bool fullRange;
        int y, cb, cr;
        QRgb expected;
    };
    const Case cases[] = {
        { YuvMatrix::bt709, false, 16, 128, 128, qRgb(0, 0, 0) },
        { YuvMatrix::bt709, false, 235, 128, 128, qRgb(255, 255, 255) },
        { YuvMatrix::bt709, false, 63, 102, 240, qRgb(255, 0, 0) },
        { YuvMatrix::bt709, false, 173, 42, 26, qRgb(0, 255, 0) },
        { YuvMatrix::bt709, true, 146, 49, 197, qRgb(255, 128, 0) },
        { YuvMatrix::bt709, true, 18, 255, 116, qRgb(0, 0, 255) },
        { YuvMatrix::bt601, false, 81, 90, 240, qRgb(255, 0, 0) },
        { YuvMatrix::bt601, false, 146, 53, 193, qRgb(255, 128, 0) },
        { YuvMatrix::bt601, true, 0, 128, 128, qRgb(0, 0, 0) },
        { YuvMatrix::bt601, true, 255, 128, 128, qRgb(255, 255, 255) },
        { YuvMatrix::bt601, true, 150, 44, 21, qRgb(0, 255, 0) },
        { YuvMatrix::bt709, false, 255, 128, 128, qRgb(255, 255, 255) },
        { YuvMatrix::bt709, false, 0, 128, 128, qRgb(0, 0, 0) },
        { YuvMatrix::bt601, false, 235, 16, 240, qRgb(255, 208, 29) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << (c.matrix == YuvMatrix::bt709 ? "BT.709 " : "BT.601 ") << (c.fullRange ? "full " : "limited ")
            << c.y << "/" << c.cb << "/" << c.cr);
        YuvPicture picture;
        picture.width = 40;
        picture.height = 6;
        picture.matrix = c.matrix;
        picture.fullRange = c.fullRange;
        const std::uint8_t values[3] = { std::uint8_t(c.y), std::uint8_t(c.cb), std::uint8_t(c.cr) };
        std::vector<std::uint8_t> planes[3];
        for (int p = 0; p < 3; ++p) {
            planes[p].assign(40 * 6, values[p]);
            picture.planes[p] = planes[p].data();
            picture.strides[p] = 40;
        }
        const QImage whole = yuvPictureToImage(picture);
        ASSERT_EQ(whole.format(), QImage::Format_RGB32);
        EXPECT_LE(largestDifference(whole.pixel(3, 2), c.expected), 2) << std::hex << whole.pixel(3, 2);
        // Wide enough for the vector code.
        QImage frame = blankFrame(QSize(34, 5));
        scaleYuvPicture(frame, frame.rect(), picture, QRect(0, 0, 40, 6), QTransform::fromScale(0.8, 0.8));
        EXPECT_LE(largestDifference(frame.pixel(20, 2), c.expected), 2) << std::hex << frame.pixel(20, 2);
        EXPECT_EQ(frame.pixel(20, 2), whole.pixel(3, 2));
    }
}

// The whole picture converted by the plain converter and then scaled as RGB, and the picture
// scaled in YUV, are within a few levels of each other where the picture is smooth: at reduced
// and enlarged sizes, odd sizes, and within bounds, outside which the bounds' edge is repeated.
TEST(YuvPicture, MatchesTheRgbPathOnSmoothPictures)
{
    struct Case {
        const char* name;
        QSize size;
        double scale;
        QPointF offset;
        QRect bounds;
        YuvMatrix matrix;
        bool fullRange;
    };
    const Case cases[] = {
        { "reduced", QSize(80, 48), 0.9, QPointF(3.3, 2.7), QRect(0, 0, 80, 48), YuvMatrix::bt709, false },
        { "half size", QSize(80, 48), 0.5, QPointF(1.25, 0.6), QRect(0, 0, 80, 48), YuvMatrix::bt601, false },
        { "odd size", QSize(67, 23), 0.83, QPointF(2.6, 1.1), QRect(0, 0, 67, 23), YuvMatrix::bt709, true },
        { "zoomed in on odd bounds", QSize(80, 48), 2.3, QPointF(-25.9, -12.4), QRect(13, 7, 25, 17),
            YuvMatrix::bt601, true },
        { "zoomed past the edges", QSize(61, 37), 1.45, QPointF(4.2, 3.9), QRect(0, 0, 61, 37),
            YuvMatrix::bt709, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const YuvPicture picture = makePicture(c.size, c.matrix, c.fullRange, smooth(c.size));
        const QTransform toFrame = placement(c.scale, c.offset);
        // The bounds drawn, with a few frame pixels of their repeated edge all round.
        const QRect drawn = toFrame.mapRect(QRectF(c.bounds)).toAlignedRect().adjusted(-4, -4, 4, 4);
        const QSize frameSize(drawn.right() + 3, drawn.bottom() + 3);
        const QRect area = QRect(QPoint(1, 1), frameSize - QSize(2, 2)) & drawn;

        QImage viaRgb = blankFrame(frameSize);
        scalePicture(viaRgb, area, referenceImage(picture), c.bounds, toFrame);
        QImage viaYuv = blankFrame(frameSize);
        scaleYuvPicture(viaYuv, area, picture, c.bounds, toFrame);
        EXPECT_LE(largestDifference(viaRgb, viaYuv), 4);
        EXPECT_EQ(qAlpha(viaYuv.pixel(area.center())), 255);
        EXPECT_EQ(viaYuv.pixel(area.topLeft() - QPoint(1, 1)), 0u) << "nothing drawn outside the area";
        EXPECT_EQ(viaYuv.pixel(area.bottomRight() + QPoint(1, 1)), 0u);
    }
}

// A bright square and a soft spot of colour on grey: the YUV scaler puts both where the RGB one
// does, the square pixel for pixel and the spot's centre within a tenth of a pixel (a chroma
// plane sited a quarter of a pixel off would move it by a quarter of the scale).
TEST(YuvPicture, PlacesDetailWhereTheRgbPathDoes)
{
    const QSize size(64, 40);
    const YuvPicture picture = makePicture(size, YuvMatrix::bt709, false, squareAndSpot);
    const QImage rgb = referenceImage(picture);
    const QRgb grey = rgb.pixel(0, 0);
    struct Case {
        double scale;
        QPointF offset;
        QRect bounds;
    };
    const Case cases[] = {
        { 0.8, QPointF(2.35, 1.7), QRect(0, 0, 64, 40) },
        { 0.55, QPointF(0.4, 0.9), QRect(0, 0, 64, 40) },
        { 1.3, QPointF(-3.6, -2.2), QRect(3, 1, 58, 37) },
        { 2.5, QPointF(-20.3, -15.1), QRect(8, 6, 45, 30) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const QTransform toFrame = placement(c.scale, c.offset);
        const QRect drawn = toFrame.mapRect(QRectF(c.bounds)).toAlignedRect();
        const QSize frameSize(drawn.right() + 1, drawn.bottom() + 1);
        QImage viaRgb = blankFrame(frameSize);
        scalePicture(viaRgb, drawn, rgb, c.bounds, toFrame);
        QImage viaYuv = blankFrame(frameSize);
        scaleYuvPicture(viaYuv, drawn, picture, c.bounds, toFrame);

        const QRect lumaSquare = toFrame.mapRect(QRectF(10, 8, 9, 8)).toAlignedRect();
        EXPECT_LE(largestDifference(viaRgb.copy(lumaSquare), viaYuv.copy(lumaSquare)), 4);
        const QPointF expected = rednessCentre(viaRgb, grey);
        const QPointF centre = rednessCentre(viaYuv, grey);
        EXPECT_NEAR(centre.x(), expected.x(), 0.1);
        EXPECT_NEAR(centre.y(), expected.y(), 0.1);
    }
}

// The RGB path truncates every channel after each filtering step, so detail comes out a little
// darker there than it is; the YUV path must darken it alike (on average within a few tenths of a
// level), or a detailed screen would be a level brighter in an export than in the preview.
TEST(YuvPicture, DetailIsAsDarkAsInTheRgbPath)
{
    const QSize size(96, 64);
    const Colours waves = [](double x, double y) {
        const double luma = 125 + 50 * std::sin(0.15 * x) + 40 * std::cos(0.11 * y);
        return Rgb { luma + 20, luma, luma - 15 };
    };
    const YuvPicture picture = makePicture(size, YuvMatrix::bt709, false, waves);
    const QImage rgb = referenceImage(picture);
    for (const double scale : { 0.9, 1.37 }) {
        SCOPED_TRACE(scale);
        const QTransform toFrame = QTransform::fromScale(scale, scale) * QTransform::fromTranslate(0.3, 0.7);
        const QRect area = toFrame.mapRect(QRectF(0, 0, 96, 64)).toAlignedRect().adjusted(1, 1, -1, -1);
        QImage viaRgb = blankFrame(area.size() + QSize(2, 2));
        scalePicture(viaRgb, area, rgb, rgb.rect(), toFrame);
        QImage viaYuv = blankFrame(viaRgb.size());
        scaleYuvPicture(viaYuv, area, picture, rgb.rect(), toFrame);
        EXPECT_LE(largestDifference(viaRgb, viaYuv), 4);
        double difference[3] = {};
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb a = viaYuv.pixel(x, y), b = viaRgb.pixel(x, y);
                difference[0] += qRed(a) - qRed(b);
                difference[1] += qGreen(a) - qGreen(b);
                difference[2] += qBlue(a) - qBlue(b);
            }
        }
        for (const double sum : difference)
            EXPECT_NEAR(sum / (area.width() * area.height()), 0, 0.4);
    }
}

// The vector code fills 16 columns at a time and leaves the rest to plain code: an area filled in
// one go and the same area filled in strips too narrow for the vector code (or only just wide
// enough) must hold the same pixels. (Scales and offsets whose steps are exact in binary, so that
// a strip's first sample position is the one the whole area steps to.)
TEST(YuvPicture, VectorAndPlainColumnsGiveTheSamePixels)
{
    const YuvPicture picture = makePicture(QSize(97, 41), YuvMatrix::bt709, false, noise);
    for (const double scale : { 0.5, 0.64, 0.8, 1.0, 1.6 }) {
        SCOPED_TRACE(scale);
        const QTransform toFrame = QTransform::fromScale(scale, scale).translate(3.25, 1.5);
        const QSize size(int(picture.width * scale) + 6, int(picture.height * scale) + 4);
        const QRect area(4, 2, size.width() - 8, size.height() - 4);
        const QRect bounds(1, 2, 94, 37);
        QImage whole = blankFrame(size);
        scaleYuvPicture(whole, area, picture, bounds, toFrame);

        QImage strips = blankFrame(size);
        int left = area.left();
        for (int width = 1; left <= area.right(); width = width % 17 + 1) {
            scaleYuvPicture(strips,
                QRect(left, area.top(), std::min(width, area.right() + 1 - left), area.height()), picture,
                bounds, toFrame);
            left += width;
        }
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(strips.pixel(x, y), whole.pixel(x, y)) << "at " << x << "," << y;
        EXPECT_NE(whole.pixel(area.center()), 0u) << "the area was filled";
    }
}

// Pixel for pixel the plain converter's, however unlike its neighbours each pixel is, in odd sizes
// whose last chroma column and row serve one luma column and row.
TEST(YuvPicture, WholePictureIsThePlainConversion)
{
    for (const YuvMatrix matrix : { YuvMatrix::bt601, YuvMatrix::bt709 }) {
        for (const bool fullRange : { false, true }) {
            SCOPED_TRACE(::testing::Message() << int(matrix) << " " << fullRange);
            const YuvPicture picture = makePicture(QSize(37, 9), matrix, fullRange, noise);
            const QImage image = yuvPictureToImage(picture);
            ASSERT_EQ(image.size(), QSize(37, 9));
            EXPECT_LE(largestDifference(image, referenceImage(picture)), 2);
        }
    }
}

TEST(YuvPicture, OnlyBt709AtLimitedRangeGoesToTheEncoderUnconverted)
{
    YuvPicture picture;
    for (const YuvMatrix matrix : { YuvMatrix::bt601, YuvMatrix::bt709 }) {
        for (const bool fullRange : { false, true }) {
            picture.matrix = matrix;
            picture.fullRange = fullRange;
            EXPECT_EQ(isEncoderYuv(picture), matrix == YuvMatrix::bt709 && !fullRange)
                << int(matrix) << " " << fullRange;
        }
    }
}

// The encoder's luma is, pixel for pixel, the luma the frame is drawn from: a grey picture drawn
// into a frame comes out grey, each level of limited range its own level of RGB, so that the
// frame's greys taken back to Y must give exactly the planes' Y. Every pixel unlike its neighbours,
// so that a sample read a pixel off, weighed otherwise or rounded otherwise shows.
TEST(YuvPicture, PlaneLumaIsTheLumaTheFrameIsDrawnFrom)
{
    struct Case {
        const char* name;
        QSize size;
        double scale;
        QPointF offset;
        QRect bounds;
    };
    const Case cases[] = {
        { "reduced", QSize(97, 61), 0.9, QPointF(3.37, 2.61), QRect(0, 0, 97, 61) },
        { "half size", QSize(97, 61), 0.5, QPointF(1.3, 0.7), QRect(0, 0, 97, 61) },
        { "same size", QSize(53, 37), 1, QPointF(2.3, 1.8), QRect(0, 0, 53, 37) },
        { "enlarged past the edges", QSize(53, 37), 1.37, QPointF(-1.2, 0.45), QRect(0, 0, 53, 37) },
        { "zoomed in on odd bounds", QSize(80, 48), 2.5, QPointF(-20.3, -15.1), QRect(13, 7, 25, 17) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const YuvPicture picture = makePicture(c.size, YuvMatrix::bt709, false, greyNoise);
        const QTransform toFrame = placement(c.scale, c.offset);
        const QRect drawn = toFrame.mapRect(QRectF(c.bounds)).toAlignedRect();
        const QSize frameSize((drawn.right() + 6) & ~1, (drawn.bottom() + 6) & ~1);
        const QRect area(2, 2, frameSize.width() - 4, frameSize.height() - 4);
        QImage frame = blankFrame(frameSize);
        scaleYuvPicture(frame, area, picture, c.bounds, toFrame);
        EncoderPlanes planes(frameSize);
        planes.fill(area, picture, c.bounds, toFrame);

        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = frame.pixel(x, y);
                ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << std::hex << p;
                ASSERT_EQ(planes.at(0, x, y), std::lround(16 + qRed(p) * 219.0 / 255))
                    << "at " << x << "," << y;
                ASSERT_EQ(planes.at(1, x / 2, y / 2), 128);
                ASSERT_EQ(planes.at(2, x / 2, y / 2), 128);
            }
        }
    }
}

// A soft spot of colour: the encoder's chroma puts it where the frame drawn from the same picture
// shows it, to within a tenth of a luma pixel (chroma sited at a block's corner rather than its
// centre would move it by half a pixel), and each block's chroma is the picture's at the block's
// centre, rounded rather than cut (on average, a cut would be half a level low).
TEST(YuvPicture, PlaneChromaIsSitedAtEachBlocksCentre)
{
    const QSize size(64, 40);
    const YuvPicture picture = makePicture(size, YuvMatrix::bt709, false, squareAndSpot);
    const QImage rgb = referenceImage(picture);
    const QRgb grey = rgb.pixel(0, 0);
    // The picture's chroma between its sites, at a point of the luma plane.
    auto chromaAt = [&](int plane, QPointF point) {
        const double u = point.x() / 2 - 0.5, v = point.y() / 2 - 0.5;
        const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
        auto at
            = [&](int cu, int cv) { return double(picture.planes[plane][cv * picture.strides[plane] + cu]); };
        const double top = at(u0, v0) + (at(u0 + 1, v0) - at(u0, v0)) * (u - u0);
        const double bottom = at(u0, v0 + 1) + (at(u0 + 1, v0 + 1) - at(u0, v0 + 1)) * (u - u0);
        return top + (bottom - top) * (v - v0);
    };
    struct Case {
        double scale;
        QPointF offset;
        QRect bounds;
    };
    const Case cases[] = {
        { 0.8, QPointF(2.35, 1.7), QRect(0, 0, 64, 40) },
        { 0.55, QPointF(0.4, 0.9), QRect(0, 0, 64, 40) },
        { 1, QPointF(1.5, 0.5), QRect(0, 0, 64, 40) },
        { 1.3, QPointF(-3.6, -2.2), QRect(3, 1, 58, 37) },
        { 2.5, QPointF(-20.3, -15.1), QRect(8, 6, 45, 30) },
        { 3.1, QPointF(-97.7, -48.2), QRect(28, 14, 30, 22) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const QTransform toFrame = placement(c.scale, c.offset);
        const QRect drawn = toFrame.mapRect(QRectF(c.bounds)).toAlignedRect();
        const QSize frameSize((drawn.right() + 2) & ~1, (drawn.bottom() + 2) & ~1);
        QImage frame = blankFrame(frameSize);
        scaleYuvPicture(frame, frame.rect(), picture, c.bounds, toFrame);
        EncoderPlanes planes(frameSize);
        planes.fill(QRect(QPoint(0, 0), frameSize), picture, c.bounds, toFrame);

        const QPointF expected = rednessCentre(frame, grey);
        const QPointF centre = centreOf(
            frameSize / 2, [&](int i, int j) { return double(std::max(0, planes.at(2, i, j) - 128)); },
            [](int i, int j) { return QPointF(2 * i + 0.5, 2 * j + 0.5); });
        EXPECT_NEAR(centre.x(), expected.x(), 0.1);
        EXPECT_NEAR(centre.y(), expected.y(), 0.1);

        const QTransform back = toFrame.inverted();
        const QRectF inside = QRectF(c.bounds).adjusted(2, 2, -2, -2);
        double bias = 0;
        int coloured = 0;
        for (int j = 0; j < frameSize.height() / 2; ++j) {
            for (int i = 0; i < frameSize.width() / 2; ++i) {
                const QPointF point = back.map(QPointF(2 * i + 1, 2 * j + 1));
                if (!inside.contains(point)) continue;
                for (int p = 1; p < 3; ++p) {
                    const double difference = planes.at(p, i, j) - chromaAt(p, point);
                    ASSERT_LE(std::abs(difference), 1.5) << "plane " << p << " at " << i << "," << j;
                    if (std::abs(chromaAt(p, point) - 128) > 2) {
                        bias += difference;
                        ++coloured;
                    }
                }
            }
        }
        ASSERT_GT(coloured, 0);
        EXPECT_NEAR(bias / coloured, 0, 0.2);
    }
}

// Nothing is written outside the area, nor outside a picture's drawing; odd corners move inward,
// so that no block's chroma is written for half its luma.
TEST(YuvPicture, PlanesOutsideTheAreaAreUntouched)
{
    const YuvPicture picture = makePicture(QSize(40, 30), YuvMatrix::bt709, false, noise);
    const QTransform reduced = placement(0.9, QPointF(1.3, 2.1));
    struct Case {
        const char* name;
        QRect area;
        QTransform toFrame;
        QRect written;
    };
    const Case cases[] = {
        { "even corners", QRect(4, 6, 30, 20), reduced, QRect(4, 6, 30, 20) },
        { "odd corners", QRect(3, 5, 20, 11), reduced, QRect(4, 6, 18, 10) },
        { "odd left and top, even size", QRect(1, 3, 32, 8), reduced, QRect(2, 4, 30, 6) },
        { "wide enough for vector code", QRect(0, 0, 48, 40), placement(1.5, QPointF(-3.3, -2.2)),
            QRect(0, 0, 48, 40) },
        { "one column", QRect(6, 4, 1, 10), reduced, QRect() },
        { "two columns on odd corners", QRect(5, 4, 2, 10), reduced, QRect() },
        { "below half size", QRect(4, 6, 30, 20), placement(0.45, QPointF(1, 1)), QRect() },
        { "stretched", QRect(4, 6, 30, 20), QTransform::fromScale(0.9, 1), QRect() },
        { "rotated", QRect(4, 6, 30, 20), QTransform().rotate(10), QRect() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderPlanes planes(QSize(48, 40));
        planes.fill(c.area, picture, QRect(0, 0, 40, 30), c.toFrame);
        for (int p = 0; p < 3; ++p) {
            const int scale = p == 0 ? 1 : 2;
            const QRect written(c.written.topLeft() / scale, c.written.size() / scale);
            for (int y = 0; y < planes.size.height() / scale; ++y) {
                for (int x = 0; x < planes.strides[p]; ++x) {
                    ASSERT_EQ(planes.at(p, x, y) != EncoderPlanes::kUntouched, written.contains(x, y))
                        << "plane " << p << " at " << x << "," << y;
                }
            }
        }
    }
}

// As VectorAndPlainColumnsGiveTheSamePixels, for the encoder's planes: strips of 2 … 34 columns,
// whose 1 … 17 blocks of chroma are too narrow for the vector code or only just wide enough.
TEST(YuvPicture, VectorAndPlainColumnsGiveTheSamePlanes)
{
    const YuvPicture picture = makePicture(QSize(97, 41), YuvMatrix::bt709, false, noise);
    for (const double scale : { 0.5, 0.64, 0.8, 1.0, 1.6 }) {
        SCOPED_TRACE(scale);
        const QTransform toFrame = QTransform::fromScale(scale, scale).translate(3.25, 1.5);
        const QSize size((int(picture.width * scale) + 6) & ~1, (int(picture.height * scale) + 4) & ~1);
        const QRect area(4, 2, size.width() - 8, size.height() - 4);
        const QRect bounds(1, 2, 94, 37);
        EncoderPlanes whole(size);
        whole.fill(area, picture, bounds, toFrame);

        EncoderPlanes strips(size);
        int left = area.left();
        for (int width = 2; left <= area.right(); width = width % 34 + 2) {
            strips.fill(QRect(left, area.top(), std::min(width, area.right() + 1 - left), area.height()),
                picture, bounds, toFrame);
            left += width;
        }
        for (int p = 0; p < 3; ++p) {
            for (size_t i = 0; i < whole.bytes[p].size(); ++i)
                ASSERT_EQ(strips.bytes[p][i], whole.bytes[p][i]) << "plane " << p << " at " << i;
        }
        EXPECT_NE(whole.at(0, area.center().x(), area.center().y()), EncoderPlanes::kUntouched);
    }
}

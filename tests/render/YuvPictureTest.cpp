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
        const QTransform toFrame
            = QTransform::fromScale(c.scale, c.scale) * QTransform::fromTranslate(c.offset.x(), c.offset.y());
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
    const Colours detail = [](double x, double y) {
        if (x > 11 && x < 17 && y > 9 && y < 14) return Rgb { 230, 230, 230 };
        const double distance = std::hypot(x - 41, y - 25);
        const double spot = distance < 8 ? std::pow(std::cos(M_PI / 16 * distance), 2) : 0;
        return Rgb { 110 + 90 * spot, 110 - 50 * spot, 110 - 20 * spot };
    };
    const YuvPicture picture = makePicture(size, YuvMatrix::bt709, false, detail);
    const QImage rgb = referenceImage(picture);
    const QRgb grey = rgb.pixel(0, 0);
    // Where the colour shows: its centre of mass in the frame.
    auto colourCentre = [grey](const QImage& frame) {
        double sum = 0, x = 0, y = 0;
        for (int j = 0; j < frame.height(); ++j) {
            for (int i = 0; i < frame.width(); ++i) {
                const QRgb p = frame.pixel(i, j);
                const double redness = std::max(0, (qRed(p) - qGreen(p)) - (qRed(grey) - qGreen(grey)));
                sum += redness;
                x += redness * i;
                y += redness * j;
            }
        }
        return QPointF(x / sum, y / sum);
    };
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
        const QTransform toFrame
            = QTransform::fromScale(c.scale, c.scale) * QTransform::fromTranslate(c.offset.x(), c.offset.y());
        const QRect drawn = toFrame.mapRect(QRectF(c.bounds)).toAlignedRect();
        const QSize frameSize(drawn.right() + 1, drawn.bottom() + 1);
        QImage viaRgb = blankFrame(frameSize);
        scalePicture(viaRgb, drawn, rgb, c.bounds, toFrame);
        QImage viaYuv = blankFrame(frameSize);
        scaleYuvPicture(viaYuv, drawn, picture, c.bounds, toFrame);

        const QRect lumaSquare = toFrame.mapRect(QRectF(10, 8, 9, 8)).toAlignedRect();
        EXPECT_LE(largestDifference(viaRgb.copy(lumaSquare), viaYuv.copy(lumaSquare)), 4);
        const QPointF expected = colourCentre(viaRgb);
        const QPointF centre = colourCentre(viaYuv);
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

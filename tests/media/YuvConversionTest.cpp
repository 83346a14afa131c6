#include "media/YuvConversion.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

using namespace tavelo;

namespace {

struct Planes {
    std::vector<std::uint8_t> y, u, v;
    int width = 0, chromaWidth = 0;

    explicit Planes(QSize size)
        : y(size_t(size.width() * size.height()))
        , u(size_t((size.width() + 1) / 2 * ((size.height() + 1) / 2)))
        , v(u.size())
        , width(size.width())
        , chromaWidth((size.width() + 1) / 2)
    {
    }
    void convert(const QImage& image, std::optional<QRect> area = std::nullopt)
    {
        std::uint8_t* const planes[3] = { y.data(), u.data(), v.data() };
        const int lines[3] = { width, chromaWidth, chromaWidth };
        if (area) {
            convertToYuv420(image, planes, lines, *area);
        } else {
            convertToYuv420(image, planes, lines);
        }
    }
    bool operator==(const Planes&) const = default;
};

} // namespace

TEST(YuvConversion, PrimariesGreysAndBlocksAreBt709LimitedRange)
{
    struct Case {
        QRgb colour;
        int y, u, v;
    };
    const std::vector<Case> cases {
        { qRgb(255, 255, 255), 235, 128, 128 },
        { qRgb(0, 0, 0), 16, 128, 128 },
        { qRgb(255, 0, 0), 63, 102, 240 },
        { qRgb(0, 255, 0), 173, 42, 26 },
        { qRgb(0, 0, 255), 32, 240, 118 },
        { qRgb(128, 128, 128), 126, 128, 128 },
    };
    for (const Case& c : cases) {
        QImage image(4, 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(c.colour);
        Planes planes(image.size());
        planes.convert(image);
        for (std::uint8_t y : planes.y)
            EXPECT_EQ(y, c.y) << std::hex << c.colour;
        for (size_t i = 0; i < planes.u.size(); ++i) {
            EXPECT_EQ(planes.u[i], c.u) << std::hex << c.colour;
            EXPECT_EQ(planes.v[i], c.v) << std::hex << c.colour;
        }
    }

    // Chroma is the mean of its block; an odd last column and row stand in for the missing ones.
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 1, qRgb(255, 0, 0));
    Planes planes(image.size());
    planes.convert(image);
    EXPECT_EQ(planes.y[0], 63);
    EXPECT_EQ(planes.y[8], 32);
    EXPECT_NEAR(planes.u[0], (102 + 240) / 2, 1);
    EXPECT_NEAR(planes.v[0], (240 + 118) / 2, 1);
    EXPECT_EQ(planes.u[1], 240);
    EXPECT_EQ(planes.u[3], 240);
}

namespace {

QImage noise(QSize size, unsigned seed)
{
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    return image;
}

} // namespace

TEST(YuvConversion, EveryPixelAndBlockFollowsTheFormula)
{
    // Wide enough for the vector code and with a remainder for the plain code.
    const QImage image = noise(QSize(37, 5), 29);
    Planes planes(image.size());
    planes.convert(image);
    auto at = [&](int x, int y) {
        return image.pixel(std::min(x, image.width() - 1), std::min(y, image.height() - 1));
    };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = at(x, y);
            const double expected
                = 16 + 219 * (0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p)) / 255;
            ASSERT_NEAR(planes.y[size_t(y * image.width() + x)], expected, 0.51) << x << "," << y;
        }
    }
    for (int cy = 0; cy < (image.height() + 1) / 2; ++cy) {
        for (int cx = 0; cx < planes.chromaWidth; ++cx) {
            double r = 0, g = 0, b = 0;
            for (const QRgb p : { at(2 * cx, 2 * cy), at(2 * cx + 1, 2 * cy), at(2 * cx, 2 * cy + 1),
                     at(2 * cx + 1, 2 * cy + 1) }) {
                r += qRed(p) / 4.0;
                g += qGreen(p) / 4.0;
                b += qBlue(p) / 4.0;
            }
            const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            const size_t i = size_t(cy * planes.chromaWidth + cx);
            ASSERT_NEAR(planes.u[i], 128 + 224 * (b - y) / 1.8556 / 255, 0.51) << cx << "," << cy;
            ASSERT_NEAR(planes.v[i], 128 + 224 * (r - y) / 1.5748 / 255, 0.51) << cx << "," << cy;
        }
    }
}

TEST(YuvConversion, LumaMatchesFfmpegsConversion)
{
    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 8, (x * y) % 256));
    Planes ours(image.size());
    ours.convert(image);

    SwsContext* scaler
        = sws_getContext(image.width(), image.height(), AV_PIX_FMT_BGRA, image.width(), image.height(),
            AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    // Planes laid out as FFmpeg lays out its own, which leave swscale's vector code the room it writes.
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> theirs(
        av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    theirs->format = AV_PIX_FMT_YUV420P;
    theirs->width = image.width();
    theirs->height = image.height();
    ASSERT_GE(av_frame_get_buffer(theirs.get(), 0), 0);
    const std::uint8_t* source[4] = { image.constBits(), nullptr, nullptr, nullptr };
    const int sourceStrides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    sws_scale(scaler, source, sourceStrides, 0, image.height(), theirs->data, theirs->linesize);
    sws_freeContext(scaler);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_LE(std::abs(int(ours.y[size_t(y * ours.width + x)])
                          - int(theirs->data[0][y * theirs->linesize[0] + x])),
                1)
                << "pixel " << x << ", " << y;
}

TEST(YuvConversion, WideNarrowAndPlainColumnsGiveTheSameBytes)
{
    // A picture wide enough for the widest vector code, against strips of it each too narrow for
    // that code (and one too narrow for any): every column and block must come out the same.
    const QImage image = noise(QSize(70, 5), 41);
    Planes whole(image.size());
    whole.convert(image);
    for (const auto& [left, width] : { std::pair { 0, 16 }, { 16, 16 }, { 32, 30 }, { 62, 6 }, { 68, 2 } }) {
        const QImage strip = image.copy(left, 0, width, image.height());
        Planes part(strip.size());
        part.convert(strip);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(part.y[size_t(y * width + x)], whole.y[size_t(y * whole.width + left + x)])
                    << "Y at " << left + x << "," << y;
        for (int cy = 0; cy < (image.height() + 1) / 2; ++cy)
            for (int cx = 0; cx < part.chromaWidth; ++cx) {
                const size_t mine = size_t(cy * part.chromaWidth + cx);
                const size_t theirs = size_t(cy * whole.chromaWidth + left / 2 + cx);
                ASSERT_EQ(part.u[mine], whole.u[theirs]) << "Cb at " << left / 2 + cx << "," << cy;
                ASSERT_EQ(part.v[mine], whole.v[theirs]) << "Cr at " << left / 2 + cx << "," << cy;
            }
    }
}

// An export converts the frame around the screen and under what covers it, a part at a time: the
// parts together give the bytes of the whole conversion, odd last rows and columns included.
TEST(YuvConversion, PartsGiveTheBytesOfTheWhole)
{
    std::mt19937 random(7);
    for (const QSize size : { QSize(97, 61), QSize(128, 64) }) {
        SCOPED_TRACE(size.width());
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, random() | 0xff000000u);
        Planes whole(size);
        whole.convert(image);
        // A hole in the middle left for last, the bands around it, and a patch inside the hole.
        const QRect hole(QPoint(10, 8), QPoint(69, 41));
        Planes parts(size);
        for (const QRect& part : { QRect(0, 0, size.width(), hole.top()),
                 QRect(QPoint(0, hole.bottom() + 1), QPoint(size.width() - 1, size.height() - 1)),
                 QRect(QPoint(0, hole.top()), QPoint(hole.left() - 1, hole.bottom())),
                 QRect(QPoint(hole.right() + 1, hole.top()), QPoint(size.width() - 1, hole.bottom())),
                 QRect(QPoint(20, 12), QPoint(53, 29)) })
            parts.convert(image, part);
        for (size_t i = 0; i < whole.y.size(); ++i) {
            const int x = int(i) % size.width();
            const int y = int(i) / size.width();
            const bool converted
                = !hole.contains(x, y) || QRect(QPoint(20, 12), QPoint(53, 29)).contains(x, y);
            if (converted)
                ASSERT_EQ(parts.y[i], whole.y[i]) << x << "," << y;
            else
                ASSERT_EQ(parts.y[i], 0) << "left alone " << x << "," << y;
        }
        parts.convert(image, hole);
        EXPECT_TRUE(parts == whole);
    }
}

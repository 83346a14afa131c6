#include "render/GaussianBlur.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelo;

namespace {

double normalCdf(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// A white half (x >= edge) next to a black half; opaque.
QImage stepImage(int width, int height, int edge)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = x >= edge ? 0xffffffff : 0xff000000;
    }
    return image;
}

} // namespace

// The blurred step follows the Gaussian's integral at every sigma, so the look does not change
// with the size at which a blur is drawn.
TEST(GaussianBlur, StepResponseMatchesTheGaussianAtEverySigma)
{
    for (double sigma : { 2.0, 7.3, 14.0, 28.0, 56.0 }) {
        SCOPED_TRACE(sigma);
        const int edge = int(8 * sigma) + 4;
        QImage image = stepImage(2 * edge, 3, edge);
        gaussianBlur(image, sigma, BlurEdges::clamp);
        for (double d : { -2.0, -1.0, -0.5, 0.5, 1.0, 2.0 }) {
            // Pixel centres sit at x + 0.5; the edge lies at x = edge.
            const int x = int(std::floor(edge + d * sigma));
            const double expected = 255 * normalCdf((x + 0.5 - edge) / sigma);
            EXPECT_NEAR(qRed(image.pixel(x, 1)), expected, 3.5) << "at " << d << " sigma";
        }
        // Clamped edges repeat outward: the far ends keep their colour.
        EXPECT_EQ(image.pixel(0, 1), 0xff000000u);
        EXPECT_EQ(image.pixel(2 * edge - 1, 1), 0xffffffffu);
    }
}

// A step across the rows: above and below it the rows repeat, and the picture is wide enough to be
// blurred a strip of columns at a time. Every column follows the Gaussian, the same in every strip.
TEST(GaussianBlur, StepAcrossRepeatedRowsMatchesTheGaussianInEveryColumn)
{
    for (double sigma : { 3.0, 28.0 }) {
        SCOPED_TRACE(sigma);
        const int edge = int(8 * sigma) + 4;
        QImage image(301, 2 * edge, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = y >= edge ? 0xffffffff : 0xff000000;
        }
        gaussianBlur(image, sigma, BlurEdges::clamp);
        for (double d : { -2.0, -1.0, -0.5, 0.5, 1.0, 2.0 }) {
            const int y = int(std::floor(edge + d * sigma));
            const double expected = 255 * normalCdf((y + 0.5 - edge) / sigma);
            EXPECT_NEAR(qRed(image.pixel(0, y)), expected, 3.5) << "at " << d << " sigma";
            for (int x = 1; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), image.pixel(0, y)) << "column " << x << " at " << d << " sigma";
        }
    }
}

TEST(GaussianBlur, TransparentEdgesFadeOutAndClampedEdgesDoNot)
{
    QImage faded(200, 200, QImage::Format_Alpha8);
    faded.fill(255);
    QImage clamped(200, 200, QImage::Format_RGB32);
    clamped.fill(QColor(200, 100, 50));
    gaussianBlur(faded, 10, BlurEdges::transparent);
    gaussianBlur(clamped, 10, BlurEdges::clamp);
    // At a border about half of the kernel lies outside; at a corner about a quarter inside.
    const int corner = faded.constScanLine(0)[0];
    const int side = faded.constScanLine(100)[0];
    EXPECT_NEAR(corner, 255 * normalCdf(0.05) * normalCdf(0.05), 4);
    EXPECT_NEAR(side, 255 * normalCdf(0.05), 4);
    EXPECT_EQ(faded.constScanLine(100)[100], 255);
    EXPECT_EQ(clamped.pixel(0, 0), QColor(200, 100, 50).rgb());
    EXPECT_EQ(clamped.format(), QImage::Format_RGB32);
}

TEST(GaussianBlur, NoSigmaLeavesThePictureAlone)
{
    QImage image = stepImage(20, 2, 10);
    const QImage before = image.copy();
    gaussianBlur(image, 0, BlurEdges::clamp);
    gaussianBlur(image, std::nan(""), BlurEdges::clamp);
    EXPECT_EQ(image, before);
}

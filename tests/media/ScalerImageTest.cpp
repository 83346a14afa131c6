#include "media/ScalerImage.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace tavelo;

namespace {

constexpr std::uint8_t kGuard = 0xa5;
constexpr qsizetype kGuardBytes = 4096;

struct Conversion {
    const char* name;
    AVPixelFormat source;
    QSize sourceSize;
    QSize size;
    int threads; // the decoder spreads its conversion over slices
};

// Converts a picture as the application does (bilinear, into BGRA) into a buffer laid out as a
// scaler image of `conversion.size` followed by guard bytes; the guard bytes written over.
qsizetype bytesWrittenPast(const Conversion& conversion)
{
    AVFrame* source = av_frame_alloc();
    source->format = conversion.source;
    source->width = conversion.sourceSize.width();
    source->height = conversion.sourceSize.height();
    if (av_frame_get_buffer(source, 0) < 0) return -1;
    for (int p = 0; p < 4 && source->buf[p]; ++p)
        std::fill_n(source->buf[p]->data, source->buf[p]->size, std::uint8_t(60 + 50 * p));
    SwsContext* scaler = sws_alloc_context();
    av_opt_set_int(scaler, "srcw", source->width, 0);
    av_opt_set_int(scaler, "srch", source->height, 0);
    av_opt_set_int(scaler, "src_format", conversion.source, 0);
    av_opt_set_int(scaler, "dstw", conversion.size.width(), 0);
    av_opt_set_int(scaler, "dsth", conversion.size.height(), 0);
    av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(scaler, "threads", conversion.threads, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) return -1;
    const qsizetype bytes = scalerImageBytes(conversion.size);
    std::vector<std::uint8_t> buffer(size_t(bytes + kGuardBytes), kGuard);
    std::uint8_t* planes[4] = { buffer.data(), nullptr, nullptr, nullptr };
    const int strides[4] = { int(scalerBytesPerLine(conversion.size.width())), 0, 0, 0 };
    sws_scale(scaler, source->data, source->linesize, 0, source->height, planes, strides);
    sws_freeContext(scaler);
    av_frame_free(&source);
    const auto guard = buffer.begin() + bytes;
    const auto last = std::find_if(
        buffer.rbegin(), std::make_reverse_iterator(guard), [](std::uint8_t byte) { return byte != kGuard; });
    return std::make_reverse_iterator(guard) - last;
}

} // namespace

// swscale's vector code converts whole blocks of 16 pixels and writes past the end of a line whose
// width is not a multiple of 16, and so past the picture after its last line. The decoder's
// conversion at the same size (width mod 16 of 8, 10, 12 and 14 overran by up to 32 bytes, odd
// widths by up to 56), and the camera preview's to a smaller size.
TEST(ScalerImage, SwscaleWritesOnlyInsideIt)
{
    std::vector<Conversion> conversions;
    for (int width :
        { 600, 602, 604, 606, 608, 610, 616, 800, 1000, 1278, 1366, 1440, 1920, 601, 1001, 2, 7 })
        for (int height : { 400, 401, 3, 1 })
            conversions.push_back(
                { "decoder", AV_PIX_FMT_YUV420P, QSize(width, height), QSize(width, height), 4 });
    for (const QSize camera : { QSize(640, 480), QSize(600, 400), QSize(1280, 720), QSize(1000, 600) }) {
        const double scale = 200.0 / std::min(camera.width(), camera.height());
        const QSize preview(int(camera.width() * scale), int(camera.height() * scale));
        for (AVPixelFormat format : { AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_NV12 })
            conversions.push_back({ "preview", format, camera, preview, 1 });
    }
    for (const Conversion& conversion : conversions)
        EXPECT_EQ(bytesWrittenPast(conversion), 0)
            << conversion.name << " " << conversion.sourceSize.width() << " × "
            << conversion.sourceSize.height() << " → " << conversion.size.width() << " × "
            << conversion.size.height();
}

// Besides its longer lines it is an ordinary picture: its own size, drawn on, copied on write, and
// its memory let go of with the last copy.
TEST(ScalerImage, IsAnOrdinaryPictureOfItsSize)
{
    QImage image = scalerImage(QSize(602, 401));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(602, 401));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.bytesPerLine(), scalerBytesPerLine(602));
    EXPECT_EQ(image.bytesPerLine() % 64, 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.constBits()) % 64, 0u);
    image.fill(Qt::red);
    const QImage before = image;
    {
        QPainter painter(&image);
        painter.fillRect(QRect(600, 400, 2, 1), Qt::green);
    }
    EXPECT_EQ(before.pixel(601, 400), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(601, 400), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(599, 400), qRgb(255, 0, 0));
    EXPECT_EQ(image.copy(598, 399, 4, 2).pixel(3, 1), qRgb(0, 255, 0));
    EXPECT_TRUE(scalerImage(QSize(0, 10)).isNull());
}

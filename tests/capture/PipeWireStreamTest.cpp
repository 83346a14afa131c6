#include "PipeWireTestSupport.h"

#include "capture/HostTime.h"
#include "capture/PipeWireStream.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace tavelo {
namespace {

using namespace std::chrono_literals;
using test::OnPipeWireServer;
using test::PipeWireProducer;
using test::PipeWireServer;

constexpr QSize kBuffer(64, 48);

// Four coloured quarters and a dot, so a wrong byte order, row stride or crop shows.
QImage testPicture(QColor dot = Qt::white)
{
    QImage image(kBuffer, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 24, QColor(200, 30, 10));
    painter.fillRect(32, 0, 32, 24, QColor(10, 180, 40));
    painter.fillRect(0, 24, 32, 24, QColor(20, 40, 220));
    painter.fillRect(32, 24, 32, 24, QColor(250, 220, 0));
    painter.fillRect(40, 10, 3, 3, dot);
    return image;
}

// The first buffers of a new link can pass before the reader is ready, and one sent while the
// reader still reads the last replaces it: as a desktop repeats a picture, the producer sends
// again until the reader has it (its picture, or for a buffer without one, its pointer). The
// pointer samples taken on the way are added to `pointer`.
bool deliver(PipeWireProducer& producer, PipeWireProducer::Picture picture, PipeWireStream& stream,
    std::vector<CursorSample>& pointer, bool stamp = true)
{
    const std::uint64_t before = stream.pictures();
    // A time stamp of its own tells this buffer from the last one sent again.
    if (stamp && picture.pts == 0) picture.pts = std::int64_t(hostTime() * 1e9);
    const double stamped = double(picture.pts) / 1e9;
    auto isThis = [&](double time) { return stamp && std::abs(time - stamped) < 1e-6; };
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (!producer.send(picture)) return false;
        for (int wait = 0; wait < 10; ++wait) {
            stream.waitForPicture(std::chrono::milliseconds(5));
            const auto taken = stream.takePointer();
            pointer.insert(pointer.end(), taken.begin(), taken.end());
            bool came = false;
            if (picture.pointerOnly) {
                came = std::any_of(
                    taken.begin(), taken.end(), [&](const CursorSample& s) { return isThis(s.t); });
            } else if (stamp) {
                stream.withPicture([&](const std::uint8_t*, QSize, double time) { came = isThis(time); });
            } else {
                came = stream.pictures() > before;
            }
            if (came) return true;
        }
    }
    return false;
}

QImage received(PipeWireStream& stream)
{
    QImage copy;
    stream.withPicture([&](const std::uint8_t* bgrx, QSize size, double) {
        copy = QImage(bgrx, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32).copy();
    });
    return copy;
}

class PipeWireStreamTest : public OnPipeWireServer {
protected:
    // A reader of `producer`'s node, started.
    std::unique_ptr<PipeWireStream> reader(PipeWireProducer& producer, PipeWireStream::Options options = {})
    {
        return startedStream(producer.node(), options);
    }
};

TEST_F(PipeWireStreamTest, KeepsThePartOfEachByteOrderThatIsTheTakeWithItsPointer)
{
    struct Case {
        const char* name;
        PortalPixelFormat format;
        std::optional<QRect> crop; // sent by the desktop
        std::optional<QRect> area; // kept by the recorder
        bool windowRelative;
        QPoint pointer; // sent
        QRect expected; // of the buffer
        QPointF pointerInTake;
    };
    const Case cases[] = {
        { "whole BGRx", PortalPixelFormat::bgrx, {}, {}, false, { 16, 12 }, { 0, 0, 64, 48 },
            { 0.25, 0.25 } },
        { "BGRA", PortalPixelFormat::bgra, {}, {}, false, { 32, 24 }, { 0, 0, 64, 48 }, { 0.5, 0.5 } },
        { "RGBx", PortalPixelFormat::rgbx, {}, {}, false, { 0, 0 }, { 0, 0, 64, 48 }, { 0, 0 } },
        { "RGBA", PortalPixelFormat::rgba, {}, {}, false, { 64, 48 }, { 0, 0, 64, 48 }, { 1, 1 } },
        { "xRGB", PortalPixelFormat::xrgb, {}, {}, false, { 48, 36 }, { 0, 0, 64, 48 }, { 0.75, 0.75 } },
        { "xBGR", PortalPixelFormat::xbgr, {}, {}, false, { 8, 6 }, { 0, 0, 64, 48 }, { 0.125, 0.125 } },
        // A window inside a monitor-sized buffer; its pointer comes relative to the window.
        { "window crop", PortalPixelFormat::bgrx, QRect(16, 8, 32, 24), {}, true, { 8, 6 }, { 16, 8, 32, 24 },
            { 0.25, 0.25 } },
        // An area of a monitor; the pointer comes in buffer pixels.
        { "area", PortalPixelFormat::rgbx, {}, QRect(32, 24, 32, 24), false, { 40, 30 }, { 32, 24, 32, 24 },
            { 0.25, 0.25 } },
        // A crop reaching past the buffer keeps the part inside.
        { "crop past the edge", PortalPixelFormat::bgrx, QRect(48, 40, 40, 40), {}, true, { 8, 4 },
            { 48, 40, 16, 8 }, { 0.5, 0.5 } },
    };
    const QImage picture = testPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeWireProducer producer(*server_, c.format, kBuffer);
        PipeWireStream::Options options;
        options.windowRelative = c.windowRelative;
        options.area = c.area;
        auto stream = reader(producer, options);
        std::vector<CursorSample> samples;
        ASSERT_TRUE(deliver(producer, { picture, c.crop, c.pointer, 0, false }, *stream, samples));
        EXPECT_EQ(received(*stream), picture.copy(c.expected));
        EXPECT_TRUE(stream->hasPointerData());
        ASSERT_FALSE(samples.empty());
        EXPECT_NEAR(samples.back().x, c.pointerInTake.x(), 1e-9);
        EXPECT_NEAR(samples.back().y, c.pointerInTake.y(), 1e-9);
    }
}

TEST_F(PipeWireStreamTest, KeepsTheNewestPictureWhileBuffersWithoutOneMoveThePointer)
{
    PipeWireProducer producer(*server_, PortalPixelFormat::bgrx, kBuffer);
    auto stream = reader(producer);
    const QImage first = testPicture(Qt::white);
    const QImage second = testPicture(Qt::black);
    std::vector<CursorSample> samples;
    ASSERT_TRUE(deliver(producer, { first, {}, QPoint(0, 0), 0, false }, *stream, samples));
    ASSERT_TRUE(deliver(producer, { second, {}, QPoint(32, 0), 0, false }, *stream, samples));
    // The pointer moved on a still screen: cursor data, no picture.
    ASSERT_TRUE(deliver(producer, { {}, {}, QPoint(32, 24), 0, true }, *stream, samples));
    EXPECT_EQ(received(*stream), second);
    std::vector<QPointF> positions;
    for (const CursorSample& sample : samples)
        if (positions.empty() || positions.back() != QPointF(sample.x, sample.y))
            positions.emplace_back(sample.x, sample.y);
    EXPECT_EQ(positions, (std::vector<QPointF> { { 0, 0 }, { 0.5, 0 }, { 0.5, 0.5 } }));
}

TEST_F(PipeWireStreamTest, TimesAPictureByItsTimeStampWhenItIsOnTheHostClock)
{
    struct Case {
        const char* name;
        double offset; // of the time stamp from now, in seconds; NaN sends none
        bool byStamp;
    };
    const Case cases[] = {
        { "host clock", -0.05, true },
        { "another clock", -1e5, false },
        { "no time stamp", std::nan(""), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeWireProducer producer(*server_, PortalPixelFormat::bgrx, kBuffer);
        auto stream = reader(producer);
        const double sent = hostTime() + (std::isnan(c.offset) ? 0 : c.offset);
        const std::int64_t pts = std::isnan(c.offset) ? 0 : std::int64_t(sent * 1e9);
        const double before = hostTime();
        std::vector<CursorSample> samples;
        ASSERT_TRUE(
            deliver(producer, { testPicture(), {}, QPoint(1, 1), pts, false }, *stream, samples, false));
        const double after = hostTime();
        double time = 0;
        stream->withPicture([&](const std::uint8_t*, QSize, double t) { time = t; });
        if (c.byStamp) {
            EXPECT_NEAR(time, sent, 1e-6);
        } else {
            EXPECT_GE(time, before);
            EXPECT_LE(time, after);
        }
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.back().t, time);
    }
}

// The recorder asks for the picture of a moment: the newest one whose time has come, though later
// ones may have arrived already.
TEST_F(PipeWireStreamTest, GivesThePictureOfAMomentByItsTimeStamp)
{
    PipeWireProducer producer(*server_, PortalPixelFormat::bgrx, kBuffer);
    auto stream = reader(producer);
    const double now = hostTime();
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue };
    std::vector<CursorSample> samples;
    for (int i = 0; i < 3; ++i) {
        const std::int64_t pts = std::int64_t((now - 0.3 + 0.1 * i) * 1e9);
        ASSERT_TRUE(deliver(producer, { testPicture(colours[i]), {}, {}, pts, false }, *stream, samples));
    }
    struct Case {
        double at; // from `now`
        int picture;
    };
    // In the recorder's order: its moments only move on.
    const Case cases[] = {
        { -0.35, 0 }, // before the first: the nearest there is
        { -0.25, 0 },
        { -0.19, 1 },
        { -0.15, 1 },
        { 0.5, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        QImage got;
        double time = 0;
        const bool given
            = stream->withPictureAt(now + c.at, [&](const std::uint8_t* bgrx, QSize size, double t) {
                  got = QImage(bgrx, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32)
                            .copy();
                  time = t;
              });
        ASSERT_TRUE(given);
        EXPECT_EQ(got, testPicture(colours[c.picture]));
        EXPECT_NEAR(time, now - 0.3 + 0.1 * c.picture, 1e-6);
    }
    // The newest is still the newest.
    EXPECT_EQ(received(*stream), testPicture(colours[2]));
}

TEST_F(PipeWireStreamTest, EndsWhenTheDesktopStopsTheStream)
{
    PipeWireProducer producer(*server_, PortalPixelFormat::bgrx, kBuffer);
    auto stream = reader(producer);
    std::vector<CursorSample> samples;
    ASSERT_TRUE(deliver(producer, { testPicture(), {}, {}, 0, false }, *stream, samples));
    EXPECT_FALSE(stream->hasEnded());
    producer.end();
    for (int i = 0; i < 1000 && !stream->hasEnded(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(stream->hasEnded());
    EXPECT_FALSE(stream->endReason().isEmpty());
    // The last picture stays for the end of the take.
    EXPECT_EQ(received(*stream), testPicture());
}

TEST_F(PipeWireStreamTest, ANodeThatNeverComesGivesNoPicture)
{
    PipeWireStream stream;
    PipeWireStream::Options options;
    options.node = 999999;
    QString error;
    ASSERT_TRUE(stream.start(server_->connect(), options, &error)) << error.toStdString();
    EXPECT_FALSE(stream.waitForPicture(300ms));
    EXPECT_EQ(stream.pictures(), 0u);
    EXPECT_FALSE(stream.withPicture([](const std::uint8_t*, QSize, double) { FAIL(); }));
    EXPECT_FALSE(stream.withPictureAt(hostTime(), [](const std::uint8_t*, QSize, double) { FAIL(); }));
}

} // namespace
} // namespace tavelo

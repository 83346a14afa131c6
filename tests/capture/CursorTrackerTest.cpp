#include "capture/CursorTracker.h"
#include "capture/HostTime.h"
#include "capture/X11TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xinput.h>
// After gtest, whose names Xlib's macros would take.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <string>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// Gives `display`'s XTest pointer the buttons of a left-handed mouse (the first and the third
// swapped), as a per-device button map does.
bool makeTheTestPointerLeftHanded(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    bool done = false;
    std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    if (auto* devices
        = xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr)) {
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem && !done;
             xcb_input_xi_device_info_next(&it)) {
            const std::string device(xcb_input_xi_device_info_name(it.data),
                size_t(xcb_input_xi_device_info_name_length(it.data)));
            if (device != "Virtual core XTEST pointer") continue;
            std::uint8_t map[10] = { 3, 2, 1, 4, 5, 6, 7, 8, 9, 10 };
            auto* set = xcb_input_set_device_button_mapping_reply(
                c, xcb_input_set_device_button_mapping(c, std::uint8_t(it.data->deviceid), 10, map), nullptr);
            done = set && set->status == XCB_MAPPING_STATUS_SUCCESS;
            std::free(set);
        }
        std::free(devices);
    }
    xcb_disconnect(c);
    return done;
}

CursorTracker::Track stopAll(CursorTracker& tracker)
{
    // From the start of the process's clock, with no end trimming.
    return tracker.stop(0, hostTime() + 100);
}

} // namespace

TEST(CursorTracker, CountsNewPressesInsideTheRectangle)
{
    // Each state is held long enough for the sampling thread (125 a second) to see it even when a
    // busy machine (or a sanitizer) holds it back for a while.
    constexpr double kStep = 0.2;
    movePointer({ 50, 50 });
    CursorTracker tracker;
    tracker.start(std::nullopt, QRectF(100, 100, 400, 300));
    runFor(0.3);
    // Pressed outside and dragged in: no click.
    setLeftButton(true);
    runFor(kStep);
    movePointer({ 200, 200 });
    runFor(kStep);
    setLeftButton(false);
    runFor(kStep);
    // Held for a while: one click.
    movePointer({ 300, 250 });
    setLeftButton(true);
    runFor(0.2);
    setLeftButton(false);
    runFor(kStep);
    // Pressed again: a second one.
    clickAt({ 300, 250 }, kStep);
    runFor(kStep);
    // On the left edge: still inside.
    clickAt({ 100, 160 }, kStep);
    runFor(kStep);
    movePointer({ 0, 0 });
    runFor(kStep);
    const CursorTracker::Track track = stopAll(tracker);

    ASSERT_EQ(track.clicks.size(), 3u);
    EXPECT_EQ(QPointF(track.clicks[0].x, track.clicks[0].y), QPointF(0.5, 0.5));
    EXPECT_EQ(QPointF(track.clicks[1].x, track.clicks[1].y), QPointF(0.5, 0.5));
    EXPECT_EQ(QPointF(track.clicks[2].x, track.clicks[2].y), QPointF(0.0, 0.2));
    // 125 samples a second; outside the rectangle, positions run past 0…1.
    ASSERT_GT(track.samples.size(), 50u);
    EXPECT_EQ(QPointF(track.samples.front().x, track.samples.front().y), QPointF(-0.125, -50.0 / 300));
    EXPECT_EQ(QPointF(track.samples.back().x, track.samples.back().y), QPointF(-0.25, -1.0 / 3));
}

TEST(CursorTracker, FollowsAMovedWindow)
{
    HelperWindow window(QRect(100, 100, 400, 300), QColor(50, 50, 50));
    CursorTracker tracker;
    movePointer({ 300, 250 });
    tracker.start(window.id(), QRectF(100, 100, 400, 300));
    runFor(0.3);
    window.setGeometry(QRect(600, 400, 400, 300));
    movePointer({ 800, 550 });
    runFor(0.5); // at most 30 ticks until the new place is read
    const CursorTracker::Track track = stopAll(tracker);
    ASSERT_FALSE(track.samples.empty());
    EXPECT_EQ(QPointF(track.samples.front().x, track.samples.front().y), QPointF(0.5, 0.5));
    EXPECT_EQ(QPointF(track.samples.back().x, track.samples.back().y), QPointF(0.5, 0.5));
}

// Fault: in a window take, a press on another window lying over the recorded one counted as a click,
// and its zoom went to content the movie never shows.
TEST(CursorTracker, PressesOnAWindowLyingOverTheRecordedOneAreNoClicks)
{
    HelperWindow window(QRect(100, 100, 400, 300), QColor(50, 50, 50));
    window.addPanel(QRect(200, 0, 200, 300), QColor(30, 30, 220)); // a child of the recorded window
    HelperWindow cover(QRect(100, 100, 150, 300), QColor(200, 200, 200));
    cover.raise();
    CursorTracker tracker;
    movePointer({ 300, 250 });
    tracker.start(window.id(), QRectF(100, 100, 400, 300));
    runFor(0.3);
    // Held long enough for a sampler to see each press: only where the press lands matters here.
    clickAt({ 150, 250 }, 0.15); // on the cover
    runFor(0.2);
    // On the recorded window, timed by the display's own clock.
    movePointer({ 270, 250 });
    const double before = hostTime();
    setLeftButton(true);
    const double after = hostTime();
    runFor(0.15);
    setLeftButton(false);
    runFor(0.2);
    clickAt({ 400, 250 }, 0.15); // on its child
    runFor(0.2);
    clickAt({ 700, 250 }, 0.15); // beside it
    runFor(0.2);
    const CursorTracker::Track track = stopAll(tracker);
    ASSERT_EQ(track.clicks.size(), 2u);
    EXPECT_EQ(QPointF(track.clicks[0].x, track.clicks[0].y), QPointF(170 / 400.0, 0.5));
    // Within the display's millisecond and the reading of its clock.
    EXPECT_GE(track.clicks[0].t, before - 0.01);
    EXPECT_LE(track.clicks[0].t, after + 0.01);
    EXPECT_EQ(QPointF(track.clicks[1].x, track.clicks[1].y), QPointF(0.75, 0.5));
}

// A press counts by the button it is to the user: the physical right button of a left-handed
// mouse is its left.
TEST(CursorTracker, ALeftHandedPointersPressesAreTheButtonsTheUserMeans)
{
    PrivateXServer server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(makeTheTestPointerLeftHanded(server.name()));
    Display* display = XOpenDisplay(server.name().toLocal8Bit().constData());
    ASSERT_TRUE(display);
    auto press = [&](unsigned button, QPoint at) {
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
    };
    CursorTracker tracker(server.name());
    tracker.start(std::nullopt, QRectF(0, 0, 640, 480));
    runFor(0.2);
    press(1, { 160, 240 }); // its right button
    press(3, { 320, 240 }); // its left
    runFor(0.2);
    const CursorTracker::Track track = stopAll(tracker);
    XCloseDisplay(display);
    ASSERT_EQ(track.clicks.size(), 1u);
    EXPECT_EQ(QPointF(track.clicks[0].x, track.clicks[0].y), QPointF(0.5, 0.5));
}

// Fault: presses were heard only once the sampling thread had connected to the display and read
// its clock, so on a busy machine the first clicks of a take were lost.
TEST(CursorTracker, APressAtOnceAfterTheStartIsAClick)
{
    movePointer({ 300, 250 });
    CursorTracker tracker;
    tracker.start(std::nullopt, QRectF(100, 100, 400, 300));
    const double before = hostTime();
    clickAt({ 300, 250 }, 0.002);
    const double after = hostTime();
    runFor(0.2);
    const CursorTracker::Track track = stopAll(tracker);
    ASSERT_EQ(track.clicks.size(), 1u);
    EXPECT_EQ(QPointF(track.clicks[0].x, track.clicks[0].y), QPointF(0.5, 0.5));
    // Timed by the display's clock, read only after the press.
    EXPECT_GE(track.clicks[0].t, before - 0.01);
    EXPECT_LE(track.clicks[0].t, after + 0.01);
}

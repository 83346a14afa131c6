#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace tavelo {

class X11Connection;

// The off-screen picture of one window through XComposite: redirected while this lives, so that the
// picture stays whole while other windows cover it or it lies partly off the screen, and given back
// at the end. What window recording and the window list's thumbnails read.
//
// A window that was covered when it got redirected holds stale pixels where it was hidden (black,
// or what covered it) until its program redraws them on the exposure that follows, which takes a
// busy machine half a second or more: looksUnpainted() tells such a picture.
class WindowPixmap {
public:
    // How long a reader waits at most for a redirected window's program to redraw it.
    static constexpr std::chrono::milliseconds kLongestRedrawWait { 1000 };

    WindowPixmap(const X11Connection& x11, xcb_window_t window);
    ~WindowPixmap();
    WindowPixmap(const WindowPixmap&) = delete;
    WindowPixmap& operator=(const WindowPixmap&) = delete;

    enum class Status {
        ready, // pixmap() and size() hold the window's picture now
        windowGone, // the window (or the display) is gone
        noPicture, // the window has no picture yet (never shown)
    };
    // Names the window's pixmap anew when its size has changed since the last call; a window that
    // is unmapped meanwhile keeps its last picture.
    Status update();
    xcb_pixmap_t pixmap() const { return pixmap_; }
    QSize size() const { return size_; }

    // A copy of the window's picture as it is now (through update()); null when it can't be read.
    QImage read();

    // Whether `picture`, just read from the pixmap (BGRX rows back to back, `size` pixels), still
    // holds only what the server put there at the redirection: black all over, or stale pixels
    // where other windows hid the window. Its program has then yet to redraw it.
    bool looksUnpainted(const std::uint8_t* picture, QSize size) const;
    // A painted picture was seen: the pixels kept for looksUnpainted() are let go.
    void forgetRedirection();

private:
    xcb_connection_t* const connection_;
    const xcb_window_t window_;
    xcb_pixmap_t pixmap_ = XCB_NONE; // named again when the window's size changes
    QSize size_; // of `pixmap_`
    // What was hidden at the redirection, and the display's pixels over the window just before:
    // the server fills the hidden part with black, or with what covered it.
    QRegion hidden_;
    QImage before_;
};

// Pictures of `windows` from their own pixmaps (covered parts and parts off the screen included),
// in their order. All are redirected at once, so that their programs redraw together, and each is
// read once it looks painted, or as it is after WindowPixmap::kLongestRedrawWait in all. A null
// picture for a window that can't be read.
std::vector<QImage> readWindowPictures(const X11Connection& x11, const std::vector<xcb_window_t>& windows);

} // namespace tavelo

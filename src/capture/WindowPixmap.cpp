/*
 * Reads a window's own pixels from the pixmap the X server keeps for it once it is redirected, and
 * judges whether its program has drawn them yet. The constructor first records which parts are
 * hidden and what the display shows there, then redirects; this order matters, since the record
 * describes the state before redirection. After that, read() goes through update() to hold a
 * current pixmap, and looksUnpainted() compares the result with the record. readWindowPictures()
 * runs these steps over many windows with one shared deadline. The connection is borrowed, so the
 * X11Connection must outlive every WindowPixmap made from it.
 */
#include "capture/WindowPixmap.h"

#include "capture/X11Connection.h"
#include "capture/XcbReply.h"

#include <QPainter>

#include <xcb/composite.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace tavelo {

namespace {

// Unpainted windows are read again this often while their programs redraw them.
constexpr std::chrono::milliseconds kRedrawPoll { 40 };

// The part of `window` (in its own coordinates) that other windows or the display's edges hide
// from view now: the top-level windows stacked above its own, and whatever lies off the root.
QRegion hiddenPart(const X11Connection& x11, xcb_window_t window)
{
    xcb_connection_t* c = x11.get();
    const std::optional<QRect> rect = x11.windowRect(window);
    if (!rect || !x11.screen()) return {};
    const xcb_window_t root = x11.root();
    QRegion visible = QRegion(*rect).intersected(
        QRect(0, 0, x11.screen()->width_in_pixels, x11.screen()->height_in_pixels));
    // The window's top level: its frame when a window manager framed it.
    xcb_window_t top = window;
    // Climbs parent by parent until the next one is the root. The bound ends the climb in very
    // deep nesting; `top` is then no child of the root, so `above` stays false below and just the
    // parts off the display count as hidden.
    for (int depth = 0; depth < 16; ++depth) {
        const auto tree = xcbReply(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!tree) return {};
        if (tree->parent == root || tree->parent == XCB_NONE) break;
        top = tree->parent;
    }
    const auto tree = xcbReply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return {};
    // Bottom to top: those after the window's own top level are above it.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    bool above = false;
    for (int i = 0; i < count; ++i) {
        if (children[i] == top) {
            above = true;
            continue;
        }
        if (!above) continue;
        const auto attributes = xcbReply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        // Unmapped windows cover nothing, and input-only windows have no pixels, so neither hides
        // what lies below.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        const auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
        if (!geometry) continue;
        // X gives a position at the outer corner of the border but a size without it, so both
        // sides are added: 100 wide with a border of 1 covers 102.
        const int border = 2 * geometry->border_width;
        visible -= QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border);
    }
    // Moved from root to window coordinates: for a window at (100,50) sized 200x100, a cover from
    // x 250 on leaves the hidden part at (150,0), sized 50x100.
    return (QRegion(*rect) - visible).translated(-rect->topLeft());
}

// The display's pixels over `window` as they are now, in the window's coordinates (pixels off the
// display stay black); a null picture when they can't be read.
QImage displayOver(const X11Connection& x11, xcb_window_t window)
{
    xcb_connection_t* c = x11.get();
    const std::optional<QRect> rect = x11.windowRect(window);
    if (!rect || !x11.screen()) return {};
    const QRect shown
        = rect->intersected(QRect(0, 0, x11.screen()->width_in_pixels, x11.screen()->height_in_pixels));
    QImage picture(rect->size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (shown.isEmpty()) return picture;
    const auto image = xcbReply(xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x11.root(), std::int16_t(shown.x()),
            std::int16_t(shown.y()), std::uint16_t(shown.width()), std::uint16_t(shown.height()), ~0u),
        nullptr));
    // The rows are taken as four bytes a pixel, so other depths and short replies are refused
    // before QImage is pointed at the data.
    if (!image || (image->depth != 24 && image->depth != 32)
        || xcb_get_image_data_length(image.get()) < shown.width() * shown.height() * 4)
        return {};
    const QImage read(xcb_get_image_data(image.get()), shown.width(), shown.height(), shown.width() * 4,
        QImage::Format_RGB32);
    // `read` borrows the reply's bytes, so it is drawn while `image` still lives. For a window at
    // x -30 the visible part starts at 0 and lands at 30 in the picture.
    QPainter(&picture).drawImage(shown.topLeft() - rect->topLeft(), read);
    return picture;
}

// True when no pixel of the BGRX picture has any colour.
bool allBlack(const std::uint8_t* pixels, size_t bytes)
{
    for (size_t at = 0; at + 4 <= bytes; at += 4) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, pixels + at, 4);
        // The top byte is masked off because it is padding or alpha, not colour.
        if ((pixel & 0x00ffffffu) != 0) return false;
    }
    return true;
}

} // namespace

// `before_` depends on `hidden_`, which the class declares first and so initialises first. An
// uncovered window skips the display read, as there are no stale pixels to recognise.
WindowPixmap::WindowPixmap(const X11Connection& x11, xcb_window_t window)
    : connection_(x11.get())
    , window_(window)
    , hidden_(hiddenPart(x11, window))
    , before_(hidden_.isEmpty() ? QImage() : displayOver(x11, window))
{
    // Automatic redirection keeps the window's picture in an off-screen pixmap even while other
    // windows cover it. Refused when a compositor already redirects it, which is fine.
    auto* error = xcb_request_check(connection_,
        xcb_composite_redirect_window_checked(connection_, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    std::free(error);
}

WindowPixmap::~WindowPixmap()
{
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(connection_, pixmap_);
    xcb_composite_unredirect_window(connection_, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // Both requests just wait in the output buffer until flushed; the connection lives on, so
    // nothing else here would send them.
    xcb_flush(connection_);
}

WindowPixmap::Status WindowPixmap::update()
{
    xcb_connection_t* c = connection_;
    const auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window_), nullptr));
    if (!geometry) return Status::windowGone;
    const QSize now(geometry->width, geometry->height);
    // The first call always enters, as no pixmap is named yet. Later a size change matters because
    // the server allocates a new pixmap on resize, while the old name keeps the old picture.
    if (now != size_ || pixmap_ == XCB_NONE) {
        const xcb_pixmap_t fresh = xcb_generate_id(c);
        auto* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window_, fresh));
        if (error) {
            std::free(error);
            // With an earlier pixmap in hand, a failed naming still ends in ready. `size_` keeps
            // the old value, matching that pixmap, so the next call tries again.
            if (pixmap_ == XCB_NONE) return Status::noPicture;
        } else {
            if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
            pixmap_ = fresh;
            size_ = now;
        }
    }
    return Status::ready;
}

QImage WindowPixmap::read()
{
    if (update() != Status::ready || size_.isEmpty()) return {};
    const auto image = xcbReply(xcb_get_image_reply(connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, 0, 0, std::uint16_t(size_.width()),
            std::uint16_t(size_.height()), ~0u),
        nullptr));
    const int stride = size_.width() * 4;
    if (!image || (image->depth != 24 && image->depth != 32)
        || xcb_get_image_data_length(image.get()) < stride * size_.height())
        return {};
    // The QImage made here points into the reply, which is freed on return; copy() gives the
    // caller its own pixels.
    return QImage(xcb_get_image_data(image.get()), size_.width(), size_.height(), stride,
        image->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
        .copy();
}

// `picture` must hold width x height x 4 bytes. A window that is truly black also counts as
// unpainted, so callers need a time limit of their own.
bool WindowPixmap::looksUnpainted(const std::uint8_t* picture, QSize size) const
{
    if (allBlack(picture, size_t(size.width()) * size_t(size.height()) * 4)) return true;
    const QRegion inPicture = hidden_.intersected(QRect(QPoint(), size));
    if (inPicture.isEmpty()) return false;
    const QRect beforeRect = before_.rect();
    for (const QRect& part : inPicture) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const std::uint8_t* row = picture + size_t(y) * size_t(size.width()) * 4;
            // A window that has grown has rows beyond `before_`; there, black alone counts as
            // stale.
            const auto* stale = beforeRect.contains(QPoint(0, y))
                ? reinterpret_cast<const QRgb*>(before_.constScanLine(y))
                : nullptr;
            for (int x = part.left(); x <= part.right(); ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, row + size_t(x) * 4, 4);
                pixel &= 0x00ffffffu;
                if (pixel == 0) continue;
                // Compared without the top byte, so 0xff336699 before and 0x00336699 now are the
                // same stale pixel. One hidden pixel that is neither black nor unchanged is enough
                // to call the picture painted.
                if (stale && x < before_.width() && pixel == (stale[x] & 0x00ffffffu)) continue;
                return false;
            }
        }
    }
    return true;
}

// With no hidden region left, looksUnpainted() answers by the all-black test alone.
void WindowPixmap::forgetRedirection()
{
    hidden_ = QRegion();
    before_ = QImage();
}

std::vector<QImage> readWindowPictures(const X11Connection& x11, const std::vector<xcb_window_t>& windows)
{
    std::vector<std::unique_ptr<WindowPixmap>> pixmaps;
    // Each constructor redirects its window, so this loop finishes before any reading starts.
    for (const xcb_window_t window : windows)
        pixmaps.push_back(std::make_unique<WindowPixmap>(x11, window));
    std::vector<QImage> pictures(windows.size());
    std::vector<bool> done(windows.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + WindowPixmap::kLongestRedrawWait;
    while (true) {
        bool waiting = false;
        for (size_t i = 0; i < pixmaps.size(); ++i) {
            if (done[i]) continue;
            const QImage picture = pixmaps[i]->read();
            // A picture read in the last round is kept as it is.
            if (!picture.isNull()) pictures[i] = picture;
            // A failed read also ends the window's turn, leaving the picture from an earlier round
            // if there was one.
            done[i] = picture.isNull() || !pixmaps[i]->looksUnpainted(picture.constBits(), picture.size());
            waiting = waiting || !done[i];
        }
        // Stops when another pause would overrun the deadline: 1000 ms in steps of 40 allows at
        // most 25 pauses, hence 26 rounds.
        if (!waiting || std::chrono::steady_clock::now() + kRedrawPoll > deadline) break;
        std::this_thread::sleep_for(kRedrawPoll);
    }
    return pictures;
}

} // namespace tavelo

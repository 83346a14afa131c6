#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <vector>

namespace tavelo {

class RenderSnapshot;
struct EditSettings;

// Drawing of one finished output frame: the background, the recorded screen fitted into it with
// a margin and the pointer on it, the zoom, rounded corners and a soft shadow, the presenter bubble
// (webcam or cartoon avatar) with its ring, and the caption of the moment. Every preview and
// export frame is drawn here, from one immutable snapshot, so what the user sees is what the
// export writes.
//
// Geometry is in output pixels with the origin at the top left. Lengths the settings give "at
// 1080" scale with unit = min(W, H) / 1080; fractions of the output (margin, bubble size) with
// min(W, H). Colours mix in gamma-encoded sRGB, as QPainter blends.

// The zoom camera at a moment: magnification and focus (0…1 of the recorded picture, top left).
struct ZoomView {
    double scale = 1;
    double x = 0.5;
    double y = 0.5;
};

// Where the screen picture goes in a frame.
struct ScreenPlacement {
    QRectF screenRect; // the fitted screen picture in the frame
    QRectF cropRect; // the part of the screen picture shown, in its pixels
    double zoomFactor = 1; // output pixels per screen-picture pixel
    double cornerRadius = 0; // square corners at 0.5 or less
    bool shadow = false;
    QRectF shadowRect; // the screen rectangle moved down by 10 × unit
    double shadowSigma = 0;
    double shadowAlpha = 0; // opacity of the black before blurring

    // Maps screen-picture pixels to output pixels (the pointer is drawn through it too).
    QTransform pictureToFrame() const;
};

// The zoom camera of a snapshot at source time t: its tracks sampled, or no zoom without tracks.
ZoomView zoomAt(const RenderSnapshot& snapshot, double t);

// Fits a screen picture of `pictureSize` into a width × height frame: margin `padding` × min(W, H)
// (none for the background kind none), centred, cropped to the zoom with the focus clamped so the
// view stays inside the picture, corners and shadow from the settings.
ScreenPlacement placeScreen(
    const EditSettings& settings, QSizeF pictureSize, ZoomView zoom, int width, int height);

// The presenter's square: `overlaySize` × min(W, H) around the centre the settings give, pulled in
// to keep 8 × unit + the ring's width from every edge (at that margin when it cannot fit).
QRectF placeBubble(const EditSettings& settings, int width, int height);

// The top-left corner of a caption picture of `size`: centred on the settings' caption centre,
// kept inside the frame (at 0 on an axis where it is larger than the frame), on whole pixels.
QPoint placeCaption(QSize size, const EditSettings& settings, int width, int height);

// The webcam picture as the bubble shows it, `side` × `side` pixels: its centred square, mirrored
// when set, with the camera filter applied.
QImage cameraBubble(const QImage& camera, const EditSettings& settings, int side);

// Draws the frame for source time t into `frame`, whose size is the output size (W × H). `frame`
// becomes premultiplied ARGB32 when it is not (reuse one frame buffer between calls to avoid
// allocations). A null `screen` draws the frame without the screen, its pointer, zoom and shadow;
// a null `camera` (or an avatar that cannot be drawn) draws no presenter. Screen and camera
// pictures are read fastest as RGB32 or premultiplied ARGB32. Thread-safe: it reads only its
// arguments and the process-wide picture caches.
void composeFrame(
    QImage& frame, const QImage& screen, const QImage& camera, const RenderSnapshot& snapshot, double t);

// What a frame drawn for an encoder that takes YUV leaves out of its RGB picture. The screen's
// `area` goes to the encoder's planes straight from the decoder's (scaleYuvPictureToPlanes) and,
// with a `base`, the rest of the frame is that background's, which stays the same from frame to
// frame; the RGB picture holds only the screen's `edges` and the `patches` under the pointer, the
// presenter and the caption, which go over both. Without a base, the RGB picture holds all but
// `area` (the patches inside it still count). All corners are on even pixels, or at the frame's
// edge, so that no 2 × 2 block of chroma is shared.
struct DirectScreen {
    QRect area; // empty: the RGB picture holds the whole frame
    std::vector<QRect> edges; // around `area`: the screen's soft edges and rounded corners
    std::vector<QRect> patches;
    QImage base; // the background (with the screen's shadow) under everything, or null
    QRect bounds; // of the screen picture, as scaleYuvPictureToPlanes takes them
    QTransform toFrame;
};

// The parts of `outer` around `inner` (inside it), those that are not empty: the rows above and
// below, then the columns to either side.
std::vector<QRect> partsAround(const QRect& outer, const QRect& inner);

// The same with the screen given as the decoder's planes, as exports read it: the screen is drawn
// straight from them (the look the same, the pixels within a few levels of the RGB drawing). With
// `direct`, where the planes are in the encoder's own form, the screen's pixels that nothing
// covers are left out of `frame` and `direct` says where they go.
struct YuvPicture;
void composeFrame(QImage& frame, const YuvPicture& screen, const QImage& camera,
    const RenderSnapshot& snapshot, double t, DirectScreen* direct = nullptr);

// The same into a new W × H picture.
QImage composeFrame(
    const QImage& screen, const QImage& camera, const RenderSnapshot& snapshot, double t, QSize size);

} // namespace tavelo

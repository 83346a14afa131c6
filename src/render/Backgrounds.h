#pragma once

#include "project/Enumerations.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

class QPainter;
class QRectF;

namespace tavelo {

struct EditSettings;

// Imported background pictures, decoded once into a process-wide cache of still frames with their
// timing so that an animated picture loops in step with the recording's time. The cache holds at
// most 4 files (it is emptied when a fifth is stored).
class BackgroundImages {
public:
    struct Entry {
        std::vector<QImage> frames; // in file order, never empty in a stored entry
        std::vector<double> ends; // cumulative end of each frame in seconds
    };

    // At most this many frames of an animation are decoded.
    static constexpr int kMaxFrames = 180;
    // Longest side of a decoded still picture and of an animation's frames.
    static constexpr int kMaxStillSide = 3840;
    static constexpr int kMaxAnimationSide = 1280;
    // An animation's decoded frames together stay within this many bytes; larger ones are decoded
    // at a smaller size (a background shows behind the screen, so a softer picture is the better
    // trade than gigabytes of memory).
    static constexpr qsizetype kMaxAnimationBytes = 128 << 20;

    // The frame to show at source time t (looping over the frames' summed delays), from the cache;
    // null when the file cannot be read. A file that cannot be read is not tried again until it
    // changes (its size or modification time).
    static QImage frame(const QString& path, double t);
    // Decodes a picture file, read at the size it is kept at (a 45-megapixel photo is never
    // decoded whole); no value when it holds no readable picture.
    static std::optional<Entry> load(const QString& path);
    // The frame of an entry shown at t.
    static QImage frameAt(const Entry& entry, double t);
    // Number of files in the cache (for tests).
    static qsizetype cachedFiles();
    // Number of times frame() has read a file (for tests).
    static int readAttempts();
};

// A frame's background, resolved once per frame.
struct BackgroundSource {
    BackgroundKind kind = BackgroundKind::none;
    QImage picture; // the image kind's frame; null draws the fallback colour
    // Equal keys draw equal pixels (for a given rectangle); empty when the background changes with
    // every frame (the blurred screen).
    QString cacheKey;
};

BackgroundSource resolveBackground(const EditSettings& settings, const QString& folder, double t);

// Fills `rect` with the background: one of the six gradients from the top-left to the bottom-right
// corner or the solid colour, both always opaque (a stored alpha is ignored); the image kind's
// picture covering the rectangle (or the colour 0.12, 0.13, 0.16 without one); for the blur kind a
// blurred, more saturated and slightly darker copy of the screen picture, enlarged by 1.25 beyond
// covering the rectangle (black without a screen picture); black for none. Colours mix in
// gamma-encoded sRGB.
void drawBackground(QPainter& painter, const BackgroundSource& source, const EditSettings& settings,
    const QImage& screen, const QRectF& rect);

// Draws `picture` scaled to cover `rect`, centred, cut to it; black when the picture is empty.
void aspectFill(QPainter& painter, const QImage& picture, const QRectF& rect);

} // namespace tavelo

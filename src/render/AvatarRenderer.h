#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <array>
#include <vector>

namespace tavelo {

// The cartoon presenter faces: 100 fixed preset looks, each generated from its index, drawn by
// stacking ten layers of part pictures (":/AvatarParts/<layer>-<number>.png") over a pastel
// background. Everything here is thread-safe: the frame compositors ask for faces on their render
// threads while the GUI thread draws thumbnails.
class AvatarRenderer {
public:
    // One preset look: part numbers per layer (0 of glasses, accessories, details and beard means
    // none) and the background colour's red, green and blue in 0...1.
    struct Look {
        int face = 0;
        int nose = 0;
        int eyes = 0;
        int eyebrows = 0;
        int glasses = 0;
        int hair = 1;
        int accessories = 0;
        int details = 0;
        int beard = 0;
        std::array<double, 3> background { 1.0, 1.0, 1.0 };

        bool operator==(const Look&) const = default;
    };

    // A decoded part picture. Parts are square pictures on one shared canvas; only the area that
    // holds paint is kept, `bounds` saying where it sits on that canvas (fractions 0...1, origin
    // top left).
    struct PartPicture {
        QImage image;
        QRectF bounds;

        bool isNull() const { return image.isNull(); }
    };

    static constexpr int kPresetCount = 100;
    static constexpr int kAvatarSide = 640;
    static constexpr int kThumbnailSide = 128;
    // The mouth part every thumbnail shows (slightly open, friendlier than closed).
    static constexpr int kThumbnailMouthPart = 10;

    AvatarRenderer() = delete;

    // The layer names, in drawing order.
    static const std::array<QString, 10>& layerNames();

    // Any stored index reduced to 0...99 (105 -> 5, -1 -> 99).
    static int presetIndex(int index);
    // The mouth part for a mouth shape (0 closed ... 3 wide open, 4 rounded); shapes outside
    // 0...4 are clamped into it.
    static int mouthPart(int mouthShape);
    // The preset of any index (reduced first).
    static Look preset(int index);
    static const std::vector<Look>& presets();
    static bool isFemaleHair(int hair);

    // The 640 x 640 face of a preset with a mouth shape; null when it cannot be drawn. Cached: a
    // speaking face costs one drawing per mouth shape.
    static QImage avatarImage(int index, int mouthShape);
    // The 128 x 128 face of a preset, for choice grids; null when it cannot be drawn.
    static QImage avatarThumbnail(int index);
    // The first preset from `start` onward (wrapping) whose look matches: female-looking hair and
    // no beard when `female`, otherwise short hair or a bearded long-haired look. Returns `start`
    // unchanged when none of the presets matches.
    static int avatarIndex(int start, bool female);
    // The same search over another table (`avatarIndex` searches the presets).
    static int avatarIndex(const std::vector<Look>& table, int start, bool female);
    // Draws a look with a mouth part into a square of `side` pixels; null when side is not
    // positive or the picture cannot be allocated. Missing part pictures are left out.
    static QImage renderAvatar(const Look& avatar, int mouthPart, int side);
    // The picture of one part ("hair", 23 -> hair-23.png), decoded once per process; null when
    // there is no such part.
    static PartPicture avatarPart(const QString& layer, int number);

    // How many finished faces the avatar-image cache holds (for tests).
    static int cachedAvatarCount();
    // Forgets every cached face, thumbnail and part (for tests).
    static void clearCaches();
};

} // namespace tavelo

/*
 * Builds cartoon faces from numbered part pictures and keeps the results in memory. A preset index
 * is reduced to the table's range and picks a look from a table generated once. The look and a
 * mouth part then go to the drawing routine, which fetches one picture per layer and stacks them
 * over the background colour. Faces, thumbnails and trimmed parts sit in three hashes behind one
 * mutex, which is released while decoding or drawing, because drawing a face takes the same lock
 * again for its parts.
 */
#include "render/AvatarRenderer.h"

#include <QColor>
#include <QColorSpace>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>

#include <algorithm>
#include <cstdint>

// The part pictures are compiled into this static library; without an explicit reference the
// linker would drop them from executables.
static void initAvatarPartResources()
{
    // Qt's macro cannot be used inside a namespace, which is why this function stands outside
    // tavelo.
    Q_INIT_RESOURCE(avatarparts);
}

namespace tavelo {

namespace {

constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

// SplitMix64: a fixed, portable sequence, so a project's stored preset index means the same face
// on every machine and in every release.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed)
        : state_(seed)
    {
    }

    std::uint64_t next()
    {
        // Unsigned arithmetic wraps modulo 2^64, and the sequence relies on that; a signed type
        // would overflow.
        state_ += kGoldenGamma;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// The order and number of colours are part of every preset: a preset stores a drawn position in
// this table, so moving a row recolours existing faces, and the draw's bound of 12 must equal the
// row count.
constexpr std::array<std::array<double, 3>, 12> kBackgroundColours { {
    { 0.99, 0.86, 0.5 },
    { 0.74, 0.88, 0.99 },
    { 0.99, 0.78, 0.8 },
    { 0.78, 0.93, 0.78 },
    { 0.86, 0.8, 0.99 },
    { 0.99, 0.82, 0.64 },
    { 0.7, 0.93, 0.9 },
    { 0.96, 0.96, 0.96 },
    { 0.99, 0.92, 0.7 },
    { 0.8, 0.86, 0.98 },
    { 0.98, 0.76, 0.9 },
    { 0.84, 0.95, 0.66 },
} };

AvatarRenderer::Look generatePreset(int index)
{
    SplitMix64 random((static_cast<std::uint64_t>(index) + 1) * kGoldenGamma);
    auto draw = [&](std::uint64_t n) { return static_cast<int>(random.next() % n); };
    // An optional layer is present with the given chance in tenths; its number is drawn only then.
    auto optional = [&](std::uint64_t tenths, std::uint64_t count) {
        // With 3 tenths, the remainders 0, 1 and 2 of ten mean present. The added 1 keeps 0 free
        // for "none", so a count of 14 gives 1 to 14.
        return random.next() % 10 < tenths ? draw(count) + 1 : 0;
    };
    AvatarRenderer::Look avatar;
    // The order of these draws fixes the faces. Each one advances the shared generator, and an
    // optional layer advances it once when absent and twice when present, so adding, removing or
    // swapping a line changes the parts drawn after it.
    avatar.face = draw(16);
    avatar.nose = draw(14);
    avatar.eyes = draw(14);
    avatar.eyebrows = draw(16);
    avatar.hair = draw(58) + 1;
    avatar.glasses = optional(3, 14);
    avatar.beard = optional(2, 16);
    avatar.details = optional(2, 13);
    avatar.accessories = optional(2, 14);
    avatar.background = kBackgroundColours[static_cast<std::size_t>(draw(12))];
    return avatar;
}

// One lock guards all three hashes. Faces are keyed by preset and mouth shape combined, thumbnails
// by preset number, parts by "layer-number".
struct Caches {
    QMutex lock;
    QHash<int, QImage> avatars;
    QHash<int, QImage> thumbnails;
    QHash<QString, AvatarRenderer::PartPicture> parts;
};

Caches& caches()
{
    static Caches instance;
    return instance;
}

// The cache above this many faces is emptied before the next store: at most about three presets'
// five mouths stay in memory.
constexpr int kAvatarCacheLimit = 16;

// Only the painted area of a part is kept: most parts cover a small corner of the canvas.
AvatarRenderer::PartPicture trimmedPart(const QImage& picture)
{
    // The fixed 32-bit format lets the rows below be read as QRgb values.
    QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The limits start inside out, so a picture without any paint leaves right at -1.
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const double width = image.width();
    const double height = image.height();
    if (right < 0) {
        QImage empty(1, 1, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        // A blank picture yields a non-null image with empty bounds: it can be cached like other
        // parts, and drawing skips it.
        return { empty, QRectF() };
    }
    // A transparent margin keeps the smooth filter from smearing the edge pixels outwards.
    const QRect area = QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-2, -2, 2, 2) & image.rect();
    // Bounds are fractions of the full canvas, not pixels, so the part lands in the same place at
    // any output size.
    return { image.copy(area),
        QRectF(area.x() / width, area.y() / height, area.width() / width, area.height() / height) };
}

void drawPart(QPainter& painter, const AvatarRenderer::PartPicture& part, const QRectF& layer)
{
    if (part.bounds.isEmpty()) return;
    const QRectF target(layer.x() + part.bounds.x() * layer.width(),
        layer.y() + part.bounds.y() * layer.height(), part.bounds.width() * layer.width(),
        part.bounds.height() * layer.height());
    // Bilinear filtering alone aliases when shrinking a lot (thumbnails): shrink properly first.
    if (target.width() < 0.75 * part.image.width()) {
        // A 200-pixel-wide part shown 83.2 wide is below the limit of 150, so it is averaged to 83
        // pixels first and the painter only stretches it by the remaining fraction. At least one
        // pixel is kept each way.
        const QSize size(std::max(1, qRound(target.width())), std::max(1, qRound(target.height())));
        painter.drawImage(target, part.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        painter.drawImage(target, part.image);
    }
}

} // namespace

const std::array<QString, 10>& AvatarRenderer::layerNames()
{
    static const std::array<QString, 10> names { QStringLiteral("face"), QStringLiteral("nose"),
        QStringLiteral("mouth"), QStringLiteral("eyes"), QStringLiteral("eyebrows"),
        QStringLiteral("glasses"), QStringLiteral("hair"), QStringLiteral("accessories"),
        QStringLiteral("details"), QStringLiteral("beard") };
    return names;
}

int AvatarRenderer::presetIndex(int index)
{
    // The remainder takes the sign of the index: -250 gives -50, which becomes 50.
    const int remainder = index % kPresetCount;
    return remainder < 0 ? remainder + kPresetCount : remainder;
}

int AvatarRenderer::mouthPart(int mouthShape)
{
    // The position is the mouth shape, the value the part number: shape 1 uses part 10, and shape
    // 7 is clamped to 4 and uses part 5.
    static constexpr std::array<int, 5> parts { 0, 10, 11, 12, 5 };
    return parts[static_cast<std::size_t>(std::clamp(mouthShape, 0, 4))];
}

const std::vector<AvatarRenderer::Look>& AvatarRenderer::presets()
{
    // Built on first use, with the language guaranteeing a single initialisation across threads.
    // Clearing the caches leaves this table alone, so references to it stay valid.
    static const std::vector<Look> table = [] {
        std::vector<Look> looks;
        looks.reserve(kPresetCount);
        for (int i = 0; i < kPresetCount; ++i)
            looks.push_back(generatePreset(i));
        return looks;
    }();
    return table;
}

AvatarRenderer::Look AvatarRenderer::preset(int index)
{
    return presets()[static_cast<std::size_t>(presetIndex(index))];
}

bool AvatarRenderer::isFemaleHair(int hair)
{
    // These ranges follow the numbering of the hair pictures and must change with it; presets draw
    // hair from 1 to 58.
    return (hair >= 18 && hair <= 30) || (hair >= 49 && hair <= 58);
}

QImage AvatarRenderer::avatarImage(int index, int mouthShape)
{
    const int presetNumber = presetIndex(index);
    const int shape = std::clamp(mouthShape, 0, 4);
    // Shapes stop at 4, so a step of 8 keeps keys distinct: preset 5 with shape 3 is 43.
    const int key = presetNumber * 8 + shape;
    Caches& cache = caches();
    {
        QMutexLocker locker(&cache.lock);
        const auto found = cache.avatars.constFind(key);
        // The image is copied while the lock is held, since another thread may empty the hash and
        // invalidate the iterator.
        if (found != cache.avatars.constEnd()) return *found;
    }
    // Drawn without the lock, which is not recursive and is needed again for the parts. Two
    // threads may therefore draw the same face; the later one just replaces an equal entry.
    QImage image = renderAvatar(preset(presetNumber), mouthPart(shape), kAvatarSide);
    // A failed drawing is not stored, so the next request tries again.
    if (image.isNull()) return image;
    QMutexLocker locker(&cache.lock);
    // The test comes before the insert, so up to 17 faces are held; storing another then leaves
    // just that one.
    if (cache.avatars.size() > kAvatarCacheLimit) cache.avatars.clear();
    cache.avatars.insert(key, image);
    return image;
}

QImage AvatarRenderer::avatarThumbnail(int index)
{
    const int presetNumber = presetIndex(index);
    Caches& cache = caches();
    {
        QMutexLocker locker(&cache.lock);
        const auto found = cache.thumbnails.constFind(presetNumber);
        if (found != cache.thumbnails.constEnd()) return *found;
    }
    QImage image = renderAvatar(preset(presetNumber), kThumbnailMouthPart, kThumbnailSide);
    if (image.isNull()) return image;
    QMutexLocker locker(&cache.lock);
    // No limit is needed here: the reduced index allows at most 100 entries of 64 KiB each.
    cache.thumbnails.insert(presetNumber, image);
    return image;
}

int AvatarRenderer::avatarIndex(int start, bool female)
{
    return avatarIndex(presets(), start, female);
}

int AvatarRenderer::avatarIndex(const std::vector<Look>& table, int start, bool female)
{
    const auto count = static_cast<std::int64_t>(table.size());
    // Each entry is visited once. With three entries and a start of -1 the order is 2, 0, 1. An
    // empty table skips the loop, and with it the division by zero.
    for (std::int64_t k = 0; k < count; ++k) {
        // 64-bit so that a start near the integer limit cannot overflow.
        std::int64_t index = (static_cast<std::int64_t>(start) + k) % count;
        if (index < 0) index += count;
        const Look& avatar = table[static_cast<std::size_t>(index)];
        // Long hair without a beard matches only a female request, long hair with a beard only a
        // male one, and other hair only a male one whatever the beard.
        const bool matches
            = isFemaleHair(avatar.hair) ? (female ? avatar.beard == 0 : avatar.beard != 0) : !female;
        if (matches) return static_cast<int>(index);
    }
    return start;
}

QImage AvatarRenderer::renderAvatar(const Look& avatar, int mouthPart, int side)
{
    if (side <= 0) return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(QColor::fromRgbF(static_cast<float>(avatar.background[0]),
        static_cast<float>(avatar.background[1]), static_cast<float>(avatar.background[2])));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The part canvas is 30 % larger than the square, its point 46.5 % from the left and 51 % from
    // the bottom on the square's centre, so the square crops the canvas around the face.
    const double layerSide = 1.3 * side;
    // For a side of 640 the canvas is 832 wide and starts at -66.88, -87.68; the image edges cut
    // off what lies outside.
    const QRectF layer(
        side / 2.0 - 0.465 * layerSide, side / 2.0 - (1.0 - 0.51) * layerSide, layerSide, layerSide);
    // These numbers must stay in the order of layerNames(), as both are read with the same
    // position. Later layers cover earlier ones.
    const std::array<int, 10> numbers { avatar.face, avatar.nose, mouthPart, avatar.eyes, avatar.eyebrows,
        avatar.glasses, avatar.hair, avatar.accessories, avatar.details, avatar.beard };
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const PartPicture part = avatarPart(layerNames()[i], numbers[i]);
        // An optional layer's 0 has no special case: it is looked up like any number and left out
        // when no picture is found.
        if (!part.isNull()) drawPart(painter, part, layer);
    }
    // Painting has to finish before the image is handed over, while the painter still refers to
    // it.
    painter.end();
    return image;
}

AvatarRenderer::PartPicture AvatarRenderer::avatarPart(const QString& layer, int number)
{
    // Registers the pictures once, before the first reader looks for them.
    static const bool resourcesReady = [] {
        initAvatarPartResources();
        return true;
    }();
    Q_UNUSED(resourcesReady);

    const QString name = layer + QLatin1Char('-') + QString::number(number);
    Caches& cache = caches();
    {
        QMutexLocker locker(&cache.lock);
        const auto found = cache.parts.constFind(name);
        if (found != cache.parts.constEnd()) return *found;
    }
    QImageReader reader(QStringLiteral(":/AvatarParts/") + name + QStringLiteral(".png"));
    const QImage picture = reader.read();
    // Misses are not remembered; only pictures that were decoded enter the cache.
    if (picture.isNull()) return {};
    const PartPicture part = trimmedPart(picture);
    QMutexLocker locker(&cache.lock);
    cache.parts.insert(name, part);
    return part;
}

int AvatarRenderer::cachedAvatarCount()
{
    QMutexLocker locker(&caches().lock);
    return static_cast<int>(caches().avatars.size());
}

void AvatarRenderer::clearCaches()
{
    // All three hashes are emptied under one lock. Images already handed out stay valid, because
    // QImage shares its pixels by reference count.
    QMutexLocker locker(&caches().lock);
    caches().avatars.clear();
    caches().thumbnails.clear();
    caches().parts.clear();
}

} // namespace tavelo

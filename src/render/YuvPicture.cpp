#include "render/YuvPicture.h"

#include "core/ProcessorFeatures.h"
#include "render/SamplePositions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(TAVELO_AVX2)
#include <immintrin.h>
#endif

namespace tavelo {

namespace {

using namespace sampling;

// The filter's weights have 7 bits, so that the vector code weighs a pair of 8-bit samples in one
// multiply-add of unsigned by signed bytes: a pair sums to 128, and as 128 does not fit a signed
// byte, a sample read whole is weighed 64 and 64 against itself. Luma samples are the unsigned
// operand and the weights the signed one; chroma is kept less 128, as signed bytes, and weighed
// the other way round, so that its products are already centred on grey.
//
// Luma is truncated after each step, down the columns and then along the row, as the painter's
// filter (and scalePicture) truncates every channel: a detailed screen would otherwise come out
// about a level brighter than the preview shows it. Chroma is rounded, as truncating it would
// tint rather than darken. Flat areas come out exact either way.
constexpr int kWeightBits = 7;
constexpr int kWeightOne = 1 << kWeightBits;

int weightOf(int position)
{
    return (position & (kFixedOne - 1)) >> (16 - kWeightBits);
}

// Chroma sites sit at the centre of each 2 × 2 block of luma, so a point's chroma coordinate is
// half its luma one; a sample position is a coordinate less half a pixel of its own plane.
int chromaPosition(int lumaPosition)
{
    return (lumaPosition >> 1) - kFixedOne / 4;
}

// Filtered samples carry 7 fractional bits; the colour conversion works in 16-bit lanes and gives
// R, G and B with 5. Each product is rounded as the vector code's _mm256_mulhrs_epi16 rounds, so
// that the plain code computes the same numbers.
constexpr int kFraction = 5;
constexpr std::uint8_t kChromaFlip = 0x80; // between 0 … 255 and −128 … 127

int product(int sample, int factor)
{
    return (sample * factor + (1 << 14)) >> 15;
}

struct Conversion {
    int lumaOffset = 0; // black's Y taken off, and half a level for rounding the channels
    int luma = 0; // the factors of `product`
    int redCr = 0;
    int greenCb = 0;
    int greenCr = 0;
    int blueCb = 0;
};

Conversion conversionOf(const YuvPicture& picture)
{
    const bool bt709 = picture.matrix == YuvMatrix::bt709;
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1 - kr - kb;
    const double lumaScale = picture.fullRange ? 1 : 255.0 / 219;
    const double chromaScale = picture.fullRange ? 1 : 255.0 / 224;
    // From 7 fractional bits to kFraction through the 15-bit shift of `product`.
    const auto factor
        = [](double value) { return int(std::lround(value * (1 << (15 + kFraction - kWeightBits)))); };
    Conversion conversion;
    conversion.luma = factor(lumaScale);
    conversion.lumaOffset
        = (1 << (kFraction - 1)) - product(picture.fullRange ? 0 : 16 << kWeightBits, conversion.luma);
    conversion.redCr = factor(2 * (1 - kr) * chromaScale);
    conversion.greenCb = factor(-2 * kb * (1 - kb) / kg * chromaScale);
    conversion.greenCr = factor(-2 * kr * (1 - kr) / kg * chromaScale);
    conversion.blueCb = factor(2 * (1 - kb) * chromaScale);
    return conversion;
}

int channel(int value)
{
    return std::clamp(value >> kFraction, 0, 255);
}

std::uint32_t convert(int y, int cb, int cr, const Conversion& k)
{
    const int luma = product(y, k.luma) + k.lumaOffset;
    return 0xff000000u | std::uint32_t(channel(luma + product(cr, k.redCr))) << 16
        | std::uint32_t(channel(luma + product(cb, k.greenCb) + product(cr, k.greenCr))) << 8
        | std::uint32_t(channel(luma + product(cb, k.blueCb)));
}

// A sample between two rows, `weight` (1 … 127) on the bottom one, as its plane keeps it.
template <bool chroma> std::uint8_t mix(int top, int bottom, int weight)
{
    const int sum = top * (kWeightOne - weight) + bottom * weight;
    if constexpr (chroma) return std::uint8_t(((sum + kWeightOne / 2) >> kWeightBits) ^ kChromaFlip);
    return std::uint8_t(sum >> kWeightBits);
}

#if defined(TAVELO_AVX2)
// The sums of mixRowsAvx2 below as `mix` finishes them.
template <bool chroma> TAVELO_TARGET_AVX2 inline __m256i finishMix(__m256i low, __m256i high)
{
    if constexpr (chroma) {
        // (x × 256 + 2^14) >> 15 is (x + 64) >> 7 in one step.
        const __m256i rounding = _mm256_set1_epi16(1 << (15 - kWeightBits));
        return _mm256_xor_si256(
            _mm256_packus_epi16(_mm256_mulhrs_epi16(low, rounding), _mm256_mulhrs_epi16(high, rounding)),
            _mm256_set1_epi8(char(kChromaFlip)));
    }
    return _mm256_packus_epi16(_mm256_srli_epi16(low, kWeightBits), _mm256_srli_epi16(high, kWeightBits));
}

template <bool chroma>
TAVELO_TARGET_AVX2 int mixRowsAvx2(
    const std::uint8_t* top, const std::uint8_t* bottom, int count, int weight, std::uint8_t* out)
{
    const __m256i weights = _mm256_set1_epi16(short(weight << 8 | (kWeightOne - weight)));
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
            finishMix<chroma>(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(t, b), weights),
                _mm256_maddubs_epi16(_mm256_unpackhi_epi8(t, b), weights)));
    }
    return i;
}
#endif

template <bool chroma>
void mixRows(const std::uint8_t* top, const std::uint8_t* bottom, int count, int weight, std::uint8_t* out)
{
    int i = 0;
#if defined(TAVELO_AVX2)
    if (count >= 32 && processorHasAvx2()) i = mixRowsAvx2<chroma>(top, bottom, count, weight, out);
#endif
    for (; i < count; ++i)
        out[i] = mix<chroma>(top[i], bottom[i], weight);
}

// The plane columns lowest … highest a frame row reads, those beyond the bounds standing in for
// the edge's.
struct Span {
    int lowest = 0;
    int highest = 0;
    int length() const { return highest - lowest + 1; }
};

// A plane's row at `position` (16.16), mixed from its two neighbours inside `bounds` into the
// span's samples.
template <bool chroma>
void mixPlaneRow(
    const YuvPicture& picture, int plane, int position, const QRect& bounds, Span span, std::uint8_t* out)
{
    int top = position >> 16;
    int bottom = 0;
    int weight = weightOf(position);
    neighbours(bounds.top(), bounds.bottom(), top, bottom);
    // A row read whole is weighed 64 and 64 against itself (see kWeightBits).
    if (weight == 0) {
        bottom = top;
        weight = kWeightOne / 2;
    }
    const std::uint8_t* topRow = picture.planes[plane] + std::ptrdiff_t(top) * picture.strides[plane];
    const std::uint8_t* bottomRow = picture.planes[plane] + std::ptrdiff_t(bottom) * picture.strides[plane];
    const int first = std::max(span.lowest, bounds.left());
    const int end = std::min(span.highest, bounds.right()) + 1;
    if (end > first)
        mixRows<chroma>(topRow + first, bottomRow + first, end - first, weight, out + first - span.lowest);
    const int length = span.length();
    std::fill(out, out + std::clamp(bounds.left() - span.lowest, 0, length),
        mix<chroma>(topRow[bounds.left()], bottomRow[bounds.left()], weight));
    std::fill(out + std::clamp(bounds.right() + 1 - span.lowest, 0, length), out + length,
        mix<chroma>(topRow[bounds.right()], bottomRow[bounds.right()], weight));
}

// Where 16 consecutive frame columns read one plane's mixed row. Each eight of them read the 16
// samples from their base, which hold both neighbours of all eight as the picture is drawn at
// least half size: `picks` are the neighbours' places among those 16, as a byte shuffle takes
// them, and `weights` their weights, as a multiply-add of bytes takes them.
constexpr int kBlock = 16;
constexpr int kWindow = 16;

struct PlaneColumns {
    std::uint8_t picks[2 * kBlock];
    std::uint8_t weights[2 * kBlock]; // 0 … 127, the same bytes signed or not
    int bases[2];
};

struct ColumnBlock {
    PlaneColumns luma;
    PlaneColumns chroma; // Cb's and Cr's
};

// Column `slot` of a block sampling the plane at `position`, in a mixed row starting at `lowest`.
void placeColumn(PlaneColumns& plane, int slot, int position, int lowest)
{
    const int left = (position >> 16) - lowest;
    int& base = plane.bases[slot / 8];
    if (slot % 8 == 0) base = left;
    const int weight = weightOf(position);
    const int pick = left - base;
    Q_ASSERT(pick >= 0 && pick + 1 < kWindow);
    plane.picks[2 * slot] = std::uint8_t(pick);
    plane.picks[2 * slot + 1] = std::uint8_t(weight == 0 ? pick : pick + 1);
    plane.weights[2 * slot] = std::uint8_t(weight == 0 ? kWeightOne / 2 : kWeightOne - weight);
    plane.weights[2 * slot + 1] = std::uint8_t(weight == 0 ? kWeightOne / 2 : weight);
}

// The sample positions of `count` frame columns from `left`, as the painter steps along a span.
void columnPositions(const Mapping& mapping, int left, int count, std::vector<int>& positions)
{
    positions.resize(size_t(count));
    int position = 0;
    for (int i = 0; i < count; ++i)
        positions[size_t(i)] = position = columnPosition(mapping, left, i, position);
}

int blockCount(int columns)
{
    return (columns + kBlock - 1) / kBlock;
}

// The blocks (`blockOf(b)` the b-th) of `count` columns, at least one, that sample a plane at
// `positionOf(i)`, increasing; the slots past the last column repeat it. Returns the plane columns
// the blocks read.
template <typename PositionOf, typename BlockOf>
Span placeColumns(int count, const PositionOf& positionOf, const BlockOf& blockOf)
{
    const Span span { positionOf(0) >> 16, (positionOf(count - 1) >> 16) + 1 };
    for (int i = 0; i < blockCount(count) * kBlock; ++i)
        placeColumn(blockOf(i / kBlock), i % kBlock, positionOf(std::min(i, count - 1)), span.lowest);
    return span;
}

QRect chromaBoundsOf(const QRect& bounds)
{
    return QRect(
        QPoint(bounds.left() / 2, bounds.top() / 2), QPoint(bounds.right() / 2, bounds.bottom() / 2));
}

// Luma from unsigned samples, chroma from signed ones.
template <typename Sample> int sample(const Sample* row, const PlaneColumns& plane, int slot)
{
    const Sample* window = row + plane.bases[slot / 8];
    return window[plane.picks[2 * slot]] * plane.weights[2 * slot]
        + window[plane.picks[2 * slot + 1]] * plane.weights[2 * slot + 1];
}

constexpr int kWholeLevels = ~(kWeightOne - 1); // a luma sample's fraction truncated

struct MixedRows {
    const std::uint8_t* luma;
    const std::int8_t* cb;
    const std::int8_t* cr;
};

#if defined(TAVELO_AVX2)
// Both neighbours of each column of a block, side by side: columns 0 … 7 from the low half of the
// register's window, 8 … 15 from the high half, as the shuffle stays within each half.
TAVELO_TARGET_AVX2 inline __m256i neighboursAvx2(const void* row, const PlaneColumns& plane)
{
    const auto* bytes = static_cast<const std::uint8_t*>(row);
    const __m256i window = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bytes + plane.bases[1]),
        reinterpret_cast<const __m128i*>(bytes + plane.bases[0]));
    return _mm256_shuffle_epi8(window, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane.picks)));
}

// The 16 samples of a block of columns, 7 fractional bits each.
TAVELO_TARGET_AVX2 inline __m256i lumaAvx2(const std::uint8_t* row, const PlaneColumns& plane)
{
    return _mm256_maddubs_epi16(
        neighboursAvx2(row, plane), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane.weights)));
}

TAVELO_TARGET_AVX2 inline __m256i chromaAvx2(const std::int8_t* row, const PlaneColumns& plane)
{
    return _mm256_maddubs_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane.weights)), neighboursAvx2(row, plane));
}

// The first count / 16 × 16 pixels of drawRow below, with the arithmetic of `convert`.
TAVELO_TARGET_AVX2 int drawRowAvx2(
    const ColumnBlock* blocks, int count, const MixedRows& rows, const Conversion& k, std::uint32_t* out)
{
    const __m256i lumaOffset = _mm256_set1_epi16(short(k.lumaOffset));
    const __m256i luma = _mm256_set1_epi16(short(k.luma));
    const __m256i redCr = _mm256_set1_epi16(short(k.redCr));
    const __m256i greenCb = _mm256_set1_epi16(short(k.greenCb));
    const __m256i greenCr = _mm256_set1_epi16(short(k.greenCr));
    const __m256i blueCb = _mm256_set1_epi16(short(k.blueCb));
    const __m256i opaque = _mm256_set1_epi16(255);
    const __m256i wholeLevels = _mm256_set1_epi16(short(kWholeLevels));
    const MixedRows in = rows; // not reloaded after each store
    const ColumnBlock* block = blocks;
    int i = 0;
    for (; i + kBlock <= count; i += kBlock, ++block) {
        const __m256i y = _mm256_add_epi16(
            _mm256_mulhrs_epi16(_mm256_and_si256(lumaAvx2(in.luma, block->luma), wholeLevels), luma),
            lumaOffset);
        const __m256i cb = chromaAvx2(in.cb, block->chroma);
        const __m256i cr = chromaAvx2(in.cr, block->chroma);
        const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(y, _mm256_mulhrs_epi16(cr, redCr)), kFraction);
        const __m256i g
            = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(y, _mm256_mulhrs_epi16(cb, greenCb)),
                                    _mm256_mulhrs_epi16(cr, greenCr)),
                kFraction);
        const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(y, _mm256_mulhrs_epi16(cb, blueCb)), kFraction);
        // In each half: B0 … B7 G0 … G7 and R0 … R7 A0 … A7 as bytes, clamped by the packing, then
        // interleaved into pixels 0 … 3 and 4 … 7 of the half.
        const __m256i blueGreen = _mm256_packus_epi16(b, g);
        const __m256i redAlpha = _mm256_packus_epi16(r, opaque);
        const __m256i blueRed = _mm256_unpacklo_epi8(blueGreen, redAlpha);
        const __m256i greenAlpha = _mm256_unpackhi_epi8(blueGreen, redAlpha);
        const __m256i first = _mm256_unpacklo_epi8(blueRed, greenAlpha);
        const __m256i second = _mm256_unpackhi_epi8(blueRed, greenAlpha);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + i + 8), _mm256_permute2x128_si256(first, second, 0x31));
    }
    return i;
}
#endif

void drawRow(
    const ColumnBlock* blocks, int count, const MixedRows& rows, const Conversion& k, std::uint32_t* out)
{
    int i = 0;
#if defined(TAVELO_AVX2)
    if (count >= kBlock && processorHasAvx2()) i = drawRowAvx2(blocks, count, rows, k, out);
#endif
    for (; i < count; ++i) {
        const ColumnBlock& block = blocks[i / kBlock];
        const int slot = i % kBlock;
        out[i] = convert(sample(rows.luma, block.luma, slot) & kWholeLevels,
            sample(rows.cb, block.chroma, slot), sample(rows.cr, block.chroma, slot), k);
    }
}

// Kept by each drawing thread from one picture to the next, so that a frame allocates nothing.
struct Scratch {
    std::vector<int> positions;
    std::vector<ColumnBlock> blocks;
    std::vector<PlaneColumns> lumaColumns; // of the encoder's planes, whose chroma has its own columns
    std::vector<PlaneColumns> chromaColumns;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;

    // Mixed rows for the spans, a block's window reaching past the span's end.
    void holdRows(Span lumaSpan, Span chromaSpan)
    {
        luma.resize(size_t(lumaSpan.length() + kWindow));
        cb.resize(size_t(chromaSpan.length() + kWindow));
        cr.resize(size_t(chromaSpan.length() + kWindow));
    }
};

Scratch& threadScratch()
{
    thread_local Scratch scratch;
    return scratch;
}

// Fills `target` of `frame` with `picture` sampled as `mapping` says, inside `bounds`.
void drawPicture(QImage& frame, const QRect& target, const YuvPicture& picture, const QRect& bounds,
    const Mapping& mapping)
{
    Scratch& scratch = threadScratch();
    const int count = target.width();
    scratch.blocks.resize(size_t(blockCount(count)));
    columnPositions(mapping, target.left(), count, scratch.positions);
    const int* positions = scratch.positions.data();
    const Span luma = placeColumns(
        count, [positions](int i) { return positions[i]; },
        [&](int b) -> PlaneColumns& { return scratch.blocks[size_t(b)].luma; });
    const Span chroma = placeColumns(
        count, [positions](int i) { return chromaPosition(positions[i]); },
        [&](int b) -> PlaneColumns& { return scratch.blocks[size_t(b)].chroma; });
    scratch.holdRows(luma, chroma);

    const QRect chromaBounds = chromaBoundsOf(bounds);
    const Conversion conversion = conversionOf(picture);
    const MixedRows rows { scratch.luma.data(), reinterpret_cast<const std::int8_t*>(scratch.cb.data()),
        reinterpret_cast<const std::int8_t*>(scratch.cr.data()) };
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const int row = rowPosition(mapping, y);
        mixPlaneRow<false>(picture, 0, row, bounds, luma, scratch.luma.data());
        mixPlaneRow<true>(picture, 1, chromaPosition(row), chromaBounds, chroma, scratch.cb.data());
        mixPlaneRow<true>(picture, 2, chromaPosition(row), chromaBounds, chroma, scratch.cr.data());
        drawRow(scratch.blocks.data(), count, rows, conversion,
            reinterpret_cast<std::uint32_t*>(frame.scanLine(y)) + target.left());
    }
}

// The encoder's samples from the filter's sums, which carry 7 fractional bits: luma truncated, as
// drawRow truncates it before converting, and chroma (kept less 128) rounded and taken back to
// 0 … 255. Both sums, offset so, fit an unsigned 16-bit lane.
constexpr int kLumaFinish = 0;
constexpr int kChromaFinish = (int(kChromaFlip) << kWeightBits) + kWeightOne / 2;

#if defined(TAVELO_AVX2)
TAVELO_TARGET_AVX2 inline __m256i samplesAvx2(const std::uint8_t* row, const PlaneColumns& columns)
{
    return lumaAvx2(row, columns);
}

TAVELO_TARGET_AVX2 inline __m256i samplesAvx2(const std::int8_t* row, const PlaneColumns& columns)
{
    return chromaAvx2(row, columns);
}

// The first count / 16 × 16 samples of sampleRow below. Two blocks are packed together: the
// packing interleaves the registers' halves, and one shuffle of 64-bit lanes puts them in order.
template <typename Sample>
TAVELO_TARGET_AVX2 int sampleRowAvx2(
    const PlaneColumns* columns, int count, const Sample* row, int finish, std::uint8_t* out)
{
    const __m256i offset = _mm256_set1_epi16(short(finish));
    int i = 0;
    for (; i + 2 * kBlock <= count; i += 2 * kBlock, columns += 2) {
        const __m256i packed = finishMix<false>(_mm256_add_epi16(samplesAvx2(row, columns[0]), offset),
            _mm256_add_epi16(samplesAvx2(row, columns[1]), offset));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    if (i + kBlock <= count) {
        const __m256i sums = _mm256_add_epi16(samplesAvx2(row, columns[0]), offset);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
            _mm256_castsi256_si128(_mm256_permute4x64_epi64(finishMix<false>(sums, sums), 0x08)));
        i += kBlock;
    }
    return i;
}
#endif

// `count` samples of a plane's mixed row at the columns of `columns`, into the encoder's plane.
template <typename Sample>
void sampleRow(const PlaneColumns* columns, int count, const Sample* row, int finish, std::uint8_t* out)
{
    int i = 0;
#if defined(TAVELO_AVX2)
    if (count >= kBlock && processorHasAvx2()) i = sampleRowAvx2(columns, count, row, finish, out);
#endif
    for (; i < count; ++i)
        out[i] = std::uint8_t((sample(row, columns[i / kBlock], i % kBlock) + finish) >> kWeightBits);
}

// The chroma position of a 2 × 2 block of luma, at its centre: the mean of its two luma positions
// across (or down), taken to the chroma plane.
int blockChromaPosition(int first, int second)
{
    return chromaPosition(int((std::int64_t(first) + second) >> 1));
}

// Fills `area` (its corners even) of the planes with `picture` sampled as `mapping` says, inside
// `bounds`: the luma rows as drawPicture mixes and samples them, and one chroma row for each two.
void fillPlanes(std::uint8_t* const planes[3], const int strides[3], const QRect& area,
    const YuvPicture& picture, const QRect& bounds, const Mapping& mapping)
{
    Scratch& scratch = threadScratch();
    const int count = area.width();
    const int blocks = count / 2;
    columnPositions(mapping, area.left(), count, scratch.positions);
    const int* positions = scratch.positions.data();
    scratch.lumaColumns.resize(size_t(blockCount(count)));
    scratch.chromaColumns.resize(size_t(blockCount(blocks)));
    const Span luma = placeColumns(
        count, [positions](int i) { return positions[i]; },
        [&](int b) -> PlaneColumns& { return scratch.lumaColumns[size_t(b)]; });
    const Span chroma = placeColumns(
        blocks, [positions](int i) { return blockChromaPosition(positions[2 * i], positions[2 * i + 1]); },
        [&](int b) -> PlaneColumns& { return scratch.chromaColumns[size_t(b)]; });
    scratch.holdRows(luma, chroma);

    const QRect chromaBounds = chromaBoundsOf(bounds);
    // Cb and then Cr through the one mixed row.
    const auto* chromaRow = reinterpret_cast<const std::int8_t*>(scratch.cb.data());
    for (int y = area.top(); y < area.bottom(); y += 2) {
        const int rows[2] = { rowPosition(mapping, y), rowPosition(mapping, y + 1) };
        for (int j = 0; j < 2; ++j) {
            mixPlaneRow<false>(picture, 0, rows[j], bounds, luma, scratch.luma.data());
            sampleRow(scratch.lumaColumns.data(), count, scratch.luma.data(), kLumaFinish,
                planes[0] + std::ptrdiff_t(y + j) * strides[0] + area.left());
        }
        for (int p = 1; p < 3; ++p) {
            mixPlaneRow<true>(
                picture, p, blockChromaPosition(rows[0], rows[1]), chromaBounds, chroma, scratch.cb.data());
            sampleRow(scratch.chromaColumns.data(), blocks, chromaRow, kChromaFinish,
                planes[p] + std::ptrdiff_t(y / 2) * strides[p] + area.left() / 2);
        }
    }
}

// Whether `toFrame` places the picture as the scalers draw it: a translation and a scale, the same
// on both axes and at least half size.
bool isScalable(const YuvPicture& picture, const QTransform& toFrame)
{
    return canScaleYuvPicture(picture, toFrame.m11()) && toFrame.type() <= QTransform::TxScale
        && toFrame.m11() == toFrame.m22();
}

} // namespace

bool canScaleYuvPicture(const YuvPicture& picture, double scale)
{
    // At least half size, as the RGB scaler: then the eight columns of a block reach no further
    // than their window.
    return !picture.isNull() && scale > 0 && 1 / scale <= 2 && std::isfinite(scale);
}

void scaleYuvPicture(QImage& frame, const QRect& area, const YuvPicture& picture, const QRect& bounds,
    const QTransform& toFrame)
{
    if (!isScalable(picture, toFrame) || frame.depth() != 32) return;
    const QRect target = area & frame.rect();
    const QRect source = bounds & QRect(QPoint(0, 0), picture.size());
    if (target.isEmpty() || source.isEmpty()) return;
    drawPicture(frame, target, picture, source, paintersMapping(toFrame));
}

bool isEncoderYuv(const YuvPicture& picture)
{
    return picture.matrix == YuvMatrix::bt709 && !picture.fullRange;
}

void scaleYuvPictureToPlanes(std::uint8_t* const planes[3], const int strides[3], const QRect& area,
    const YuvPicture& picture, const QRect& bounds, const QTransform& toFrame)
{
    if (!isScalable(picture, toFrame)) return;
    // A chroma sample covers a whole 2 × 2 block of luma.
    const QRect blocks = evenInward(area);
    const QRect source = bounds & QRect(QPoint(0, 0), picture.size());
    if (blocks.isEmpty() || source.isEmpty()) return;
    fillPlanes(planes, strides, blocks, picture, source, paintersMapping(toFrame));
}

QImage yuvPictureToImage(const YuvPicture& picture)
{
    QImage image;
    yuvPictureToImage(picture, image);
    return image;
}

void yuvPictureToImage(const YuvPicture& picture, QImage& image)
{
    if (picture.isNull()) {
        image = {};
        return;
    }
    if (image.size() != picture.size() || image.format() != QImage::Format_RGB32 || !image.isDetached())
        image = QImage(picture.size(), QImage::Format_RGB32);
    if (image.isNull()) return;
    drawPicture(image, image.rect(), picture, image.rect(), Mapping {});
}

} // namespace tavelo

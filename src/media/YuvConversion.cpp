#include "media/YuvConversion.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavelo {

namespace {

// BT.709 limited range in 15-bit fixed point, so that every coefficient fits the 16-bit lanes of
// the vector code: Y from one pixel, Cb and Cr from the sum of a 2 × 2 block (hence two more bits
// of shift). The vector and the plain code do the same integer arithmetic, so they agree exactly.
constexpr int kFixed = 15;
constexpr int fixed(double value)
{
    return int(value * (1 << kFixed) + (value < 0 ? -0.5 : 0.5));
}
constexpr int kYR = fixed(0.2126 * 219 / 255), kYG = fixed(0.7152 * 219 / 255),
              kYB = fixed(0.0722 * 219 / 255);
constexpr int kUR = fixed(-0.2126 / 1.8556 * 224 / 255), kUG = fixed(-0.7152 / 1.8556 * 224 / 255),
              kUB = fixed(0.5 * 224 / 255);
constexpr int kVR = fixed(0.5 * 224 / 255), kVG = fixed(-0.7152 / 1.5748 * 224 / 255),
              kVB = fixed(-0.0722 / 1.5748 * 224 / 255);
constexpr int kLumaOffset = (16 << kFixed) + (1 << (kFixed - 1));
constexpr int kChromaOffset = (128 << (kFixed + 2)) + (1 << (kFixed + 1));

inline int channel(std::uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xff);
}

inline std::uint8_t luma(std::uint32_t p)
{
    return std::uint8_t(
        (kYR * channel(p, 16) + kYG * channel(p, 8) + kYB * channel(p, 0) + kLumaOffset) >> kFixed);
}

// Cb and Cr of the 2 × 2 block whose corners are a, b (top) and c, d (bottom).
inline void chroma(
    std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint8_t* u, std::uint8_t* v)
{
    const int r = channel(a, 16) + channel(b, 16) + channel(c, 16) + channel(d, 16);
    const int g = channel(a, 8) + channel(b, 8) + channel(c, 8) + channel(d, 8);
    const int bl = channel(a, 0) + channel(b, 0) + channel(c, 0) + channel(d, 0);
    *u = std::uint8_t((kUR * r + kUG * g + kUB * bl + kChromaOffset) >> (kFixed + 2));
    *v = std::uint8_t((kVR * r + kVG * g + kVB * bl + kChromaOffset) >> (kFixed + 2));
}

#if defined(__SSE2__)
// The weighted sums of two pixels or blocks whose channels (B, G, R, A) sit in the 16-bit lanes of
// `lanes`, in 32-bit lanes 0 and 2.
inline __m128i weigh(__m128i lanes, __m128i weights)
{
    const __m128i products = _mm_madd_epi16(lanes, weights);
    return _mm_add_epi32(products, _mm_srli_epi64(products, 32));
}

// Lanes 0 and 2 of `a` and of `b`, as four 32-bit lanes.
inline __m128i evenLanes(__m128i a, __m128i b)
{
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Y of four pixels as 32-bit lanes.
inline __m128i luma4(__m128i pixels, __m128i weights, __m128i offset)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i sums = evenLanes(
        weigh(_mm_unpacklo_epi8(pixels, zero), weights), weigh(_mm_unpackhi_epi8(pixels, zero), weights));
    return _mm_srai_epi32(_mm_add_epi32(sums, offset), kFixed);
}

// Y of 16 pixels.
inline void luma16(const std::uint32_t* pixels, std::uint8_t* out, __m128i weights, __m128i offset)
{
    const auto* in = reinterpret_cast<const __m128i*>(pixels);
    const __m128i a = _mm_packs_epi32(
        luma4(_mm_loadu_si128(in), weights, offset), luma4(_mm_loadu_si128(in + 1), weights, offset));
    const __m128i b = _mm_packs_epi32(
        luma4(_mm_loadu_si128(in + 2), weights, offset), luma4(_mm_loadu_si128(in + 3), weights, offset));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}

// The channel sums of the two 2 × 2 blocks of four pixels of two rows, as 16-bit lanes B G R A B G R A.
inline __m128i blockSums(__m128i top, __m128i bottom)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    return _mm_unpacklo_epi64(
        _mm_add_epi16(first, _mm_srli_si128(first, 8)), _mm_add_epi16(second, _mm_srli_si128(second, 8)));
}

// Cb or Cr of the eight blocks of 16 pixels of two rows, from their channel sums.
inline void chroma8(const __m128i blocks[4], __m128i weights, __m128i offset, std::uint8_t* out)
{
    const __m128i a = _mm_srai_epi32(
        _mm_add_epi32(evenLanes(weigh(blocks[0], weights), weigh(blocks[1], weights)), offset), kFixed + 2);
    const __m128i b = _mm_srai_epi32(
        _mm_add_epi32(evenLanes(weigh(blocks[2], weights), weigh(blocks[3], weights)), offset), kFixed + 2);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}
#endif

} // namespace

void convertToYuv420(const QImage& image, std::uint8_t* const planes[3], const int strides[3])
{
    const int width = image.width();
    const int height = image.height();
    const int pairs = width / 2;
    // Columns before the plain code takes over.
    int vectorColumns = 0;
#if defined(__SSE2__)
    vectorColumns = width / 16 * 16;
    const __m128i lumaWeights = _mm_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m128i uWeights = _mm_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m128i vWeights = _mm_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m128i lumaOffset = _mm_set1_epi32(kLumaOffset);
    const __m128i chromaOffset = _mm_set1_epi32(kChromaOffset);
#endif
    for (int row = 0; row < height; row += 2) {
        const bool single = row + 1 == height;
        const auto* top = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row));
        const auto* bottom
            = single ? top : reinterpret_cast<const std::uint32_t*>(image.constScanLine(row + 1));
        std::uint8_t* yTop = planes[0] + std::ptrdiff_t(row) * strides[0];
        std::uint8_t* yBottom = yTop + strides[0];
        std::uint8_t* uRow = planes[1] + std::ptrdiff_t(row / 2) * strides[1];
        std::uint8_t* vRow = planes[2] + std::ptrdiff_t(row / 2) * strides[2];
#if defined(__SSE2__)
        for (int x = 0; x < vectorColumns; x += 16) {
            luma16(top + x, yTop + x, lumaWeights, lumaOffset);
            if (!single) luma16(bottom + x, yBottom + x, lumaWeights, lumaOffset);
            __m128i blocks[4];
            for (int i = 0; i < 4; ++i)
                blocks[i] = blockSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x + 4 * i)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x + 4 * i)));
            chroma8(blocks, uWeights, chromaOffset, uRow + x / 2);
            chroma8(blocks, vWeights, chromaOffset, vRow + x / 2);
        }
#endif
        for (int x = vectorColumns; x < width; ++x) {
            yTop[x] = luma(top[x]);
            if (!single) yBottom[x] = luma(bottom[x]);
        }
        for (int cx = vectorColumns / 2; cx < pairs; ++cx)
            chroma(top[2 * cx], top[2 * cx + 1], bottom[2 * cx], bottom[2 * cx + 1], uRow + cx, vRow + cx);
        if (width % 2) {
            const int last = width - 1;
            chroma(top[last], top[last], bottom[last], bottom[last], uRow + pairs, vRow + pairs);
        }
    }
}

} // namespace tavelo

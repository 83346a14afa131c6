#pragma once

#include <QTransform>

// Where the painter's smooth drawing samples a picture for each frame pixel. The scalers of RGB and
// of YUV pictures both follow it, so that either draws the screen where the painter would.
namespace tavelo::sampling {

// Sample positions are 16.16 fixed point, as the painter's.
constexpr int kFixedOne = 1 << 16;
// The painter works out a span's sample positions afresh every this many pixels and steps from
// there, so the steps' rounding is started over at the same places here.
constexpr int kSpanChunk = 2048;

// Frame pixels mapped back into the picture. The default maps pixel centres onto pixel centres.
struct Mapping {
    double inverse = 1; // picture pixels per frame pixel
    double inverseX = 0;
    double inverseY = 0;
    int step = kFixedOne; // between the positions of neighbouring columns
};

// As the painter maps frame pixels back (`toFrame` a scale and a translation), with its nudge of
// one step so that positions that should be whole do not round down.
inline Mapping paintersMapping(const QTransform& toFrame)
{
    const QTransform nudge = QTransform::fromTranslate(1.0 / kFixedOne, 1.0 / kFixedOne);
    const QTransform back = (nudge * toFrame).inverted();
    return { back.m11(), back.dx(), back.dy(), int(back.m11() * kFixedOne) };
}

// The picture position (16.16) sampled for frame pixel `pixel`: its centre mapped back, less half
// a picture pixel (the bilinear filter's neighbours sit on either side).
inline int samplePosition(double inverse, double inverseOffset, int pixel)
{
    return int((inverse * (pixel + 0.5) + inverseOffset) * kFixedOne) - kFixedOne / 2;
}

inline int rowPosition(const Mapping& mapping, int y)
{
    return samplePosition(mapping.inverse, mapping.inverseY, y);
}

// The position of column `i` of a span starting at frame column `left`, from that of column i − 1.
inline int columnPosition(const Mapping& mapping, int left, int i, int previous)
{
    return i % kSpanChunk == 0 ? samplePosition(mapping.inverse, mapping.inverseX, left + i)
                               : previous + mapping.step;
}

// The two picture rows or columns a sample between them reads, clamped to first … last.
inline void neighbours(int first, int last, int& a, int& b)
{
    if (a < first) {
        b = a = first;
    } else if (a >= last) {
        b = a = last;
    } else {
        b = a + 1;
    }
}

} // namespace tavelo::sampling

#include "render/CameraFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace tavelo {

namespace {

// A filter is a 3 × 3 colour matrix (with an offset) followed by one tone curve per channel.
struct ColourOperation {
    std::array<std::array<float, 4>, 3> matrix; // rows r, g, b: weights of r, g, b and an offset (0…1)
    std::array<std::array<uchar, 256>, 3> curves;
};

constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

std::array<std::array<float, 4>, 3> saturationMatrix(float saturation)
{
    const float s = saturation, i = 1 - saturation;
    return { { { kLumaR * i + s, kLumaG * i, kLumaB * i, 0 }, { kLumaR * i, kLumaG * i + s, kLumaB * i, 0 },
        { kLumaR * i, kLumaG * i, kLumaB * i + s, 0 } } };
}

// Smooth S-curve around the middle grey: `amount` > 0 adds contrast, < 0 takes it away.
float contrastCurve(float x, float amount)
{
    const float s = x * x * (3 - 2 * x); // smoothstep
    return x + (s - x) * amount;
}

std::array<uchar, 256> table(const std::function<float(float)>& curve)
{
    std::array<uchar, 256> out {};
    for (int i = 0; i < 256; ++i) {
        out[i] = static_cast<uchar>(std::clamp(std::lround(curve(i / 255.f) * 255.f), 0L, 255L));
    }
    return out;
}

ColourOperation operation(CameraFilter filter)
{
    ColourOperation op;
    auto same = [](const std::function<float(float)>& curve) {
        const auto t = table(curve);
        return std::array<std::array<uchar, 256>, 3> { t, t, t };
    };
    switch (filter) {
    case CameraFilter::mono:
        // Plain black and white: luminance only, gentle tones.
        op.matrix = saturationMatrix(0);
        op.curves = same([](float x) { return x; });
        break;
    case CameraFilter::noir:
        // Film noir: black and white with deep shadows and strong contrast.
        op.matrix = saturationMatrix(0);
        op.curves = same([](float x) { return contrastCurve(std::pow(x, 1.15f), 0.9f); });
        break;
    case CameraFilter::vivid:
        // Richer, punchier colours with a little extra contrast.
        op.matrix = saturationMatrix(1.35f);
        op.curves = same([](float x) { return contrastCurve(x, 0.25f); });
        break;
    case CameraFilter::fade:
        // Washed-out film: muted colours, lifted blacks, softened highlights.
        op.matrix = saturationMatrix(0.6f);
        op.curves = same([](float x) { return 0.1f + 0.8f * contrastCurve(x, -0.2f); });
        break;
    case CameraFilter::warm:
        // Golden light: reds and yellows up, blues down.
        op.matrix = saturationMatrix(1.05f);
        op.curves = { table([](float x) { return std::min(1.f, x * 1.06f + 0.03f); }),
            table([](float x) { return x * 1.01f + 0.01f; }), table([](float x) { return x * 0.86f; }) };
        break;
    case CameraFilter::cool:
        // Cool daylight: blues and cyans up, reds down, slightly lifted shadows.
        op.matrix = saturationMatrix(0.95f);
        op.curves = { table([](float x) { return x * 0.9f + 0.01f; }),
            table([](float x) { return x * 0.99f + 0.02f; }),
            table([](float x) { return std::min(1.f, x * 1.06f + 0.05f); }) };
        break;
    case CameraFilter::instant:
        // Instant-camera print: softer contrast, creamy warm highlights, faded blacks, slightly
        // muted colours.
        op.matrix = saturationMatrix(0.85f);
        op.curves = { table([](float x) { return 0.08f + 0.92f * contrastCurve(x, -0.15f); }),
            table([](float x) { return 0.06f + 0.9f * contrastCurve(x, -0.15f); }),
            table([](float x) { return 0.05f + 0.8f * contrastCurve(x, -0.15f); }) };
        break;
    case CameraFilter::none:
        break;
    }
    return op;
}

const ColourOperation& cachedOperation(CameraFilter filter)
{
    // Built once; the tables are only read afterwards, from any render thread.
    static const std::array<ColourOperation, 8> operations = [] {
        std::array<ColourOperation, 8> all;
        for (CameraFilter f : kAllCameraFilters)
            all[static_cast<size_t>(f)] = operation(f);
        return all;
    }();
    return operations[static_cast<size_t>(filter)];
}

} // namespace

void applyCameraFilter(QImage& image, CameraFilter filter)
{
    if (filter == CameraFilter::none || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    const ColourOperation& op = cachedOperation(filter);
    const auto& m = op.matrix;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb pixel = line[x];
            const int a = premultiplied ? qAlpha(pixel) : 255;
            if (a == 0) continue;
            if (a < 255) pixel = qUnpremultiply(pixel);
            const float r = qRed(pixel) / 255.f, g = qGreen(pixel) / 255.f, b = qBlue(pixel) / 255.f;
            auto channel = [&](int c) {
                const float v = m[c][0] * r + m[c][1] * g + m[c][2] * b + m[c][3];
                return op.curves[c][std::clamp(static_cast<int>(v * 255.f + 0.5f), 0, 255)];
            };
            const QRgb out = qRgba(channel(0), channel(1), channel(2), a);
            line[x] = a < 255 ? qPremultiply(out) : out;
        }
    }
}

} // namespace tavelo

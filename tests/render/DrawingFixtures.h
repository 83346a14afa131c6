#pragma once

// Synthetic pictures for the drawing tests and the compose benchmark: a recorded screen that looks
// like an application window, a webcam picture, and a tiny GIF writer for animated backgrounds.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QString>

#include "render/YuvPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tavelo::testing {

// A picture as a decoder gives it, limited range, from the colours of smooth waves: grey detail
// steep enough that a sample half a pixel off shows, and a gentle tint, as chroma is kept at half
// the resolution. All its colours lie inside RGB, so converting them there and back loses nothing.
inline YuvPicture wavePlanes(int width, int height, YuvMatrix matrix)
{
    const double kr = matrix == YuvMatrix::bt709 ? 0.2126 : 0.299;
    const double kb = matrix == YuvMatrix::bt709 ? 0.0722 : 0.114;
    const auto detail = [](double x, double y) { return 40 * std::sin(x * 0.15) + 30 * std::cos(y * 0.11); };
    const auto redTint = [](double x, double y) { return 30 * std::sin(x * 0.015 + y * 0.01); };
    const auto blueTint = [](double, double y) { return 30 * std::cos(y * 0.0175); };
    // Of R = 128 + detail + redTint, G = 128 + detail − (redTint + blueTint) / 2, B = 128 + detail +
    // blueTint.
    const auto luma = [&](double x, double y) {
        const double r = redTint(x, y);
        const double b = blueTint(x, y);
        return 128 + detail(x, y) + kr * r + (1 - kr - kb) * -(r + b) / 2 + kb * b;
    };
    const auto level = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    auto planes = std::make_shared<std::vector<std::uint8_t>>();
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    planes->resize(size_t(width) * height + 2 * size_t(cw) * ch);
    std::uint8_t* y = planes->data();
    std::uint8_t* cb = y + size_t(width) * height;
    std::uint8_t* cr = cb + size_t(cw) * ch;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            y[size_t(row) * width + x] = level(16 + 219 * luma(x, row) / 255);
    for (int row = 0; row < ch; ++row)
        for (int x = 0; x < cw; ++x) {
            // At the centre of the block of four luma samples.
            const double px = 2 * x + 0.5;
            const double py = 2 * row + 0.5;
            const double l = luma(px, py) - detail(px, py) - 128;
            const double r = redTint(px, py);
            const double b = blueTint(px, py);
            cb[size_t(row) * cw + x] = level(128 + 224 * (b - l) / (2 * (1 - kb)) / 255);
            cr[size_t(row) * cw + x] = level(128 + 224 * (r - l) / (2 * (1 - kr)) / 255);
        }
    YuvPicture picture;
    picture.width = width;
    picture.height = height;
    picture.planes[0] = y;
    picture.planes[1] = cb;
    picture.planes[2] = cr;
    picture.strides[0] = width;
    picture.strides[1] = picture.strides[2] = cw;
    picture.matrix = matrix;
    picture.owner = planes;
    return picture;
}

// A desktop application as a screen recording shows it: title bar, sidebar, toolbar, cards with
// text lines and a chart. Opaque RGB32, as decoded video frames are.
inline QImage syntheticScreen(int width = 2880, int height = 1800)
{
    QImage image(width, height, QImage::Format_RGB32);
    const double u = height / 1800.0;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(246, 247, 250));
    p.fillRect(QRectF(0, 0, width, 76 * u), QColor(232, 234, 239));
    const QColor lights[] = { QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64) };
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(lights[i]);
        p.drawEllipse(QPointF((36 + i * 40) * u, 38 * u), 12 * u, 12 * u);
    }
    p.fillRect(QRectF(0, 76 * u, 520 * u, height - 76 * u), QColor(238, 240, 245));
    for (int i = 0; i < 9; ++i) {
        const QRectF item(40 * u, (140 + i * 88) * u, 440 * u, 56 * u);
        if (i == 2) {
            p.setBrush(QColor(79, 70, 229, 40));
            p.drawRoundedRect(item, 12 * u, 12 * u);
        }
        p.setBrush(i == 2 ? QColor(79, 70, 229) : QColor(150, 156, 170));
        p.drawRoundedRect(QRectF(item.x() + 20 * u, item.y() + 16 * u, 24 * u, 24 * u), 6 * u, 6 * u);
        p.drawRoundedRect(
            QRectF(item.x() + 64 * u, item.y() + 20 * u, (160 + (i * 37) % 140) * u, 16 * u), 8 * u, 8 * u);
    }
    for (int c = 0; c < 3; ++c) {
        const QRectF card((600 + c * 740) * u, 160 * u, 680 * u, 300 * u);
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(226, 229, 236), 2 * u));
        p.drawRoundedRect(card, 20 * u, 20 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 34, 45));
        p.drawRoundedRect(QRectF(card.x() + 40 * u, card.y() + 50 * u, 260 * u, 26 * u), 8 * u, 8 * u);
        p.setBrush(QColor(150, 156, 170));
        for (int l = 0; l < 4; ++l) {
            p.drawRoundedRect(
                QRectF(card.x() + 40 * u, card.y() + (120 + l * 38) * u, (560 - l * 90) * u, 14 * u), 7 * u,
                7 * u);
        }
    }
    const QRectF chart(600 * u, 520 * u, 2200 * u, 1180 * u);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(226, 229, 236), 2 * u));
    p.drawRoundedRect(chart, 20 * u, 20 * u);
    p.setPen(Qt::NoPen);
    const QColor bars[] = { QColor(79, 70, 229), QColor(14, 165, 233), QColor(236, 72, 153) };
    for (int b = 0; b < 18; ++b) {
        const double h = (200 + (b * 137) % 700) * u;
        p.setBrush(bars[b % 3]);
        p.drawRoundedRect(
            QRectF(chart.x() + (80 + b * 115) * u, chart.bottom() - 80 * u - h, 70 * u, h), 10 * u, 10 * u);
    }
    p.setPen(QColor(30, 34, 45));
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(int(40 * u));
    p.setFont(font);
    p.drawText(QPointF(640 * u, 600 * u), QStringLiteral("Weekly active users"));
    return image;
}

// A webcam picture (16:9): a head and shoulders against a warm room.
inline QImage syntheticCamera(int width = 1280, int height = 720)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, width, height);
    wall.setColorAt(0, QColor(86, 112, 140));
    wall.setColorAt(1, QColor(186, 150, 120));
    p.fillRect(image.rect(), wall);
    const double cx = width / 2.0, s = height / 720.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(44, 62, 96));
    p.drawEllipse(QPointF(cx, 760 * s), 300 * s, 230 * s);
    QRadialGradient skin(QPointF(cx - 30 * s, 290 * s), 170 * s);
    skin.setColorAt(0, QColor(240, 200, 170));
    skin.setColorAt(1, QColor(200, 150, 120));
    p.setBrush(skin);
    p.drawEllipse(QPointF(cx, 320 * s), 120 * s, 150 * s);
    p.setBrush(QColor(60, 40, 30));
    p.drawChord(QRectF(cx - 128 * s, 160 * s, 256 * s, 200 * s), 0, 180 * 16);
    return image;
}

// A minimal GIF89a writer: each frame a solid colour from a 4-colour palette with its delay in
// hundredths of a second. LZW codes are emitted without compression (a clear code every few
// pixels keeps the code size fixed), which every decoder reads. `imageSide` > 0 paints only that
// square of each frame (a large canvas that is quick to decode).
inline QByteArray gifBytes(int width, int height, const std::vector<int>& colourIndexes,
    const std::vector<int>& delays, int imageSide = 0)
{
    QByteArray out("GIF89a");
    auto u16 = [&](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    u16(width);
    u16(height);
    out.append(char(0xf1)); // global colour table of 4 entries
    out.append(char(0));
    out.append(char(0));
    const unsigned char palette[] = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
    out.append(reinterpret_cast<const char*>(palette), sizeof palette);
    // Loop forever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (size_t f = 0; f < colourIndexes.size(); ++f) {
        out.append("\x21\xf9\x04\x00", 4);
        u16(delays[f]);
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2c));
        const int imageWidth = imageSide > 0 ? imageSide : width;
        const int imageHeight = imageSide > 0 ? imageSide : height;
        u16(0);
        u16(0);
        u16(imageWidth);
        u16(imageHeight);
        out.append(char(0));
        out.append(char(2)); // minimum code size 2: codes are 3 bits wide
        QByteArray codes;
        unsigned bits = 0;
        int count = 0;
        auto put = [&](unsigned code) {
            bits |= code << count;
            count += 3;
            while (count >= 8) {
                codes.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        const int pixels = imageWidth * imageHeight;
        for (int i = 0; i < pixels; ++i) {
            if (i % 2 == 0) put(4); // clear: the table never grows past 3-bit codes
            put(unsigned(colourIndexes[f]));
        }
        put(5); // end of information
        if (count > 0) codes.append(char(bits & 0xff));
        for (qsizetype i = 0; i < codes.size(); i += 255) {
            const QByteArray block = codes.mid(i, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

// How far the process's resident memory rose above where it stood while `work` ran, in bytes: the
// kernel's high-water mark is reset first. -1 where the kernel does not allow that.
inline qint64 peakMemoryGrowth(const std::function<void()>& work)
{
    const auto statusField = [](const char* name) -> qint64 {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').front().toLongLong() * 1024;
        }
        return -1;
    };
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return -1;
    clear.close();
    const qint64 before = statusField("VmRSS:");
    work();
    const qint64 peak = statusField("VmHWM:");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

// An "edit.json" of extreme but finite values, as a hostile file may hold them: a pointer and a
// caption font a billion times their size, a bubble and a ring wider than the universe, a zoom of a
// billion, and a caption of a million characters over the first 10 s.
inline QByteArray extremeEditJson()
{
    QString caption;
    while (caption.size() < 1000000)
        caption += QStringLiteral("Hostile words without end ");
    return QStringLiteral(R"({"cursorSize":1e9,"captionFontSize":1e9,"overlaySize":1e200,
        "overlayBorderWidth":1e300,"cornerRadius":1e300,"shadow":1e9,"padding":0.75,"overlayMode":"avatar",
        "captionBox":false,"zooms":[{"id":"6F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F6","start":0,"end":10,
        "x":0.5,"y":0.5,"scale":1e9}],"zoomsInitialised":true,
        "captions":[{"id":"7F1D8A3C-0B2E-4C5D-9E8F-A1B2C3D4E5F6","start":0,"end":10,"text":"%1"}]})")
        .arg(caption)
        .toUtf8();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace tavelo::testing

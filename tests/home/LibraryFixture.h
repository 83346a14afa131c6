#pragma once

#include "project/Project.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace tavelo::test {

// A made-up screen of some program, as a recording's stored thumbnail: a desktop gradient, a window
// with a side bar, a toolbar and content blocks, in the given accent.
inline QImage fakeScreen(QColor accent, bool dark, int variant)
{
    QImage image(720, 450, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient desk(0, 0, 720, 450);
    desk.setColorAt(0, accent.darker(dark ? 260 : 140));
    desk.setColorAt(1, accent.lighter(dark ? 90 : 150));
    painter.fillRect(image.rect(), desk);
    const QColor window = dark ? QColor(28, 29, 33) : QColor(250, 250, 251);
    const QColor side = dark ? QColor(36, 37, 42) : QColor(238, 239, 242);
    const QColor ink = dark ? QColor(70, 72, 80) : QColor(214, 216, 222);
    const QRectF frame(48, 36, 624, 390);
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    painter.fillPath(shape, window);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(frame.left(), frame.top(), 150, frame.height()), side);
    for (int i = 0; i < 7; ++i) {
        painter.fillRect(QRectF(frame.left() + 18, frame.top() + 48 + i * 30, 90 - (i * 17) % 40, 9),
            i == (variant % 7) ? accent : ink);
    }
    painter.fillRect(
        QRectF(frame.left() + 150, frame.top(), frame.width() - 150, 40), side.lighter(dark ? 115 : 102));
    for (int c = 0; c < 3; ++c)
        painter.setBrush(QColor(c == 0 ? 0xFF5F57
                : c == 1               ? 0xFEBC2E
                                       : 0x28C840)),
            painter.setPen(Qt::NoPen),
            painter.drawEllipse(QPointF(frame.left() + 18 + c * 16, frame.top() + 18), 5, 5);
    const qreal left = frame.left() + 178;
    painter.fillRect(
        QRectF(left, frame.top() + 64, 220, 16), dark ? QColor(220, 220, 226) : QColor(40, 42, 48));
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF card(left + col * 146, frame.top() + 104 + row * 130, 132, 112);
            QPainterPath tile;
            tile.addRoundedRect(card, 8, 8);
            painter.fillPath(tile, (row + col + variant) % 4 == 0 ? accent : side);
            painter.fillRect(QRectF(card.left() + 12, card.bottom() - 28, 70, 8), ink);
        }
    }
    painter.restore();
    return image;
}

struct LibraryRecording {
    QString name; // folder name
    qint64 ageSeconds; // before `now`
    bool hasCamera = false;
    std::optional<QString> goal;
    std::optional<QString> address;
    double duration = 60;
    QColor accent;
    std::vector<std::pair<double, double>> kept; // "edit.json" segments; none: no file
    qint64 movieBytes = 48'200'000;
};

// The moment the sample library is dated from: now, but never earlier in the day than the oldest
// of today's samples is old, so that those samples are today's whatever the hour a test runs at
// (at 00:05 a recording of 45 minutes before would be yesterday's).
inline QDateTime sampleLibraryNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime earliest(now.date(), QTime(4, 0));
    return (now < earliest ? earliest : now).toUTC();
}

// Writes a recording folder under `root`: "meta.json" (no samples), a sparse "screen.mov" of the
// given size, a stored "thumbnail.jpg", and "edit.json" with its segments.
inline Project writeSampleRecording(
    const QString& root, const LibraryRecording& r, const QDateTime& now, int variant)
{
    Project project;
    project.folder = QDir(root).filePath(r.name);
    QDir().mkpath(project.folder);
    RecordingMeta meta;
    meta.pixelWidth = 2560;
    meta.pixelHeight = 1600;
    meta.scale = 2;
    meta.duration = r.duration;
    meta.hasCamera = r.hasCamera;
    meta.createdAt = now.addSecs(-r.ageSeconds);
    meta.hasSystemAudio = false;
    meta.goal = r.goal;
    meta.sourceURL = r.address;
    saveRecordingMeta(project.folder, meta);
    project.meta = meta;
    QFile screen(project.screenMoviePath());
    if (screen.open(QIODevice::WriteOnly)) screen.resize(r.movieBytes);
    fakeScreen(r.accent, variant % 2 == 1, variant)
        .save(QDir(project.folder).filePath("thumbnail.jpg"), "JPEG", 80);
    if (!r.kept.empty()) {
        QByteArray edit = "{\"segments\":[";
        for (std::size_t i = 0; i < r.kept.size(); ++i)
            edit += (i ? "," : "")
                + QStringLiteral("{\"start\":%1,\"end\":%2}")
                      .arg(r.kept[i].first)
                      .arg(r.kept[i].second)
                      .toUtf8();
        QFile file(project.editPath());
        if (file.open(QIODevice::WriteOnly)) file.write(edit + "]}");
    }
    return project;
}

// A library with recordings of today, yesterday, this week and earlier, auto demos among them.
inline std::vector<LibraryRecording> sampleLibrary()
{
    return {
        { "Auto demo 2026-03-30 10.12.40", 45 * 60, false,
            QStringLiteral("Create a project and invite a teammate."),
            QStringLiteral("https://www.linear.app/new"), 94, QColor(94, 106, 210),
            { { 0, 48 }, { 52, 90 } } },
        { "Recording 2026-03-30 09.41.03", 80 * 60, true, {}, {}, 312, QColor(16, 163, 127),
            { { 0, 120 }, { 140, 300 } }, 212'400'000 },
        { "Recording 2026-03-30 08.05.12", 3 * 3600, false, {}, {}, 47.5, QColor(234, 88, 12), {},
            18'900'000 },
        { "Auto demo 2026-03-29 17.20.00", 18 * 3600, false, {},
            QStringLiteral("https://www.figma.com/pricing"), 71, QColor(162, 89, 255), {}, 31'000'000 },
        { "Recording 2026-03-29 15.02.44", 20 * 3600, true, {}, {}, 1325, QColor(2, 132, 199), {},
            1'480'000'000 },
        { "Recording 2026-03-27 11.30.10", 3 * 86400, false, {}, {}, 128, QColor(219, 39, 119), {},
            96'000'000 },
        { "Auto demo 2026-03-26 14.00.00", 4 * 86400, false, QStringLiteral("Export a report as PDF."),
            QStringLiteral("https://app.example.com/reports"), 66, QColor(202, 138, 4), {}, 27'500'000 },
        { "Recording 2026-03-12 16.45.00", 18 * 86400, false, {}, {}, 845, QColor(71, 85, 105), {},
            402'000'000 },
    };
}

} // namespace tavelo::test

#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavelo {

// One window offered by the window picker.
struct WindowChoice {
    std::uint32_t id = 0; // the X11 window id, which the recording is given as its source
    QString title; // the window's title, or `app` when it has none
    QString app; // the owning program's name, or "App"
    QImage image; // the thumbnail, 520 pixels wide; null when it could not be taken

    friend bool operator==(const WindowChoice& a, const WindowChoice& b) { return a.id == b.id; }
};

using WindowChoices = std::optional<std::vector<WindowChoice>>;

} // namespace tavelo

Q_DECLARE_METATYPE(tavelo::WindowChoices)

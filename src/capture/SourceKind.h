#pragma once

#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace tavelo {

// What Record captures.
enum class SourceKind {
    display, // the whole main display
    window, // one window chosen in the window picker
    area, // a rectangle dragged on the screen
};

inline constexpr std::array<SourceKind, 3> kAllSourceKinds { SourceKind::display, SourceKind::window,
    SourceKind::area };

// "display", "window", "area".
QString rawValue(SourceKind kind);
std::optional<SourceKind> sourceKindFromString(const QString& raw);

} // namespace tavelo

Q_DECLARE_METATYPE(tavelo::SourceKind)

#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tavelo {

// The "themeMode" setting: follow the desktop, or force one appearance.
enum class ThemeMode { system, light, dark };

// "system", "light", "dark".
QString rawValue(ThemeMode mode);

// The three cases in their order: system, light, dark.
const std::array<ThemeMode, 3>& allThemeModes();

// The case whose raw value equals `text` exactly (letter case included); none otherwise.
std::optional<ThemeMode> themeModeFromString(const QString& text);

} // namespace tavelo

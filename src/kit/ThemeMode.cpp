#include "kit/ThemeMode.h"

namespace tavelo {

QString rawValue(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    }
    return {};
}

const std::array<ThemeMode, 3>& allThemeModes()
{
    static const std::array<ThemeMode, 3> modes { ThemeMode::system, ThemeMode::light, ThemeMode::dark };
    return modes;
}

std::optional<ThemeMode> themeModeFromString(const QString& text)
{
    for (ThemeMode mode : allThemeModes()) {
        if (rawValue(mode) == text) return mode;
    }
    return std::nullopt;
}

} // namespace tavelo

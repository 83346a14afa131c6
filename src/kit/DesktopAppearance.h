#pragma once

#include "kit/Tokens.h"

#include <QString>
#include <QVariant>

#include <optional>

class QDBusConnection;

namespace tavelo {

// What the desktop prefers, for the "system" theme. Qt 6.4 has no colour-scheme API on Linux, so
// we read the freedesktop appearance setting (served by the desktop portal of GNOME, KDE and
// others) and fall back to the GTK settings files, then to light.

// The freedesktop "color-scheme" value: 1 prefers dark, 2 prefers light, 0 (or anything else)
// states no preference. `value` may be wrapped in D-Bus variants, as the portal's Read returns it.
std::optional<Appearance> appearanceFromColorScheme(const QVariant& value);

// The text of a GTK "settings.ini": dark when its [Settings] group sets
// gtk-application-prefer-dark-theme (1/true/yes) or names a theme ending in "-dark" (or ":dark");
// light when it sets either key otherwise; no answer when it sets neither.
std::optional<Appearance> appearanceFromGtkSettings(const QString& iniText);

// The portal's preference, asked synchronously with a short time-out; no answer without a session
// bus, without a portal or without a preference. A portal that is installed but not running yet is
// started by the bus, as for any other client.
std::optional<Appearance> portalAppearance(int timeoutMs = 250);
// The same on another bus (tests).
std::optional<Appearance> portalAppearance(const QDBusConnection& bus, int timeoutMs);

// The GTK 4 then GTK 3 settings files under the user's configuration folder.
std::optional<Appearance> gtkAppearance();

// The portal, else the GTK settings, else light.
Appearance desktopAppearance();

} // namespace tavelo

/*
 * Works out whether the desktop prefers dark or light by asking sources in turn. desktopAppearance
 * tries the portal over D-Bus, then the GTK files, and the first that gives an answer wins. The
 * two parsing functions do no input or output of their own; an empty optional means "no preference
 * stated" and sends the search on, which is different from an answer of light.
 */
#include "kit/DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QStandardPaths>

namespace tavelo {

namespace {

// Peels off at most four layers; a plain value comes back unchanged.
QVariant unwrapDBusVariant(QVariant value)
{
    // Read answers a variant holding a variant; stay bounded against odd nesting.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>()
         && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

bool isTrueWord(const QString& text)
{
    const QString word = text.trimmed().toLower();
    return word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("yes");
}

} // namespace

std::optional<Appearance> appearanceFromColorScheme(const QVariant& value)
{
    const QVariant plain = unwrapDBusVariant(value);
    bool ok = false;
    // A value that cannot be read as a number gives no answer, just as 0 does, so the GTK files
    // get their turn.
    const uint scheme = plain.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return Appearance::dark;
    if (scheme == 2) return Appearance::light;
    return std::nullopt;
}

// Reads line by line, skipping comments and other groups. Either key can make the result dark and
// no later line undoes that: a preference of 0 with a theme named "Example-dark" is still dark.
std::optional<Appearance> appearanceFromGtkSettings(const QString& iniText)
{
    bool inSettings = false;
    bool sawKey = false;
    bool dark = false;
    for (const QString& rawLine : iniText.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of files with Windows line ends.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inSettings = line == QLatin1String("[Settings]");
            continue;
        }
        if (!inSettings) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // The size check keeps a lone quote mark, which both starts and ends with one, from being
        // taken as a pair.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (key == QLatin1String("gtk-application-prefer-dark-theme")) {
            sawKey = true;
            dark = dark || isTrueWord(value);
        } else if (key == QLatin1String("gtk-theme-name")) {
            sawKey = true;
            const QString name = value.toLower();
            dark = dark || name.endsWith(QLatin1String("-dark")) || name.endsWith(QLatin1String(":dark"));
        }
    }
    if (!sawKey) return std::nullopt;
    return dark ? Appearance::dark : Appearance::light;
}

std::optional<Appearance> portalAppearance(int timeoutMs)
{
    return portalAppearance(QDBusConnection::sessionBus(), timeoutMs);
}

std::optional<Appearance> portalAppearance(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Blocks the calling thread until the reply or the time-out; an error or a late answer counts
    // as no preference.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return appearanceFromColorScheme(reply.arguments().constFirst());
}

std::optional<Appearance> gtkAppearance()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const char* folder : { "/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini" }) {
        QFile file(config + QLatin1String(folder));
        if (!file.open(QIODevice::ReadOnly)) continue;
        // A file that sets neither key does not end the search, but a GTK 4 file that says light
        // does, even if the GTK 3 file says dark.
        if (auto appearance = appearanceFromGtkSettings(QString::fromUtf8(file.readAll()))) return appearance;
    }
    return std::nullopt;
}

Appearance desktopAppearance()
{
    if (auto appearance = portalAppearance()) return *appearance;
    if (auto appearance = gtkAppearance()) return *appearance;
    return Appearance::light;
}

} // namespace tavelo

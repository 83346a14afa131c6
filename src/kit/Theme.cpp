#include "kit/Theme.h"

#include "kit/DesktopAppearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QWidget>

namespace tavelo {

Theme& Theme::shared()
{
    static Theme* theme = new Theme; // lives as long as the process; never destroyed at exit
    return *theme;
}

QString Theme::settingsKey()
{
    return QStringLiteral("themeMode");
}
QString Theme::defaultMode()
{
    return rawValue(ThemeMode::system);
}

Theme::Theme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // QtDBus matches a signal's arguments against the slot's by type id, and QDBusVariant has
        // none until it is first used: without this the slot would silently never be called.
        qRegisterMetaType<QDBusVariant>();
        bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), this,
            SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    }
    storedMode_ = QSettings().value(settingsKey(), defaultMode()).toString();
    systemAppearance_ = desktopAppearance();
    appearance_ = resolve(storedMode_, systemAppearance_);
    applyPalette();
}

Appearance Theme::resolve(const QString& storedMode, Appearance systemAppearance)
{
    switch (themeModeFromString(storedMode).value_or(ThemeMode::system)) {
    case ThemeMode::light:
        return Appearance::light;
    case ThemeMode::dark:
        return Appearance::dark;
    case ThemeMode::system:
        break;
    }
    return systemAppearance;
}

void Theme::setStoredMode(const QString& mode)
{
    QSettings settings;
    settings.setValue(settingsKey(), mode);
    settings.sync();
    if (mode == storedMode_) return;
    storedMode_ = mode;
    apply();
}

void Theme::reloadSetting()
{
    const QString mode = QSettings().value(settingsKey(), defaultMode()).toString();
    if (mode == storedMode_) return;
    storedMode_ = mode;
    apply();
}

void Theme::setSystemAppearance(Appearance appearance)
{
    if (appearance == systemAppearance_) return;
    systemAppearance_ = appearance;
    apply();
}

void Theme::onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) return;
    // "No preference" means light to us, as at start-up without a GTK setting.
    setSystemAppearance(
        appearanceFromColorScheme(value.variant()).value_or(gtkAppearance().value_or(Appearance::light)));
}

void Theme::apply()
{
    const Appearance before = appearance_;
    appearance_ = resolve(storedMode_, systemAppearance_);
    if (appearance_ != before) applyPalette();
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* widget : QApplication::allWidgets())
            widget->update();
    }
    emit changed();
}

void Theme::applyPalette()
{
    // Plain Qt widgets that views embed (text fields, scroll areas, dialogs) paint from the palette,
    // so it carries the tokens too.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Fusion draws only from the palette; a desktop's own style (Breeze, a GTK look-alike) would
    // bring its colours and shapes with it.
    if (QApplication::style()->name() != QLatin1String("fusion"))
        QApplication::setStyle(QStringLiteral("Fusion"));
    const auto c
        = [this](Token token, qreal opacity = 1.0) { return tokenColor(token, appearance_, opacity); };
    QPalette palette;
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const qreal dim = group == QPalette::Disabled ? 0.45 : 1.0;
        palette.setColor(group, QPalette::Window, c(Token::appBackground));
        palette.setColor(group, QPalette::WindowText, c(Token::textPrimary, dim));
        palette.setColor(group, QPalette::Base, c(Token::appBackground));
        palette.setColor(group, QPalette::AlternateBase, c(Token::mutedFill));
        palette.setColor(group, QPalette::Text, c(Token::textPrimary, dim));
        palette.setColor(group, QPalette::PlaceholderText, c(Token::textMuted));
        palette.setColor(group, QPalette::Button, c(Token::secondaryFill));
        palette.setColor(group, QPalette::ButtonText, c(Token::textPrimary, dim));
        palette.setColor(group, QPalette::BrightText, c(Token::danger));
        palette.setColor(group, QPalette::Highlight, c(Token::primaryFill));
        palette.setColor(group, QPalette::HighlightedText, c(Token::onPrimary));
        palette.setColor(group, QPalette::ToolTipBase, c(Token::cardFill));
        palette.setColor(group, QPalette::ToolTipText, c(Token::textPrimary));
        palette.setColor(group, QPalette::Light, c(Token::hoverFill));
        palette.setColor(group, QPalette::Midlight, c(Token::mutedFill));
        palette.setColor(group, QPalette::Mid, c(Token::strongBorder));
        palette.setColor(group, QPalette::Dark, c(Token::strongBorder));
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 60));
        palette.setColor(group, QPalette::Link, c(Token::textPrimary));
    }
    QApplication::setPalette(palette);
}

} // namespace tavelo
